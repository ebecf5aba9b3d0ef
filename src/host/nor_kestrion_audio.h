// The audio interface of one connection: audio delivery and talk-back.
#pragma once

#include <atomic>
#include <cstdint>

#include "ipcamx/interfaces.h"

class CKestrionCore;
class CNorKestrionObject;

// Operations without a body in this class answer with a fixed result and have no effect. The
// others reach the core and the video object through the root, so they depend on it outliving this
// object.
class CNorKestrionAudio final : public ipcamx::TableDestructor<IIPCamXAudio, CNorKestrionAudio> {
 public:
  static constexpr uint32_t kAudioValueA = 14;
  static constexpr uint32_t kAudioValueB = 1;
  static constexpr int32_t kMaxStreamCamera = 128;

  explicit CNorKestrionAudio(CNorKestrionObject* root) : m_pRoot(root) {}
  CNorKestrionAudio(const CNorKestrionAudio&) = delete;
  CNorKestrionAudio& operator=(const CNorKestrionAudio&) = delete;

  bool Extend(int32_t type, void* data, int32_t) override;
  bool GetAudioValueA(uint32_t* out, int32_t, int32_t) override;
  // Nothing is stored: the value is fixed, so the call only confirms a request for 14 and refuses
  // the rest.
  bool SetAudioValueA(uint32_t value, int32_t, int32_t) override { return value == kAudioValueA; }
  bool Reserved5(int32_t, int32_t, int32_t) override { return false; }
  bool EnableAudio(uint8_t on, int32_t cameraIndex, int32_t) override;
  bool Reserved7(int32_t, int32_t, int32_t) override { return true; }
  bool GetAudioValueB(uint32_t* out, int32_t, int32_t) override;
  // Works like SetAudioValueA, with 1 as the one accepted value.
  bool SetAudioValueB(uint32_t value, int32_t, int32_t) override { return value == kAudioValueB; }
  bool EnableTalk(uint8_t start, int32_t, int32_t) override;
  bool Reserved11(int32_t, int32_t) override { return false; }
  bool Reserved12(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                  int32_t) override {
    return false;
  }
  bool Reserved13(int32_t, int32_t, int32_t) override { return false; }
  bool Reserved14(int32_t, int32_t, int32_t) override { return false; }
  bool Reserved15(int32_t, int32_t, int32_t) override { return true; }
  bool Reserved16(int32_t, int32_t, int32_t) override { return false; }
  bool Reserved17(int32_t, int32_t, int32_t) override { return false; }
  bool SetClientFlag(int32_t type, int32_t, int32_t) override;

  // Gives the last flag set through SetClientFlag, or 0 before the first; it is kept even if no
  // stream was running at the time.
  uint8_t ClientFlag() const { return m_byClientFlag; }

 private:
  CKestrionCore* Core() const;

  CNorKestrionObject* m_pRoot = nullptr;
  uint8_t m_byReserved = 0;
  // Atomic because it is written before the stream lock is taken and read without it.
  std::atomic<uint8_t> m_byClientFlag{0};
};
