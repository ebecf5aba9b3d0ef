#include "core/kestrion_core.h"

#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/profile_token.h"
#include "core/release_thread.h"
#include "entry/ks_global_data.h"
#include "events/ks_event_handler.h"
#include "host/nor_kestrion_object.h"
#include "platform/debug_output.h"
#include "platform/memory.h"
#include "platform/secret.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace {

std::atomic<int32_t> g_liveCores{0};

}  // namespace

CKestrionCore::CKestrionCore() {
  SetDefaultConnInfo(m_conn_info);
  ++g_liveCores;
}

int32_t CKestrionCore::LiveCores() {
  return g_liveCores;
}

CKestrionCore::~CKestrionCore() {
  --g_liveCores;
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
    const platform::Wiped<std::wstring> password = platform::WideSecret(m_conn_info.szPassword);
    if (!m_pHttpClient) {
      m_pHttpClient = std::make_unique<CKSHttpClient>(m_nIndex);
      // A client without its response buffer cannot take a request.
      if (!m_pHttpClient->Init(host, static_cast<uint16_t>(m_conn_info.wCmdPort), user,
                               password.get()))
        throw std::bad_alloc();
    }

    m_bWorkerRunning = 1;
    m_bCapabilityPending = true;  // until the connect has filled the record
    m_handshake.Reset();
    m_pWorkerThread = std::make_unique<CKSWorkerThread>();
    m_pMainObj->SetWorkerThread(m_pWorkerThread.get());
    if (!m_pWorkerThread->Start([this] {
          platform::NameCurrentThread("ks-worker");
          return WorkerProcedure();
        })) {
      throw std::runtime_error("worker thread not started");
    }
    m_handshake.Wait(kHandshakeWaitMs);

    m_ptz.Init(host, user, password.get(), static_cast<uint16_t>(m_conn_info.wCmdPort),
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
    m_bCapabilityPending = false;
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
  StopStreamsForDisconnect();
  EndSession();
  return true;
}

void CKestrionCore::StopStreamsForDisconnect() {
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
}

void CKestrionCore::EndSession() {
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
}

void CKestrionCore::AbortRequests() {
  // Requests in flight are aborted and later ones fail at once, so the
  // core's threads reach their next check of the release at once; nothing
  // waits for a stalled recorder.
  if (m_pHttpClient) m_pHttpClient->Shutdown();
  {
    std::lock_guard<std::mutex> guard(m_clientLock);
    if (m_pKeepAliveClient) m_pKeepAliveClient->Shutdown();
  }
  m_ptz.Abort();
  // A login in flight is not cut here: its answer may still bring a
  // session, which the second half of the release waits for and ends.
}

void CKestrionCore::StopWorker() {
  if (!m_pWorkerThread) return;
  m_bWorkerRunning = 0;
  m_pWorkerThread->Post(kMsgQuit);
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

void CKestrionCore::BeginRelease() {
  if (m_bReleaseBegun.exchange(true)) return;
  {
    // Under the connect-state lock, so a connect either reported before the
    // release began or sees it.
    std::lock_guard<platform::RecursiveTimedMutex> connectGuard(m_connectLock);
    m_bReleaseCore = 1;
  }
  platform::DebugOutputW(platform::Format(
      ">>VARUvuzEzu<< CKestrionCore::Release ======= pCore (%x)\n", CoreAddress()));
  AbortRequests();
  StopStreamsForDisconnect();
}

void CKestrionCore::FinishRelease() {
  // Before the worker is joined: the worker may be the thread sending it.
  FinishLogin();
  m_ptz.Stop(kPtzStopWaitMs);
  platform::DebugOutputW(platform::Format(
      ">>VARUvuzEzu<< CKestrionCore::Release B4 RemoveConnection======= pCore (%x)\n",
      CoreAddress()));
  CKSEventHandler::RemoveConnection(this);

  // The host may still post keep-alive or connect requests; they find no
  // worker from here on instead of a thread that is being destroyed.
  if (m_pMainObj != nullptr) m_pMainObj->SetWorkerThread(nullptr);
  StopWorker();
  // An event report or a host call still inside the core ends before
  // anything it uses goes.
  if (!m_bThreadsLeftRunning && !m_uses.WaitUntilUnused(kWorkerStopWaitMs)) {
    m_bThreadsLeftRunning = true;
  }
  if (m_bThreadsLeftRunning) return;  // what the live thread uses stays in place

  // The session ends only now, so a login that completed while the worker
  // was stopping is logged out too.
  if (m_pHttpClient) m_pHttpClient->ResumeWithDeadline(kReleaseLogoutDeadlineMs);
  EndSession();
  if (m_pHttpClient) m_pHttpClient->Shutdown();

  if (AudioSessionTableExists()) StopAudioSending();
  delete m_pMainObj;
  m_pMainObj = nullptr;
  for (auto* client : {&m_pHttpClient, &m_pKeepAliveClient}) {
    if (*client) (*client)->Release();
    client->reset();
  }
  ReleaseDeviceSession();
  CKSGlobalData::RemoveData(this);
}

int32_t CKestrionCore::Release() {
  std::lock_guard<platform::RecursiveTimedMutex> guard(m_releaseLock);
  if (m_bReleaseBegun) return 1;
  BeginRelease();
  FinishRelease();
  return 1;
}

void CKestrionCore::ReleaseAndDestroy(CKestrionCore* core) {
  if (core == nullptr) return;
  const bool onWorker =
      core->m_pWorkerThread && core->m_pWorkerThread->Id() == platform::CurrentThreadId();
  const bool insideCore = onWorker || core->m_uses.UsedByThisThread();
  // On a library's callback thread the library's other calls (a host thread
  // stopping this stream, every stream of a shared loop) may be waiting for
  // this callback to return: nothing there waits for anything.
  const bool inLibraryCallback = LibraryCallbackScope::Active();
  bool finished = false;
  {
    std::lock_guard<platform::RecursiveTimedMutex> guard(core->m_releaseLock);
    if (core->m_bReleaseBegun) return;
    core->BeginRelease();
    // A login in flight may still be answered: the release thread waits for
    // it and logs out what it brings, the host's call does not.
    if (!insideCore && !inLibraryCallback && !core->LoginInFlight()) {
      core->FinishRelease();
      finished = true;
    }
  }
  if (finished) {
    if (core->SafeToDestroy()) delete core;
    return;
  }
  // The calling thread runs inside the core (the worker, or a thread inside
  // one of its reports to the host): it cannot wait for itself. New work
  // stops now, and the host's call returns once no other thread is inside a
  // callback of this connection; the release thread waits for this one to
  // leave the core, undoes the rest and frees it.
  if (insideCore && !inLibraryCallback) core->m_uses.WaitUntilUnused(kWorkerStopWaitMs);
  try {
    release_thread::Queue([core] {
      {
        std::lock_guard<platform::RecursiveTimedMutex> guard(core->m_releaseLock);
        core->FinishRelease();
      }
      if (core->SafeToDestroy()) delete core;
    });
  } catch (...) {
    // No thread to finish it: the core stays allocated, its work stopped.
  }
}

bool CKestrionCore::SafeToDestroy() const {
  return !m_bThreadsLeftRunning;
}
