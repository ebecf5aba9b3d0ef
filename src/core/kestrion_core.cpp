#include "core/kestrion_core.h"

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/profile_token.h"
#include "entry/ks_global_data.h"
#include "events/ks_event_handler.h"
#include "host/nor_kestrion_object.h"
#include "platform/debug_output.h"
#include "platform/memory.h"
#include "platform/text.h"

CKestrionCore::CKestrionCore() {
  SetDefaultConnInfo(m_conn_info);
}

CKestrionCore::~CKestrionCore() {
  delete m_pMainObj;
  m_pMainObj = nullptr;
}

void CKestrionCore::SetDefaultConnInfo(IPCamXConnInfo& info) {
  std::memset(&info, 0, sizeof(info));
  platform::CopyToField(info.szIP, sizeof(info.szIP), "127.0.0.1");
  info.wCmdPort = 4321;
  info.dwReserved19C = 16384;
  info.ulHttpTimeOut = 15000;
  info.dwReserved1A8 = 15000;
  info.dwReserved1AC = 15000;
  info.ulConnectTimeOut = 15;
}

// Log lines show the core's address as 32 bits, as on the host's platform.
unsigned CKestrionCore::CoreAddress() const {
  return static_cast<unsigned>(reinterpret_cast<uintptr_t>(this));
}

bool CKestrionCore::Connected() const {
  return m_bConnect != 0;
}

bool CKestrionCore::Init(const IPCamXConnInfo* connInfo, int32_t index,
                         IIPCamXConnCallback* connCallback) {
  try {
    if (connInfo == nullptr) throw std::invalid_argument("no connection parameters");
    std::memcpy(&m_conn_info, connInfo, sizeof(m_conn_info));

    switch (m_conn_info.ulType) {
      case 0:
        m_nAP = 0;
        m_nPictureMode = 0;
        break;
      case 5:
        m_nAP = 2;
        m_nPictureMode = 0;
        break;
      case 16:
        m_nAP = 1;
        m_nPictureMode = 1;
        break;
      default:
        m_nAP = 1;
        m_nPictureMode = 0;
        break;
    }
    m_conn_info.ulType = 4;

    const std::string address = platform::FieldText(m_conn_info.szIP);
    platform::DebugOutputA(platform::Format(
        ">>NorVARUvuzEzu<< CKestrionCore::Init IP(%s) wCmdPort(%d) wDataPort(%d) "
        "m_conn_info.ulType:m_nAP(%d:%d) m_conn_info.ulConnectTimeOut(%d)\n",
        address.c_str(), static_cast<int>(m_conn_info.wCmdPort),
        static_cast<int>(m_conn_info.wDataPort), static_cast<int>(m_conn_info.ulType),
        static_cast<int>(m_nAP), static_cast<int>(m_conn_info.ulConnectTimeOut)));

    m_parser.SetDeviceKind(m_conn_info.ulType);

    std::memset(m_szProfileToken, 0, sizeof(m_szProfileToken));
    if (m_conn_info.pProfileToken != nullptr) {
      // The host's pointer may be unreadable: that fails the Init, not the host.
      const std::optional<std::string> token =
          platform::ReadOwnText(m_conn_info.pProfileToken, sizeof(m_szProfileToken) - 1);
      if (!token) throw std::invalid_argument("unreadable profile token");
      std::memcpy(m_szProfileToken, token->data(), token->size());
      platform::DebugOutputW(
          platform::Format(">>NorVARUVuzEZU<< Init-1 ProfileToken(%s)\n", m_szProfileToken));
    }
    if (m_szProfileToken[0] == '\0') {
      m_bNullToken = 1;
      platform::DebugOutputW(">>NorVARUVuzEZU<< Init-1-1 NULL TOKEN set to CH1_0\n");
      platform::CopyToField(m_szProfileToken, sizeof(m_szProfileToken), "CH1_0");
    } else {
      m_bNullToken = 0;
    }

    std::string mapped;
    if (MapProfileToken(m_szProfileToken, mapped)) {
      platform::DebugOutputA(
          platform::Format(">>NorVARUvuzEzu<< CKestrionCore::Init TOKEN MAPPING from(%s)to(%s)\n",
                           m_szProfileToken, mapped.c_str()));
      platform::CopyToField(m_szProfileToken, sizeof(m_szProfileToken), mapped);
    }

    m_pConnCallback = connCallback;
    m_nIndex = index;

    delete m_pMainObj;
    m_pMainObj = nullptr;
    m_pMainObj = new CNorKestrionObject(this);

    const std::wstring host = platform::AnsiToWide(address);
    const std::wstring user = platform::AnsiToWide(platform::FieldText(m_conn_info.szUserName));
    const std::wstring password = platform::AnsiToWide(platform::FieldText(m_conn_info.szPassword));
    if (!m_pHttpClient) {
      m_pHttpClient = std::make_unique<CKSHttpClient>(m_nIndex);
      m_pHttpClient->Init(host, static_cast<uint16_t>(m_conn_info.wCmdPort), user, password);
    }

    m_bWorkerRunning = 1;
    m_handshake.Reset();
    m_pWorkerThread = std::make_unique<CKSWorkerThread>();
    m_pMainObj->SetWorkerThread(m_pWorkerThread.get());
    if (!m_pWorkerThread->Start([this] { return WorkerProcedure(); })) {
      throw std::runtime_error("worker thread not started");
    }
    m_handshake.Wait(kHandshakeWaitMs);

    m_ptz.Init(host, user, password, static_cast<uint16_t>(m_conn_info.wCmdPort),
               m_conn_info.ulPTZParameter);
    return true;
  } catch (...) {
    platform::DebugOutputW(platform::Format(
        ">>NorVARUvuzEzu<< InitConnent IP(%s) wCmdPort(%d) wDataPort(%d) ProfileToke Address "
        "Fail!!\n",
        platform::FieldText(m_conn_info.szIP).c_str(), static_cast<int>(m_conn_info.wCmdPort),
        static_cast<int>(m_conn_info.wDataPort)));
    return false;
  }
}

