// The media callback object of one open stream: what the RTSP client library
// calls for every frame, picture, audio block, status and extension record,
// stamped with the connection's stream and camera and passed to the host.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/ring_queue.h"
#include "ipcamx/callbacks.h"
#include "ipcamx/rtsp_client.h"
#include "ipcamx/sound.h"
#include "ipcamx/status_record.h"

class ipcam_object_callback final
    : public CIPCamXObjectCallback,
      public ipcamx::TableDestructor<NorDSound_CallBack, ipcam_object_callback> {
 public:
  static constexpr size_t kMacSize = 6;
  static constexpr uint32_t kPayloadHeaderSize = 188;
  static constexpr uint32_t kPayloadSlack = 256;

  ipcam_object_callback(int32_t streamIndex, int32_t cameraIndex, const uint8_t* mac,
                        IIPCamXCallbackCtrl* host);
  ~ipcam_object_callback();
  ipcam_object_callback(const ipcam_object_callback&) = delete;
  ipcam_object_callback& operator=(const ipcam_object_callback&) = delete;

  // The library's table has no destructor; this destroys the whole object
  // from that base.
  static void Destroy(CIPCamXObjectCallback* callback);

  int32_t Reserved0(void*, intptr_t) override { return 0; }
  int32_t Reserved1(void*, intptr_t) override { return 0; }
  int32_t OnVideoFrame(void* frame, intptr_t context) override;
  int32_t OnPicture(void* picture, intptr_t context) override;
  int32_t Reserved4(void*, intptr_t) override { return 0; }
  int32_t OnAudio(void* audio, intptr_t context) override;
  int32_t Reserved6(void*, intptr_t) override { return 0; }
  int32_t Reserved7(void*, intptr_t) override { return 0; }
  int32_t OnStatus(void* status, intptr_t context) override;
  int32_t OnExtendData(int32_t kind, void* data, intptr_t context) override;

  int32_t RequestData(int32_t, int32_t, uint8_t* destination, uint32_t requested,
                      uint32_t* delivered) override;

  // Written by host threads, read on the library's threads.
  void SetPictureOutput(bool on) { m_bPictureOutput.store(on ? 1 : 0, std::memory_order_relaxed); }
  bool PictureOutput() const { return m_bPictureOutput.load(std::memory_order_relaxed) != 0; }
  void SetAudioForwarding(int32_t on) { m_nAudioForwarding.store(on, std::memory_order_relaxed); }
  int32_t AudioForwarding() const { return m_nAudioForwarding.load(std::memory_order_relaxed); }

  // Set once a close arrived on this object's own callback thread: nothing
  // more reaches the host while the client is stopped elsewhere.
  void Mute() { m_bMuted.store(true, std::memory_order_release); }
  // True on a thread inside an operation of any media callback object, and
  // which object that is.
  static const ipcam_object_callback* Dispatching();

  int32_t StreamIndex() const { return m_nStreamIndex; }
  int32_t CameraIndex() const { return m_nCameraIndex; }
  uint32_t PayloadCapacity() const { return m_dwPayloadCapacity; }
  size_t PayloadAllocation() const { return m_payloadAllocation; }
  CRingQueue& RingQueue() { return m_ringQueue; }

 private:
  // Fills the payload buffer and its status record; false when nothing
  // was built.
  bool BuildPayload(const uint8_t* record, const uint8_t* data, uint32_t length, cbInfo* status);

  class DispatchScope;
  bool Muted() const { return m_bMuted.load(std::memory_order_acquire); }

  int32_t m_nStreamIndex;
  int32_t m_nCameraIndex;
  std::atomic<uint8_t> m_bPictureOutput{0};
  IIPCamXCallbackCtrl* m_pHost;
  std::atomic<int32_t> m_nAudioForwarding{0};
  void* m_pSoundHandle = nullptr;
  CRingQueue m_ringQueue;
  uint8_t m_byMac[kMacSize] = {};
  uint32_t m_dwPayloadCapacity = 0;
  std::unique_ptr<uint8_t[]> m_pPayload;
  size_t m_payloadAllocation = 0;
  std::atomic<bool> m_bMuted{false};
};
