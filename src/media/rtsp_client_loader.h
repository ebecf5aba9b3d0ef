// One open RTSP client: the library loaded from NorCodecLib, its two
// exports and the client it made. Created per open, destroyed per close.
#pragma once

#include <memory>
#include <string>

#include "ipcamx/rtsp_client.h"
#include "platform/files.h"

class ipcam_object_callback;

struct RtspClient {
  static constexpr const char* kLoadFailed = "Load NorRTSP_Client.dll failed.";
  static constexpr const char* kExportsMissing = "Load NorRTSP_Client.dll function failed.";
  static constexpr const char* kCreateFailed = "Create RTSP client failed.";

  // The library file for a plug-in at pluginPath: "NorCodecLib" beside the
  // plug-in's folder, or relative when the plug-in lies in a root folder.
  static std::string LibraryPathFor(const std::string& pluginPath);
  // Where this plug-in's own file says the library is; a test may point it
  // elsewhere (empty restores the rule).
  static std::string LibraryPath();
  static void SetLibraryPathForTest(const std::string& path);

  // Loads the library and makes a client; on failure nothing stays loaded
  // and error names the failure.
  static std::unique_ptr<RtspClient> Create(ipcam_object_callback* callback, std::string* error);

  RtspClient() = default;
  // Releases the client and unloads the library; the caller stops it first.
  ~RtspClient();
  RtspClient(const RtspClient&) = delete;
  RtspClient& operator=(const RtspClient&) = delete;

  platform::Library library;
  CreateGSRFunc create = nullptr;
  ReleaseGSRFunc release = nullptr;
  IRtspClient* client = nullptr;
  ipcam_object_callback* callback = nullptr;  // not owned
};