uint32_t CKestrionCore::WorkerProcedure() {
  try {
    m_handshake.Set();
    Connect();
    while (m_bWorkerRunning != 0) {
      platform::Message message;
      if (!m_pWorkerThread->WaitMessage(message)) continue;
      m_handshake.Reset();
      const bool idle = message.id == kMsgReserved4 || message.id == kMsgReserved6 ||
                        message.id == kMsgStopStreams;
      if (m_bConnect == 0 && !idle) {
        if (message.id == kMsgQuit) return 1;
        platform::SleepMs(100);
        continue;
      }
      if (message.id == kMsgQuit) return 1;
      HandleWorkerMessage(message.id);
      m_handshake.Set();
    }
  } catch (...) {
    // A thread never lets an exception escape.
  }
  return 0;
}

void CKestrionCore::HandleWorkerMessage(uint32_t message) {
  switch (message) {
    case kMsgStopStreams:
      if (m_pMainObj != nullptr) m_pMainObj->StopAllStreams();
      break;
    case kMsgKeepAlive:
      KeepAlive();
      break;
    default:
      break;
  }
}

bool CKestrionCore::Disconnect() {
  {
    std::lock_guard<platform::RecursiveTimedMutex> guard(m_connectLock);
    m_bConnect = 0;
  }
  m_pConnCallback = nullptr;
  platform::DebugOutputW(
      platform::Format(">>ipcamKestrionDll<< Disconnect -1 token(%s)\n", m_szProfileToken));
  if (m_pMainObj != nullptr) m_pMainObj->StopAllStreams();
  platform::DebugOutputW(
      platform::Format(">>ipcamKestrionDll<< Disconnect -2 token(%s)\n", m_szProfileToken));
  platform::DebugOutputW(
      platform::Format(">>ipcamKestrionDll<< Disconnect -3 token(%s)\n", m_szProfileToken));
  Logout();
  platform::DebugOutputW(
      platform::Format(">>ipcamKestrionDll<< Disconnect -4 token(%s)\n", m_szProfileToken));
  if (m_pHttpClient) {
    m_pHttpClient->CloseRequest();
    m_pHttpClient->CloseConnection();
  }
  platform::DebugOutputW(
      platform::Format(">>ipcamKestrionDll<< Disconnect -5 token(%s)\n", m_szProfileToken));
  m_csrfToken.clear();
  m_cookie.clear();
  platform::DebugOutputW(
      platform::Format(">>ipcamKestrionDll<< Disconnect -6 token(%s)\n", m_szProfileToken));
  return true;
}

