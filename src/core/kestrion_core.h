// The device session of one connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "api/ks_http_client.h"
#include "core/worker_thread.h"
#include "ipcamx/callbacks.h"
#include "ipcamx/conn_info.h"
#include "platform/event.h"
#include "ptz/ks_ptz.h"

class CNorKestrionObject;

class CKestrionCore {
 public:
  static constexpr size_t kObjInfoSize = 2976;
  static constexpr uint32_t kHandshakeWaitMs = 500;
  static constexpr uint32_t kWorkerStopWaitMs = 30000;
  static constexpr uint32_t kPtzStopWaitMs = 45000;
  static constexpr uint32_t kForcedExitCode = 5555;

  CKestrionCore();
  ~CKestrionCore();
  CKestrionCore(const CKestrionCore&) = delete;
  CKestrionCore& operator=(const CKestrionCore&) = delete;

  bool Init(const IPCamXConnInfo* connInfo, int32_t index, IIPCamXConnCallback* connCallback);
  int32_t Connect();
  int32_t Release();
  bool Disconnect();

  // False while a thread of this core still runs after Release gave up
  // waiting; such a core must stay allocated.
  bool SafeToDestroy() const;

  CNorKestrionObject* MainObject() const { return m_pMainObj; }
  const IPCamXConnInfo& ConnInfo() const { return m_conn_info; }
  const char* ProfileToken() const { return m_szProfileToken; }
  int32_t Index() const { return m_nIndex; }
  uint32_t EventRegistrationMode() const { return m_nAP; }
  int32_t PictureMode() const { return m_nPictureMode; }
  bool NullToken() const { return m_bNullToken != 0; }
  CKSHttpClient* HttpClient() const { return m_pHttpClient.get(); }
  CKSWorkerThread* WorkerThread() const { return m_pWorkerThread.get(); }
  bool Connected() const;
  bool Releasing() const { return m_bReleaseCore != 0; }

  // Login state (empty until a login succeeds, emptied on disconnect).
  std::wstring m_csrfToken;
  std::wstring m_cookie;

 private:
  uint32_t WorkerProcedure();
  void HandleWorkerMessage(uint32_t message);
  void StopWorker();
  void AbortRequests();
  static void SetDefaultConnInfo(IPCamXConnInfo& info);

  IPCamXConnInfo m_conn_info{};
  int32_t m_nPictureMode = 0;
  int32_t m_ipcam_index = 0;
  char m_szProfileToken[256] = {};
  IIPCamXConnCallback* m_pConnCallback = nullptr;
  int32_t m_nIndex = 0;
  alignas(8) uint8_t m_ObjInfo[kObjInfoSize] = {};
  uint32_t m_ulRtspPort = 554;
  CNorKestrionObject* m_pMainObj = nullptr;

  std::recursive_timed_mutex m_releaseLock;
  std::recursive_timed_mutex m_connectLock;
  std::atomic<int32_t> m_bConnect{0};
  std::atomic<int32_t> m_bReleaseCore{0};
  std::atomic<int32_t> m_bWorkerRunning{0};
  std::unique_ptr<CKSWorkerThread> m_pWorkerThread;
  platform::AutoResetEvent m_handshake;
  std::unique_ptr<CKSHttpClient> m_pHttpClient;
  std::unique_ptr<CKSHttpClient> m_pKeepAliveClient;

  uint32_t m_dwEventBitMask = 0xFFFF;
  uint32_t m_bNullToken = 0;
  uint32_t m_nAP = 0;
  CKSPTZ m_ptz;
  std::atomic<bool> m_bThreadsLeftRunning{false};
};
