#include "host/nor_kestrion_audio.h"

#include <mutex>

#include "core/kestrion_core.h"
#include "host/host_call_guard.h"
#include "host/nor_kestrion_object.h"
#include "host/nor_kestrion_video.h"
#include "platform/debug_output.h"

CKestrionCore* CNorKestrionAudio::Core() const {
  return m_pRoot != nullptr ? m_pRoot->Core() : nullptr;
}

bool CNorKestrionAudio::Extend(int32_t type, void* data, int32_t) {
  return GuardHostCall(m_pRoot, false, [&] {
    CKestrionCore* core = Core();
    if (type != 165 || core == nullptr) return false;
    return core->EnableEvent(data);
  });
}

bool CNorKestrionAudio::GetAudioValueA(uint32_t* out, int32_t, int32_t) {
  if (out != nullptr) *out = kAudioValueA;
  return true;
}

bool CNorKestrionAudio::GetAudioValueB(uint32_t* out, int32_t, int32_t) {
  if (out != nullptr) *out = kAudioValueB;
  return true;
}

bool CNorKestrionAudio::EnableAudio(uint8_t on, int32_t cameraIndex, int32_t) {
  return GuardHostCall(m_pRoot, false, [&] {
    CKestrionCore* core = Core();
    if (core == nullptr) return false;
    const int32_t own = core->CameraIndex();
    if (cameraIndex != own) return true;
    if (own < 0 || own >= 32 || (core->AudioChannelMask() & (1u << own)) == 0) return false;
    core->m_dwAudioDelivery = on != 0 ? 1u : 0u;

    CNorKestrionVideo* video = m_pRoot->Video();
    if (video == nullptr) return false;
    std::lock_guard<std::recursive_mutex> guard(video->StreamLock());
    if (cameraIndex >= kMaxStreamCamera || video->MediaCallback() == nullptr) return false;
    CKestrionCore::StreamAudioForwarding(video->MediaCallback(), on != 0 ? 1 : 0);
    return true;
  });
}

bool CNorKestrionAudio::EnableTalk(uint8_t start, int32_t, int32_t) {
  return GuardHostCall(m_pRoot, start == 0, [&] {
    platform::DebugOutputW(">>VARuvuzEzu<< StartAudioSending BEGIN \n");
    CKestrionCore* core = Core();
    if (start != 0) return core != nullptr && core->StartAudioSending();
    if (core != nullptr && CKestrionCore::AudioSessionTableExists()) core->StopAudioSending();
    return true;
  });
}

bool CNorKestrionAudio::SetClientFlag(int32_t type, int32_t, int32_t) {
  return GuardHostCall(m_pRoot, true, [&] {
    if (type != 1 && type != 2) return true;
    const int32_t flag = type == 1 ? 1 : 0;
    m_byClientFlag = static_cast<uint8_t>(flag);

    CNorKestrionVideo* video = m_pRoot != nullptr ? m_pRoot->Video() : nullptr;
    if (video == nullptr) return true;
    std::lock_guard<std::recursive_mutex> guard(video->StreamLock());
    if (video->Client() != nullptr && video->MediaCallback() != nullptr) {
      CKestrionCore::StreamSetFlag(video->Client(), flag);
    }
    return true;
  });
}
