// Start and stop of talk-back for a connection's camera.
#include "audio/ks_sdk_dll.h"
#include "core/kestrion_core.h"
#include "platform/debug_output.h"
#include "platform/text.h"

namespace {

void LogoutChannel(CKSSDKDll& table, uint32_t entry) {
  platform::DebugOutputW(">>VARUvuzEzu<< StopAudioSending-1\n");
  table.Logout(entry);
  platform::DebugOutputW(">>VARUvuzEzu<< StopAudioSending-2\n");
}

// The table is shared by every connection of the process: a recorder's
// channel is told apart from the same channel of another recorder.
std::wstring RecorderKey(const IPCamXConnInfo& info) {
  return platform::AnsiToWide(platform::FieldText(info.szIP)) + L":" +
         std::to_wstring(static_cast<int>(info.wCmdPort));
}

}  // namespace

bool CKestrionCore::AudioSessionTableExists() {
  return CKSSDKDll::Shared(false) != nullptr;
}

bool CKestrionCore::StartAudioSending() {
  const KSChannelTable* channels = m_pSNVR.get();
  if (channels == nullptr) return false;
  platform::DebugOutputW(">>VARuvuzEzu<< StartAudioSending-1 \n");
  const bool inTable =
      m_ipcam_index >= 0 && m_ipcam_index < static_cast<int32_t>(NVRChannelTable::kMaxChannels);
  const uint32_t talkFlags = inTable ? channels->pEntries[m_ipcam_index].dwTalk : 0u;
  if (talkFlags == 0) return false;

  platform::DebugOutputW(">>VARuvuzEzu<< StartAudioSending-2 \n");
  const bool existed = AudioSessionTableExists();
  CKSSDKDll* table = CKSSDKDll::Shared(true);
  if (table == nullptr) return false;
  const uint32_t camera = static_cast<uint32_t>(m_ipcam_index);
  // Two connections of one camera starting at once take turns, and the
  // second ends the first one's login instead of overwriting its handle.
  CKSSDKDll::HostTurn turn(*table, RecorderKey(m_conn_info), camera, true);
  const uint32_t entry = turn.Entry();
  if (entry >= CKSSDKDll::kEntries) return false;
  if (existed || table->Snapshot(entry).device != nullptr) LogoutChannel(*table, entry);

  platform::DebugOutputW(">>VARuvuzEzu<< StartAudioSending-3 \n");
  table->Init(entry, talkFlags);
  platform::DebugOutputW(">>VARuvuzEzu<< StartAudioSending-3-1 \n");
  platform::DebugOutputW(">>VARuvuzEzu<< StartAudioSending-3-2 \n");
  // The SDK reaches the recorder's HTTP service on the connection's own
  // command port, which is not always 80.
  table->Login(entry, platform::AnsiToWide(platform::FieldText(m_conn_info.szIP)),
               static_cast<int32_t>(m_conn_info.wCmdPort),
               platform::AnsiToWide(platform::FieldText(m_conn_info.szUserName)),
               platform::AnsiToWide(platform::FieldText(m_conn_info.szPassword)));
  platform::DebugOutputW(">>VARuvuzEzu<< StartAudioSending-3-3 \n");
  return true;
}

bool CKestrionCore::StopAudioSending() {
  CKSSDKDll* table = CKSSDKDll::Shared(false);
  if (table == nullptr) {
    platform::DebugOutputW(">>VARUvuzEzu<< StopAudioSending-1\n");
    platform::DebugOutputW(">>VARUvuzEzu<< StopAudioSending-2\n");
    return true;
  }
  // Only this recorder's session of the camera ends.
  CKSSDKDll::HostTurn turn(*table, RecorderKey(m_conn_info), static_cast<uint32_t>(m_ipcam_index),
                           false);
  LogoutChannel(*table, turn.Entry());
  return true;
}
