// The application object: lives while the library is loaded and owns the
// table of live connections.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "ipcamx/callbacks.h"
#include "ipcamx/conn_info.h"
#include "ipcamx/interfaces.h"
#include "query/vms_command.h"

class CKestrionCore;

class CIPCam_KestrionApp {
 public:
  static constexpr int32_t kMaxConnections = 1024;

  CIPCam_KestrionApp();
  ~CIPCam_KestrionApp();
  CIPCam_KestrionApp(const CIPCam_KestrionApp&) = delete;
  CIPCam_KestrionApp& operator=(const CIPCam_KestrionApp&) = delete;

  int32_t Connect(const IPCamXConnInfo* connInfo, IIPCamXConnCallback* callback,
                  IIPCamXObject** out);
  void Disconnect(int32_t index);
  int32_t SetInfo(int32_t command, void* request);
  int32_t OnvifSetInfo(int32_t command, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4);

  // For tests: the core at an index, or null.
  CKestrionCore* CoreAt(int32_t index) const;

 private:
  std::recursive_mutex m_connectionLock;
  // Entries are read without the lock by Disconnect, hence atomic.
  std::array<std::atomic<CKestrionCore*>, kMaxConnections> m_cores{};
  CVMSCommand m_query;
};
