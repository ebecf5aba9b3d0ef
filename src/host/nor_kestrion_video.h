// The video interface of one connection and the holder of its one stream.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "core/kestrion_core.h"
#include "host/camera_attribute_cache.h"
#include "ipcamx/interfaces.h"

class CNorKestrionObject;
class ipcam_object_callback;
struct CamRes2Info;
struct IPCamXConnInfo;
struct RtspClient;
struct SetCamResRequest;
struct StreamProfile;
struct VideoSetting;

// Host record of the profile-list command.
struct ProfileListRequest {
  uint32_t count;
  StreamProfile* profiles;
};

class CNorKestrionVideo final : public ipcamx::TableDestructor<IIPCamXVideo, CNorKestrionVideo> {
 public:
  static constexpr int32_t kInitialStoredValue = 4;
  static constexpr int32_t kStreamOptionNumber = 14;
  static constexpr size_t kMacSize = 6;

  explicit CNorKestrionVideo(CNorKestrionObject* root);
  ~CNorKestrionVideo();
  CNorKestrionVideo(const CNorKestrionVideo&) = delete;
  CNorKestrionVideo& operator=(const CNorKestrionVideo&) = delete;

  bool Extend(int32_t type, void* data, int32_t cameraIndex) override;
  bool GetStoredValue(int32_t* out, int32_t, int32_t) override;
  bool SetStoredValue(int32_t value, int32_t, int32_t) override;
  bool Reserved5(int32_t, int32_t, int32_t) override { return true; }
  bool GetStream(uint8_t start, int32_t channel, int32_t) override;
  bool SetPictureOutput(uint8_t on, int32_t channel, int32_t) override;
  bool Reserved8(int32_t, int32_t, int32_t) override { return false; }
  bool Reserved9(int32_t, int32_t, int32_t) override { return false; }
  bool SetCameraAttribute(uint32_t low, uint32_t high, int32_t channel, int32_t) override;
  bool GetCameraAttribute(ColorAttribute* out, uint8_t useDefault, int32_t channel,
                          int32_t) override;
  bool Reserved12(int32_t, int32_t, int32_t) override { return false; }
  bool Reserved13(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                  int32_t, int32_t, int32_t, int32_t, int32_t) override {
    return false;
  }
  bool RequestKeyFrame(int32_t, int32_t) override;
  bool SetStreamOption(int32_t, int32_t selector, int32_t value, int32_t) override;
  bool Reserved16(int32_t, int32_t, int32_t, int32_t) override { return false; }

  bool GetCameraAttributeExtra(CameraAttributeRecord* request, int32_t channel);
  bool SetCameraAttributeExtra(const CameraAttributeRecord& request, int32_t channel);
  bool SetCamRes(const SetCamResRequest& request);
  // The stream write of a change-resolution request, values that ask to be
  // kept taken from the stream's current setting. False when the stream
  // number is not one of the current setting's streams.
  static bool MakeCamResParams(const SetCamResRequest& request, const VideoSetting& current,
                               const int32_t* currentBitrates, int32_t channel,
                               CKestrionCore::StreamConfigParams* out);

  // The stream holder. Every access to it takes the stream lock; opening
  // and closing are also serialised by the stream-operation lock, which is
  // held across the client's Start and Stop and never taken by a callback.
  bool OpenStream(const IPCamXConnInfo& info, const std::string& url, int32_t camera,
                  int32_t stream);
  bool CloseStream(int32_t channel);
  bool CloseAllStreams();
  bool SetStreamParameter(int32_t value);
  // A close asked for on a stream's own callback thread finishes on another
  // thread; true once every such close has ended.
  static bool WaitForDeferredCloses(uint32_t timeoutMs);
  std::recursive_mutex& StreamLock() { return m_streamLock; }
  RtspClient* Client() const { return m_pRtspClient; }
  ipcam_object_callback* MediaCallback() const { return m_pMediaCallback; }
  int32_t StreamChannel() const { return m_nStreamChannel; }
  int32_t* StreamOption() { return &m_nStreamOption; }
  void SetDeviceMac(const uint8_t* mac);

 private:
  CKestrionCore* Core() const;
  bool RunExtend(CKestrionCore* core, int32_t type, uint8_t* data);
  // Takes the open stream off the object; the caller stops and frees it
  // after the stream lock is released.
  void DetachStream(RtspClient** client, ipcam_object_callback** callback);
  // A stop that found the operation lock taken, asked on a callback thread:
  // when it is the callback of the stream being opened, that stream is muted
  // now and closed as soon as its open ends (any channel when all is set).
  void CloseWhileOpening(bool all, int32_t channel);

  CNorKestrionObject* m_pRoot = nullptr;
  int32_t m_nStoredValue = kInitialStoredValue;
  int32_t m_nStreamOption = 0;
  ipcam_object_callback* m_pMediaCallback = nullptr;
  RtspClient* m_pRtspClient = nullptr;
  std::mutex m_streamOpLock;
  std::recursive_mutex m_streamLock;
  int32_t m_nStreamChannel = 0;
  // The stream an open is starting, and whether its own callback asked for
  // its stop meanwhile (all three under the stream lock).
  ipcam_object_callback* m_pOpening = nullptr;
  int32_t m_nOpeningChannel = 0;
  bool m_bCloseWhenOpened = false;
  CCameraAttributeCache m_attributeCache;
  uint8_t m_byDeviceMac[kMacSize] = {};
};
