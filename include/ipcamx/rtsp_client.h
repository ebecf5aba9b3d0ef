// Contract of the RTSP client library (NorRTSP_Client) that the plug-in
// loads from NorCodecLib at run time. Neither table holds a destructor: the
// library's client is released through ReleaseGSR, and the callback object
// belongs to the plug-in.
#pragma once

#include <cstdint>

#include "ipcamx/abi.h"

// What the library calls for one stream; the same positions and arguments
// as the host's IIPCamXCallbackCtrl. Records are the ones of media_records.h
// (status: cbInfo) and are valid only during the call.
class CIPCamXObjectCallback {
 public:
  virtual int32_t IPCAMX_THISCALL Reserved0(void* record, intptr_t context) = 0;
  virtual int32_t IPCAMX_THISCALL Reserved1(void* record, intptr_t context) = 0;
  virtual int32_t IPCAMX_THISCALL OnVideoFrame(void* frame, intptr_t context) = 0;
  virtual int32_t IPCAMX_THISCALL OnPicture(void* picture, intptr_t context) = 0;
  virtual int32_t IPCAMX_THISCALL Reserved4(void* record, intptr_t context) = 0;
  virtual int32_t IPCAMX_THISCALL OnAudio(void* audio, intptr_t context) = 0;
  virtual int32_t IPCAMX_THISCALL Reserved6(void* record, intptr_t context) = 0;
  virtual int32_t IPCAMX_THISCALL Reserved7(void* record, intptr_t context) = 0;
  virtual int32_t IPCAMX_THISCALL OnStatus(void* status, intptr_t context) = 0;
  virtual int32_t IPCAMX_THISCALL OnExtendData(int32_t kind, void* data, intptr_t context) = 0;

 protected:
  ~CIPCamXObjectCallback() = default;
};

// One RTSP reception. Start is called once; Stop returns only when no
// callback of this client can follow.
class IRtspClient {
 public:
  virtual void IPCAMX_THISCALL Reserved0() = 0;  // never called
  virtual bool IPCAMX_THISCALL Start(const char* url, const char* user, const char* password,
                                     int32_t one, int32_t streamParameter, int32_t zero,
                                     CIPCamXObjectCallback* callback, int32_t ten) = 0;
  virtual void IPCAMX_THISCALL PictureOn() = 0;
  virtual void IPCAMX_THISCALL Stop() = 0;
  virtual void IPCAMX_THISCALL SetFlag(int32_t flag) = 0;
  virtual void IPCAMX_THISCALL SetOption(int32_t option, void* value) = 0;

 protected:
  ~IRtspClient() = default;
};

// Exports of the library, by these undecorated names.
using CreateGSRFunc = IRtspClient* (*)();
using ReleaseGSRFunc = void (*)(IRtspClient*);

namespace ipcamx {
// Options of SetOption, as the plug-in gives them at each start.
constexpr int32_t kRtspOptionEnable = 10;   // value: a byte holding 1
constexpr int32_t kRtspOptionCallback = 2;  // value: the callback object itself
constexpr int32_t kRtspOptionMultiCamera =
    11;                                      // value: a byte, 1 for a recorder of several cameras
constexpr int32_t kRtspOptionHostValue = 8;  // value: the host's 32-bit RTSP option value
constexpr int32_t kRtspOptionStreamParam = 14;  // value: the 32-bit stream parameter
}  // namespace ipcamx
