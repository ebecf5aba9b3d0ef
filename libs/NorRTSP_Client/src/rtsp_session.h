#pragma once

// One RTSP reception on GStreamer: rtspsrc, then for video a depayloader, a
// parser that hands out whole access units in byte-stream form, and an
// appsink for the frame records; beside it a decoder branch that only gets
// buffers after PicturesOn; for audio a depayloader and a raw and a decoded
// branch. The pipeline is built, watched and rebuilt on the library's main
// loop: a broken stream is reported once, then reconnected with a bounded
// back-off, TCP-interleaved first and UDP after a transport failure.

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "callback_gate.h"
#include "ipcamx/rtsp_client.h"
#include "ipcamx/status_record.h"

namespace norrtsp {

struct SessionSettings {
  std::string url;
  std::string user;
  std::string password;
  unsigned receiveTimeoutMs = 10000;  // no packet for this long: the stream is broken
  unsigned latencyMs = 200;           // of rtspsrc's jitter buffer
  bool udpOnly = false;
  bool tcpOnly = false;
};

class RtspSession : public std::enable_shared_from_this<RtspSession> {
 public:
  RtspSession(SessionSettings settings, CIPCamXObjectCallback* callback);
  ~RtspSession();
  RtspSession(const RtspSession&) = delete;
  RtspSession& operator=(const RtspSession&) = delete;

  // Builds and starts the first pipeline; false when GStreamer lacks rtspsrc.
  bool Begin();
  void SetPictures(bool on);
  void SetAudioDecoded(bool on) { audioDecoded_ = on; }
  void SetExtensions(bool on) { extensions_ = on; }
  // Returns when no callback of this session can follow.
  void End();

  // Back-off between reconnections: doubles from the first to the last value.
  static constexpr unsigned kFirstRetryMs = 250;
  static constexpr unsigned kLastRetryMs = 5000;

 private:
  // Loop thread.
  bool Connect();
  void Disconnect();
  void Broken(bool transportSuspect);
  void Teardown();
  void ReportBroken();
  static gboolean OnBus(GstBus* bus, GstMessage* message, gpointer self);
  static gboolean OnRetry(gpointer self);
  static gboolean OnWatchdog(gpointer self);

  // Streaming threads.
  static void OnPadAdded(GstElement* src, GstPad* pad, gpointer self);
  bool LinkVideo(GstPad* pad, const std::string& encoding);
  bool LinkAudio(GstPad* pad, const std::string& encoding, const GstStructure* caps);
  void LinkToFakeSink(GstPad* pad);
  static GstPadProbeReturn OnVideoRtp(GstPad* pad, GstPadProbeInfo* info, gpointer self);
  static GstPadProbeReturn OnOtherRtp(GstPad* pad, GstPadProbeInfo* info, gpointer self);
  static GstPadProbeReturn GatePictures(GstPad* pad, GstPadProbeInfo* info, gpointer self);
  static void OnPictureQueueOverrun(GstElement* queue, gpointer self);
  static GstPadProbeReturn GateRawAudio(GstPad* pad, GstPadProbeInfo* info, gpointer self);
  static GstPadProbeReturn GateDecodedAudio(GstPad* pad, GstPadProbeInfo* info, gpointer self);
  static GstFlowReturn OnFrameSample(GstAppSink* sink, gpointer self);
  static GstFlowReturn OnPictureSample(GstAppSink* sink, gpointer self);
  static GstFlowReturn OnRawAudioSample(GstAppSink* sink, gpointer self);
  static GstFlowReturn OnDecodedAudioSample(GstAppSink* sink, gpointer self);
  void DeliverExtension(GstBuffer* buffer);
  void DeliverFrame(GstSample* sample);
  void DeliverPicture(GstSample* sample);
  void DeliverAudio(GstSample* sample, bool decoded);

  const SessionSettings settings_;
  CIPCamXObjectCallback* const callback_;
  CallbackGate gate_;
  std::atomic<bool> ended_{false};

  std::atomic<bool> pictures_{false};
  std::atomic<bool> needKeyFrame_{true};  // the decoder starts at a key frame
  std::atomic<bool> audioDecoded_{false};
  std::atomic<bool> extensions_{false};
  std::atomic<uint32_t> lastDataTick_{0};
  std::atomic<uint32_t> lastRtpTimestamp_{0};
  std::atomic<bool> gotFrame_{false};  // in the current attempt
  std::atomic<uint32_t> attempt_{0};

  // Loop thread, and pad-added under linkMutex_.
  std::mutex linkMutex_;
  GstElement* pipeline_ = nullptr;
  bool linkedVideo_ = false;
  bool linkedAudio_ = false;
  uint32_t videoCodec_ = 0;
  uint32_t audioCodec_ = 0;
  unsigned audioRate_ = 0;
  unsigned audioChannels_ = 1;

  // Loop thread only.
  GSource* busWatch_ = nullptr;
  GSource* retry_ = nullptr;
  GSource* watchdog_ = nullptr;
  bool tcp_ = true;
  unsigned backoffMs_ = kFirstRetryMs;
  bool reported_ = false;  // a break was reported and no frame came since

  // Arrival times of recent frames by stream time, for the pictures decoded
  // from them; written by the frame thread, read by the picture thread.
  struct FrameArrival {
    uint64_t pts = UINT64_MAX;
    IPCamXTime time{};
    uint32_t tick = 0;
  };
  static constexpr size_t kArrivals = 64;
  std::mutex arrivalMutex_;
  FrameArrival arrivals_[kArrivals];
  size_t nextArrival_ = 0;

  // Frame appsink's streaming thread only.
  GstCaps* frameCaps_ = nullptr;
  uint32_t width_ = 0, height_ = 0, fpsMilli_ = 0;
  uint32_t sequence_ = 0;
  std::vector<uint8_t> prefix_;  // parameter sets that came as a unit of their own
  std::vector<uint8_t> joined_;  // prefix_ and the next unit, reused
  uint32_t frameAttempt_ = 0;    // the attempt the stream time below belongs to
  bool haveFirstPts_ = false;
  uint64_t firstPts_ = 0;
  uint64_t attemptOffsetMs_ = 0;  // this attempt's first frame after the start's first frame
  bool haveFirstTick_ = false;
  uint32_t firstTick_ = 0;
};

}  // namespace norrtsp
