/*
 * Finds the RTSP client library relative to the plug-in's own file, loads it and has it make one
 * client. Create fills a holder step by step, and any early return destroys that holder, so its
 * destructor must cope with each half-built state.
 */
#include "media/rtsp_client_loader.h"

#include <mutex>

#include "platform/debug_output.h"

namespace {

#if defined(_WIN32)
constexpr const char* kLibraryName = "NorCodecLib\\NorRTSP_Client.dll";
#else
constexpr const char* kLibraryName = "NorCodecLib/NorRTSP_Client.so";
#endif

std::mutex g_pathLock;
std::string g_testPath;

// Does nothing when called; its address lies inside this module, which lets LibraryPath ask for
// the file that contains it.
void OwnAddress() {}

}  // namespace

// Cuts the path twice: "/opt/plugins/cam/x.so" becomes "/opt/plugins/cam", then "/opt/plugins/",
// and the library name is appended. With no second separator the folder is empty and the result is
// relative.
std::string RtspClient::LibraryPathFor(const std::string& pluginPath) {
  const char separator = platform::PathSeparator();
  std::string folder = pluginPath;
  const size_t file = folder.find_last_of(separator);
  folder.resize(file == std::string::npos ? 0 : file);
  const size_t parent = folder.find_last_of(separator);
  folder.resize(parent == std::string::npos ? 0 : parent + 1);
  return folder + kLibraryName;
}

std::string RtspClient::LibraryPath() {
  {
    std::lock_guard<std::mutex> guard(g_pathLock);
    if (!g_testPath.empty()) return g_testPath;
  }
  return LibraryPathFor(platform::ModulePathOf(reinterpret_cast<const void*>(&OwnAddress)));
}

void RtspClient::SetLibraryPathForTest(const std::string& path) {
  std::lock_guard<std::mutex> guard(g_pathLock);
  g_testPath = path;
}

std::unique_ptr<RtspClient> RtspClient::Create(ipcam_object_callback* callback,
                                               std::string* error) {
  auto holder = std::make_unique<RtspClient>();
  // Only stored in the holder; nothing here passes it to the library.
  holder->callback = callback;
  const std::string path = LibraryPath();
  if (!holder->library.Load(path)) {
    // The system's reason goes into the log beside the failure line.
    platform::DebugOutputW(platform::Format(">>NorIPCamKestrion<< RTSP client library %s: %s\n",
                                            path.c_str(), holder->library.LoadError().c_str()));
    if (error != nullptr) *error = kLoadFailed;
    return nullptr;
  }
  holder->create = reinterpret_cast<CreateGSRFunc>(holder->library.Symbol("CreateGSR"));
  holder->release = reinterpret_cast<ReleaseGSRFunc>(holder->library.Symbol("ReleaseGSR"));
  if (holder->create == nullptr || holder->release == nullptr) {
    if (error != nullptr) *error = kExportsMissing;
    return nullptr;  // the holder's destructor unloads the library
  }
  holder->client = holder->create();
  if (holder->client == nullptr) {
    if (error != nullptr) *error = kCreateFailed;
    return nullptr;
  }
  return holder;
}

RtspClient::~RtspClient() {
  // The release function is code inside the library, so it must run before the unload. Both checks
  // are needed because a failed Create gets here without a client.
  if (client != nullptr && release != nullptr) release(client);
  client = nullptr;
  library.Unload();
}
