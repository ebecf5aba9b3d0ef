// One recorder (address, command port, user name) as the event handler
// serves it: the event thread, its HTTP client, the cores that share it and
// the state decoded from the recorder's answers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/ks_http_client.h"
#include "events/event_state.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/secret.h"
#include "platform/thread.h"

class CKestrionCore;

struct KSEventListItem {
  ~KSEventListItem() { platform::Wipe(m_strPassword); }

  std::unique_ptr<platform::Thread> m_pThread;

  std::recursive_mutex m_stopLock;  // the stop flag and the HTTP client pointer
  std::atomic<int32_t> m_bStop{0};
  std::unique_ptr<CKSHttpClient> m_pHttpClient;
  platform::AutoResetEvent m_stopEvent;  // ends the thread's pauses early

  // The key as stored: address cut to 255 characters, user name to 63.
  std::string m_strAddress;
  int32_t m_nPort = 80;
  std::string m_strUserName;
  std::string m_strPassword;

  std::recursive_mutex m_itemLock;       // coreList and everything below
  std::vector<CKestrionCore*> coreList;  // in joining order; the first is the event core
  std::unique_ptr<KSCameraStateArray> m_pCameraState;
  KSRecordingMarkClears m_recordingMarkCleared;  // by the current pass's answer
  std::unique_ptr<KSInputStateArray> m_pInputState;
  platform::SystemTime m_stLastIOTime{};
  uint32_t m_dwInputMask = 0;
  uint32_t m_dwOutputMask = 0;
  int32_t m_bLocalPlayback = 0;
};