void CKestrionCore::AbortRequests() {
  // POSIX threads cannot be ended by force: requests in flight are aborted
  // so the core's threads reach their next check within the bounds.
  if (m_pHttpClient) m_pHttpClient->AbortRequest();
  if (m_pKeepAliveClient) m_pKeepAliveClient->AbortRequest();
  AbortLogin();
}

void CKestrionCore::StopWorker() {
  if (!m_pWorkerThread) return;
  m_bWorkerRunning = 0;
  m_pWorkerThread->Post(kMsgQuit);
  if (m_pWorkerThread->Id() == platform::CurrentThreadId()) {
    // A host that disconnects from inside the connection callback runs this
    // on the worker itself: it cannot wait for itself, and the worker still
    // needs the core when the callback returns.
    m_bThreadsLeftRunning = true;
    return;
  }
  switch (m_pWorkerThread->Join(kWorkerStopWaitMs)) {
    case platform::JoinResult::kEnded:
      // The ended thread's object stays until the core goes, so a host call
      // that read the root's pointer just before Release cleared it still
      // posts into a live queue.
      break;
    case platform::JoinResult::kTimedOut:
      platform::DebugOutputW(">>NorKSIpcam<< deadlock - Orin terminate main message thread\n");
      if (!m_pWorkerThread->Terminate(kForcedExitCode)) m_bThreadsLeftRunning = true;
      break;
    case platform::JoinResult::kFailed:
      m_bThreadsLeftRunning = true;
      break;
  }
}

int32_t CKestrionCore::Release() {
  std::lock_guard<platform::RecursiveTimedMutex> guard(m_releaseLock);
  {
    // Under the connect-state lock, so a connect either reported before the
    // release began or sees it.
    std::lock_guard<platform::RecursiveTimedMutex> connectGuard(m_connectLock);
    m_bReleaseCore = 1;
  }
  platform::DebugOutputW(platform::Format(
      ">>VARUvuzEzu<< CKestrionCore::Release ======= pCore (%x)\n", CoreAddress()));
  AbortRequests();
  Disconnect();
  // After the logout nothing more may be sent: a worker still inside the
  // connect fails its next request at once instead of waiting on a stalled
  // recorder.
  if (m_pHttpClient) m_pHttpClient->Shutdown();
  if (m_pKeepAliveClient) m_pKeepAliveClient->Shutdown();
  m_ptz.Stop(kPtzStopWaitMs);
  platform::DebugOutputW(platform::Format(
      ">>VARUvuzEzu<< CKestrionCore::Release B4 RemoveConnection======= pCore (%x)\n",
      CoreAddress()));
  CKSEventHandler::RemoveConnection(this);

  // The host may still post keep-alive or connect requests; they find no
  // worker from here on instead of a thread that is being destroyed.
  if (m_pMainObj != nullptr) m_pMainObj->SetWorkerThread(nullptr);
  StopWorker();
  if (m_bThreadsLeftRunning) return 1;  // what the live thread uses stays in place

  if (AudioSessionTableExists()) StopAudioSending();
  delete m_pMainObj;
  m_pMainObj = nullptr;
  for (auto* client : {&m_pHttpClient, &m_pKeepAliveClient}) {
    if (*client) (*client)->Release();
    client->reset();
  }
  ReleaseDeviceSession();
  CKSGlobalData::RemoveData(this);
  return 1;
}

bool CKestrionCore::SafeToDestroy() const {
  return !m_bThreadsLeftRunning;
}
