#pragma once

// One RTSP reception: signalling on a short-lived thread of its own
// (RtspSignalling), then the stream's sockets on the library's receive loop,
// which reads interleaved or UDP packets, assembles access units and calls
// the media callback. Pictures are decoded only after PicturesOn, on the
// decoder's thread. A broken stream is reported once, then reconnected with
// a bounded back-off, TCP-interleaved first and UDP after a transport failure.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "callback_gate.h"
#include "ipcamx/rtsp_client.h"
#include "ipcamx/status_record.h"
#include "media_decoder.h"
#include "receive_loop.h"
#include "rtp_depacketizer.h"
#include "rtsp_signalling.h"
#include "sps_reader.h"

namespace norrtsp {

struct SessionSettings {
  std::string url;
  std::string user;
  std::string password;
  unsigned receiveTimeoutMs = 10000;  // no packet for this long: the stream is broken
  bool udpOnly = false;
  bool tcpOnly = false;
};

class StreamReceiver final : public std::enable_shared_from_this<StreamReceiver>,
                             private ReceiveLoop::Reader {
 public:
  StreamReceiver(SessionSettings settings, CIPCamXObjectCallback* callback);
  ~StreamReceiver();
  StreamReceiver(const StreamReceiver&) = delete;
  StreamReceiver& operator=(const StreamReceiver&) = delete;

  // Starts the first connection attempt; false when GStreamer lacks what
  // signalling needs.
  bool Begin();
  void SetPictures(bool on);
  void SetAudioDecoded(bool on) { audioDecoded_ = on; }
  void SetExtensions(bool on) { extensions_ = on; }
  // Returns when no callback of this receiver can follow.
  void End();

  // Back-off between reconnections: doubles from the first to the last value.
  static constexpr unsigned kFirstRetryMs = 250;
  static constexpr unsigned kLastRetryMs = 5000;

 private:
  using Signalling = std::shared_ptr<RtspSignalling>;

  // Loop thread.
  void Connect();
  void OnSignalled(const Signalling& signalling, RtspSignalling::Outcome outcome, uint32_t attempt);
  void Playing();
  void Disconnect();
  void Broken(bool transportSuspect);
  void Teardown();
  void ReportBroken();
  void OnWatchdog();
  void OnKeepAlive();
  void OnReadable(int fd) override;
  bool ReadInterleaved(int fd);
  void ReadDatagrams(int fd, bool video);
  void OnRtp(bool video, const uint8_t* data, size_t length);
  void DeliverExtension(const void* bytes, unsigned words, uint16_t bits, uint32_t timestamp);
  void DeliverFrame(const AccessUnit& unit);
  void DeliverAudio(const uint8_t* data, size_t length);
  void FeedPictureDecoder(const AccessUnit& unit, uint32_t sequence);

  // Decoder threads.
  void DeliverPicture(GstSample* sample);
  void DeliverDecodedAudio(GstSample* sample);

  const SessionSettings settings_;
  CIPCamXObjectCallback* const callback_;
  CallbackGate gate_;
  std::atomic<bool> ended_{false};
  std::atomic<bool> pictures_{false};
  std::atomic<bool> audioDecoded_{false};
  std::atomic<bool> extensions_{false};

  // Loop thread only.
  std::thread connectThread_;
  Signalling connecting_;
  Signalling live_;
  uint32_t attempt_ = 0;
  int controlFd_ = -1;
  std::vector<uint8_t> inbox_;
  size_t inboxUsed_ = 0;
  ReceiveLoop::TimerId watchdog_ = 0, retry_ = 0, keepAlive_ = 0;
  uint64_t lastDataMs_ = 0;
  bool tcp_ = true;
  unsigned backoffMs_ = kFirstRetryMs;
  bool reported_ = false;  // a break was reported and no frame came since
  bool gotFrame_ = false;  // in the current attempt

  std::unique_ptr<VideoDepacketizer> video_;
  std::unique_ptr<AacDepacketizer> aac_;
  uint32_t videoCodec_ = 0;
  uint32_t videoClock_ = 90000;
  uint32_t sdpFpsMilli_ = 0;
  uint32_t audioCodec_ = 0;
  unsigned audioRate_ = 8000;
  unsigned audioChannels_ = 1;
  std::string aacConfig_;
  std::vector<int16_t> pcm_;
  StreamShape shape_;
  std::vector<uint8_t> shapeSps_;  // the set shape_ was read from

  uint32_t sequence_ = 0;
  bool haveFirstTick_ = false;
  uint32_t firstTick_ = 0;
  uint32_t frameAttempt_ = 0;  // the attempt the stream time below belongs to
  bool haveFirstTimestamp_ = false;
  uint32_t lastTimestamp_ = 0;
  int64_t streamTicks_ = 0;       // RTP clock ticks since the attempt's first frame
  uint64_t attemptOffsetMs_ = 0;  // this attempt's first frame after the start's first frame

  bool pictureNeedsKey_ = true;
  MediaDecoder pictureDecoder_;
  std::vector<uint8_t> bgrx_;  // the picture delivered last; decoder thread only
  MediaDecoder audioDecoder_;

  // Arrival of recent frames by sequence, for the pictures decoded from
  // them; written on the loop thread, read on the decoder's.
  struct FrameArrival {
    uint32_t sequence = UINT32_MAX;
    IPCamXTime time{};
    uint32_t tick = 0;
  };
  static constexpr size_t kArrivals = 64;
  std::mutex arrivalMutex_;
  FrameArrival arrivals_[kArrivals];
};

}  // namespace norrtsp
