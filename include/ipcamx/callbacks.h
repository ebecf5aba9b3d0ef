// The host's two callback objects. Their tables hold no destructor, since
// the library never destroys them: an implementation keeps its destructor
// non-virtual and is marked final (or keeps the destructor protected).
#pragma once

#include <cstdint>

#include "ipcamx/abi.h"

class IIPCamXObject;
struct DeviceCapability;
struct cbInfo;

// Reports the outcome of a connect once.
class IIPCamXConnCallback {
 public:
  // result 0 with the connection and its capability record, or a failure code
  // with two null pointers; reserved is always 0.
  virtual int32_t IPCAMX_THISCALL OnConnectResult(int32_t result, int32_t reserved,
                                                  IIPCamXObject* object,
                                                  DeviceCapability* capability) = 0;

 protected:
  ~IIPCamXConnCallback() = default;
};

// Receives the media and status of a connection, by table position. Records
// belong to the caller and are valid only during the call; the context is
// passed through unchanged. Nothing is sent to a ReservedN operation (N its
// position, from 0).
class IIPCamXCallbackCtrl {
 public:
  virtual int32_t IPCAMX_THISCALL Reserved0(void* record, intptr_t context) = 0;
  virtual int32_t IPCAMX_THISCALL Reserved1(void* record, intptr_t context) = 0;
  virtual int32_t IPCAMX_THISCALL OnVideoFrame(void* frame, intptr_t context) = 0;
  virtual int32_t IPCAMX_THISCALL OnPicture(void* picture, intptr_t context) = 0;
  virtual int32_t IPCAMX_THISCALL Reserved4(void* record, intptr_t context) = 0;
  virtual int32_t IPCAMX_THISCALL OnAudio(void* audio, intptr_t context) = 0;
  virtual int32_t IPCAMX_THISCALL Reserved6(void* record, intptr_t context) = 0;
  virtual int32_t IPCAMX_THISCALL Reserved7(void* record, intptr_t context) = 0;
  virtual int32_t IPCAMX_THISCALL OnStatus(cbInfo* status, intptr_t context) = 0;
  virtual int32_t IPCAMX_THISCALL OnExtendData(int32_t kind, void* data, intptr_t context) = 0;

 protected:
  ~IIPCamXCallbackCtrl() = default;
};
