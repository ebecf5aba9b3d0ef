/*
 * Runs one RTSP reception from connection to delivery. Connect does the signalling on a thread and
 * posts the outcome to the receive loop, where OnSignalled either starts the stream through
 * Playing or hands it to Broken, which schedules the next attempt. Socket data goes through
 * OnReadable to OnRtp, then through a depacketizer to DeliverFrame or DeliverAudio, and from there
 * to the application or a decoder. Connection state belongs to the loop thread; the decoders share
 * only the mutex-guarded arrival table with it. Calls to the application pass the gate, which End
 * closes before teardown starts.
 */
#include "stream_receiver.h"

#include <gst/audio/audio.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/video/video.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "arrival_time.h"
#include "g711.h"
#include "ipcamx/media_records.h"
#include "picture_convert.h"

namespace norrtsp {
namespace {

constexpr size_t kPictureAlign = 64;   // a cache line, for the picture rows
constexpr size_t kInbox = 256 * 1024;  // holds the largest interleaved frame several times
constexpr size_t kMaxControlMessage = 64 * 1024;  // an RTSP answer on the playing connection
constexpr unsigned kMinWatchdogMs = 50;           // the silent-stream check is never sooner
// Short, because the send runs on the loop thread, which other receivers share.
constexpr unsigned kTeardownSendMs = 200;

// Calls the application only while the gate admits it, and holds the pass until fn returns.
// Exceptions stop here, since they would otherwise unwind through the receive loop or through
// GStreamer's C frames.
template <typename Fn>
void CallOut(CallbackGate& gate, Fn fn) {
  CallbackGate::Pass pass(gate);
  if (!pass) return;
  try {
    fn();
  } catch (...) {
  }
}

unsigned Be16(const uint8_t* p) {
  return static_cast<unsigned>(p[0]) << 8 | p[1];
}

// The parameter sets of the description, as NAL units.
void AddSprop(VideoDepacketizer& video, const std::string& list) {
  size_t at = 0;
  while (at < list.size()) {
    // find gives npos after the last comma, and min turns that into the end of the list. For
    // "Zz0=,aM4=" the items are 0 to 4 and 5 to 9; then at becomes 10 and the loop ends.
    const size_t end = std::min(list.find(',', at), list.size());
    const std::string item = list.substr(at, end - at);
    if (!item.empty()) {
      gsize length = 0;
      guchar* nal = g_base64_decode(item.c_str(), &length);
      // The decoded bytes are freed right after this call, so the depacketizer cannot keep the
      // pointer.
      if (nal != nullptr) video.AddParameterSet(nal, length);
      g_free(nal);
    }
    at = end + 1;
  }
}

// Length of the RTSP message at the start of data, or 0 while incomplete.
size_t ControlMessageLength(const uint8_t* data, size_t available) {
  const char* text = reinterpret_cast<const char*>(data);
  const void* end = memmem(text, available, "\r\n\r\n", 4);
  if (end == nullptr) return 0;
  // The header length includes the blank line. A 60-byte header announcing 20 bytes of content
  // gives 80, but only once 80 bytes have arrived; until then the result is 0.
  const size_t header = static_cast<size_t>(static_cast<const char*>(end) - text) + 4;
  size_t body = 0;
  for (size_t at = 0; at < header;) {
    const char* line = text + at;
    const void* next = memmem(line, header - at, "\r\n", 2);
    const size_t length =
        next != nullptr ? static_cast<size_t>(static_cast<const char*>(next) - line) : header - at;
    if (length > 15 && strncasecmp(line, "Content-Length:", 15) == 0) {
      // strtoul needs a terminated string and the receive buffer has no terminator, hence the copy
      // of just this line's value.
      body = static_cast<size_t>(
          std::strtoul(std::string(line + 15, length - 15).c_str(), nullptr, 10));
    }
    // The blank line has length 0, so its step of 2 lands exactly on the header's end and stops
    // the loop.
    at += length + 2;
  }
  if (header + body > available) return 0;
  return header + body;
}

// Shared by all receivers of the process, so that GStreamer is initialised by the first one only.
std::once_flag gstInit;

}  // namespace

StreamReceiver::StreamReceiver(SessionSettings settings, CIPCamXObjectCallback* callback)
    : settings_(std::move(settings)), callback_(callback), tcp_(!settings_.udpOnly) {}

// Destroying a joinable std::thread ends the process, so an attempt still under way is cancelled
// first, which shortens the wait, and then joined.
StreamReceiver::~StreamReceiver() {
  if (connectThread_.joinable()) {
    if (connecting_) connecting_->Cancel();
    connectThread_.join();
  }
}

bool StreamReceiver::Begin() {
  std::call_once(gstInit, [] { gst_init(nullptr, nullptr); });
  ReceiveLoop& loop = ReceiveLoop::Instance();
  loop.Run([this] {
    if (ended_) return;  // a Stop that raced the Start: its teardown runs after this
    // Armed before the first connection exists; until live_ is set, OnWatchdog only re-arms
    // itself.
    watchdog_ =
        ReceiveLoop::Instance().AddTimer(settings_.receiveTimeoutMs, [this] { OnWatchdog(); });
    Connect();
  });
  return true;
}

// DeliverFrame reads the flag once for each frame. The decoder itself is opened later, by the
// first key frame that arrives with pictures on.
void StreamReceiver::SetPictures(bool on) {
  pictures_ = on;
}

void StreamReceiver::End() {
  // The exchange lets exactly one caller go on, so teardown is started once however many threads
  // call End.
  if (ended_.exchange(true)) return;
  gate_.Close();
  ReceiveLoop& loop = ReceiveLoop::Instance();
  if (loop.InLoopThread() || gate_.InsideCallback()) {
    // Inside a callback: the loop tears down once it has unwound; the gate
    // already keeps further calls out.
    loop.Post([keep = shared_from_this()] { keep->Teardown(); });
  } else {
    loop.Run([this] { Teardown(); });
  }
}

// Runs on the loop thread with ended_ already set. Timers go first so that no retry starts a new
// attempt, and the signalling is cancelled before the join, which would otherwise last as long as
// the attempt does. An outcome already posted is dropped by OnSignalled.
void StreamReceiver::Teardown() {
  ReceiveLoop& loop = ReceiveLoop::Instance();
  loop.CancelTimer(watchdog_);
  loop.CancelTimer(retry_);
  if (connecting_) connecting_->Cancel();
  if (connectThread_.joinable()) connectThread_.join();
  connecting_.reset();
  Disconnect();
  pictureDecoder_.Close();
  audioDecoder_.Close();
}

void StreamReceiver::Connect() {
  // The number identifies this attempt: OnSignalled uses it to discard late outcomes, and
  // DeliverFrame to notice that the RTP timestamps have started afresh.
  ++attempt_;
  gotFrame_ = false;
  lastDataMs_ = ReceiveLoop::NowMs();
  // Assigning to a std::thread that is still joinable would terminate the process.
  if (connectThread_.joinable()) connectThread_.join();
  auto signalling = std::make_shared<RtspSignalling>(
      settings_.url, settings_.user, settings_.password, tcp_, settings_.receiveTimeoutMs);
  connecting_ = signalling;
  const uint32_t attempt = attempt_;
  // A weak reference, so that a slow attempt does not keep an abandoned receiver alive. The
  // signalling object is held by shared pointer and outlives the thread using it.
  std::weak_ptr<StreamReceiver> weak = weak_from_this();
  connectThread_ = std::thread([weak, signalling, attempt] {
    pthread_setname_np(pthread_self(), "rtsp-connect");
    const RtspSignalling::Outcome outcome = signalling->Run();
    // The outcome is only posted here; the receiver is locked and changed on the loop thread, so
    // its connection state needs no mutex.
    ReceiveLoop::Instance().Post([weak, signalling, outcome, attempt] {
      if (auto self = weak.lock()) self->OnSignalled(signalling, outcome, attempt);
    });
  });
}

void StreamReceiver::OnSignalled(const Signalling& signalling, RtspSignalling::Outcome outcome,
                                 uint32_t attempt) {
  // An outcome can still be queued when the receiver has ended or moved on: one from attempt 3 is
  // ignored once attempt_ is 4.
  if (ended_ || attempt != attempt_ || signalling != connecting_) return;
  // Posting this outcome was the last thing the thread did, so the join hardly waits.
  if (connectThread_.joinable()) connectThread_.join();
  connecting_.reset();
  switch (outcome) {
    case RtspSignalling::Outcome::kPlaying:
      live_ = signalling;
      Playing();
      return;
    case RtspSignalling::Outcome::kRefused:
    case RtspSignalling::Outcome::kNotFound:
      Broken(false);  // not the transport's fault
      return;
    default:
      Broken(true);
      return;
  }
}

void StreamReceiver::Playing() {
  ReceiveLoop& loop = ReceiveLoop::Instance();
  const MediaPlan& video = live_->video;
  if (video.present) {
    const bool h265 = video.encoding == "H265";
    const uint32_t codec = h265 ? ipcamx::kCodecH265 : ipcamx::kCodecH264;
    // With an unchanged codec the depacketizer is kept and only reset. A changed codec needs a new
    // one, and the picture decoder is closed because its input caps name the codec;
    // FeedPictureDecoder opens the right one later.
    if (!video_ || codec != videoCodec_) {
      video_ = std::make_unique<VideoDepacketizer>(
          h265, [this](const AccessUnit& unit) { DeliverFrame(unit); });
      if (codec != videoCodec_) pictureDecoder_.Close();
      videoCodec_ = codec;
    } else {
      video_->Reset();
    }
    if (h265) {
      for (const char* name : {"sprop-vps", "sprop-sps", "sprop-pps"}) {
        AddSprop(*video_, FmtpValue(video.fmtp, name));
      }
    } else {
      AddSprop(*video_, FmtpValue(video.fmtp, "sprop-parameter-sets"));
    }
    videoClock_ = video.clockRate != 0 ? video.clockRate : 90000;
    sdpFpsMilli_ = video.fpsMilli;
  } else {
    video_.reset();
  }
  const MediaPlan& audio = live_->audio;
  aac_.reset();
  audioCodec_ = 0;
  if (audio.present) {
    audioRate_ = audio.clockRate != 0 ? audio.clockRate : 8000;
    audioChannels_ = audio.channels;
    if (audio.encoding == "PCMU") {
      audioCodec_ = ipcamx::kAudioMuLaw;
    } else if (audio.encoding == "PCMA") {
      audioCodec_ = ipcamx::kAudioALaw;
    } else {
      // Any encoding other than PCMU and PCMA is handled as AAC.
      audioCodec_ = ipcamx::kAudioAac;
      auto width = [&](const char* name) {
        return static_cast<unsigned>(std::atoi(FmtpValue(audio.fmtp, name).c_str()));
      };
      // The config is part of the caps the decoder was opened with, so a different one closes it
      // and DeliverAudio opens another with the new value.
      if (aacConfig_ != FmtpValue(audio.fmtp, "config")) audioDecoder_.Close();
      aacConfig_ = FmtpValue(audio.fmtp, "config");
      aac_ = std::make_unique<AacDepacketizer>(
          width("sizelength"), width("indexlength"), width("indexdeltalength"),
          [this](const uint8_t* data, size_t length, uint32_t) { DeliverAudio(data, length); });
    }
  }
  // The new connection may join in the middle of a group of pictures, whose frames refer to ones
  // never received.
  pictureNeedsKey_ = true;
  inbox_.resize(kInbox);
  inboxUsed_ = 0;
  lastDataMs_ = ReceiveLoop::NowMs();
  controlFd_ = live_->controlSocket();
  if (controlFd_ >= 0) loop.Watch(controlFd_, this);
  for (const MediaPlan* plan : {&live_->video, &live_->audio}) {
    if (plan->rtpSocket >= 0) loop.Watch(plan->rtpSocket, this);
    if (plan->rtcpSocket >= 0) loop.Watch(plan->rtcpSocket, this);
  }
  // Half the session time-out, but at least a second: 60 s gives a keep-alive every 30000 ms,
  // while 1 s would give 500 and is raised to 1000.
  const unsigned keepAliveMs = std::max(1000u, live_->sessionTimeoutSeconds() * 1000u / 2);
  keepAlive_ = loop.AddTimer(keepAliveMs, [this] { OnKeepAlive(); });
  loop.CancelTimer(watchdog_);
  // One millisecond past the time-out, because OnWatchdog compares with a strict greater-than: at
  // exactly 10000 ms of silence the stream still counts as alive.
  watchdog_ = loop.AddTimer(settings_.receiveTimeoutMs + 1, [this] { OnWatchdog(); });
}

// Without a live connection this only cancels the keep-alive, so Broken can call it after a failed
// attempt too. The sockets are unwatched while live_ still holds their numbers, before it is
// released.
void StreamReceiver::Disconnect() {
  ReceiveLoop& loop = ReceiveLoop::Instance();
  loop.CancelTimer(keepAlive_);
  if (!live_) return;
  if (controlFd_ >= 0) loop.Unwatch(controlFd_);
  controlFd_ = -1;
  for (const MediaPlan* plan : {&live_->video, &live_->audio}) {
    if (plan->rtpSocket >= 0) loop.Unwatch(plan->rtpSocket);
    if (plan->rtcpSocket >= 0) loop.Unwatch(plan->rtcpSocket);
  }
  live_->SendOnly(GST_RTSP_TEARDOWN, kTeardownSendMs);  // best effort: the peer may be gone
  live_.reset();
  inboxUsed_ = 0;
}

void StreamReceiver::Broken(bool transportSuspect) {
  if (ended_) return;
  ReceiveLoop& loop = ReceiveLoop::Instance();
  Disconnect();
  // A frame in this attempt shows that the address and transport work, so the waiting time starts
  // again from the shortest and the break is reported as a new one. Otherwise repeated failures
  // stay silent after the first report.
  if (gotFrame_) {
    backoffMs_ = kFirstRetryMs;
    reported_ = false;
  } else if (transportSuspect && !settings_.tcpOnly && !settings_.udpOnly) {
    tcp_ = !tcp_;  // TCP-interleaved refused or silent: try UDP, then TCP again
  }
  if (!reported_) {
    reported_ = true;
    ReportBroken();
    if (ended_) return;  // stopped from inside the report
  }
  loop.CancelTimer(retry_);
  retry_ = loop.AddTimer(backoffMs_, [this] {
    retry_ = 0;
    if (!ended_) Connect();
  });
  // Doubled after the timer was set, so the waits run 250, 500, 1000, 2000, 4000 and then 5000 ms,
  // where they stay until a frame arrives.
  backoffMs_ = std::min(backoffMs_ * 2, kLastRetryMs);
}

void StreamReceiver::ReportBroken() {
  const ArrivalTime now = Now();
  cbInfo status{};
  status.ulType = cbInfo::kTypeReceiveError;
  status.stTime = now.local;
  CallOut(gate_, [&] { callback_->OnStatus(&status, 0); });
}

void StreamReceiver::OnWatchdog() {
  // Due when the time-out would run out since the last packet: one wake-up
  // a time-out while packets flow, not one every few packets.
  const uint64_t now = ReceiveLoop::NowMs();
  // Broken clears live_, so the code below then waits a whole time-out instead of counting from
  // the last packet.
  if (live_ && now - lastDataMs_ > settings_.receiveTimeoutMs) Broken(true);
  uint64_t next = settings_.receiveTimeoutMs;
  // With a time-out of 10000, a last packet at 4000 and now at 10000, next is 14001 - 10000 =
  // 4001, which lands just past the limit. The min keeps the unsigned subtraction from wrapping
  // when now is already beyond it.
  if (live_)
    next = lastDataMs_ + settings_.receiveTimeoutMs + 1 -
           std::min(now, lastDataMs_ + settings_.receiveTimeoutMs);
  watchdog_ = ReceiveLoop::Instance().AddTimer(
      static_cast<unsigned>(std::max<uint64_t>(next, kMinWatchdogMs)), [this] { OnWatchdog(); });
}

void StreamReceiver::OnKeepAlive() {
  // The timer has fired, so its id is forgotten before anything else can try to cancel it. It is
  // armed again below only while the stream is live.
  keepAlive_ = 0;
  if (!live_) return;
  live_->SendOnly(live_->getParameterKeepAlive() ? GST_RTSP_GET_PARAMETER : GST_RTSP_OPTIONS, 1000);
  const unsigned keepAliveMs = std::max(1000u, live_->sessionTimeoutSeconds() * 1000u / 2);
  keepAlive_ = ReceiveLoop::Instance().AddTimer(keepAliveMs, [this] { OnKeepAlive(); });
}

void StreamReceiver::OnReadable(int fd) {
  if (!live_) return;
  if (fd == controlFd_) {
    // The control socket is watched with UDP transport as well, so a closed RTSP connection breaks
    // the stream there too.
    if (!ReadInterleaved(fd)) Broken(true);
    return;
  }
  ReadDatagrams(fd, fd == live_->video.rtpSocket);
}

// Returns false when the connection is finished or its data cannot be parsed, and true when the
// caller should just wait for more.
bool StreamReceiver::ReadInterleaved(int fd) {
  // A few reads a wake-up, so that one busy stream does not starve the others.
  for (int reads = 0; reads < 4; ++reads) {
    if (inboxUsed_ == inbox_.size()) return false;  // nothing in it could be parsed
    const ssize_t n =
        recv(fd, inbox_.data() + inboxUsed_, inbox_.size() - inboxUsed_, MSG_DONTWAIT);
    if (n == 0) return false;
    // Nothing to read or an interrupted call is normal on a non-blocking read; any other error
    // ends the connection.
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    inboxUsed_ += static_cast<size_t>(n);
    size_t at = 0;
    while (at < inboxUsed_ && live_) {
      const uint8_t* p = inbox_.data() + at;
      const size_t available = inboxUsed_ - at;
      // An interleaved frame is '$', a channel byte, a big-endian 16-bit length and the packet.
      // Length bytes 05 DC mean 1500, so 1504 bytes must be present; a partial frame stays in the
      // inbox for the next read.
      if (p[0] == '$') {
        if (available < 4) break;
        const size_t length = Be16(p + 2);
        if (available < 4 + length) break;
        const int channel = p[1];
        if (channel == live_->video.rtpChannel) {
          OnRtp(true, p + 4, length);
        } else if (channel == live_->audio.rtpChannel) {
          OnRtp(false, p + 4, length);
        }
        at += 4 + length;
      } else if (p[0] == 'R' || (p[0] >= 'A' && p[0] <= 'Z')) {
        // An answer to a keep-alive, or a request of the server: not ours to act on.
        const size_t length = ControlMessageLength(p, available);
        if (length == 0) {
          if (available > kMaxControlMessage) return false;
          break;
        }
        at += length;
      } else {
        ++at;  // not a frame boundary: resynchronise on the next one
      }
    }
    if (!live_) return true;
    if (at > 0) {
      // The unparsed tail moves to the front only after the parsing loop, since OnRtp works on
      // pointers into the inbox.
      std::memmove(inbox_.data(), inbox_.data() + at, inboxUsed_ - at);
      inboxUsed_ -= at;
    }
    // A short read suggests the socket is empty, which saves a further recv that would only return
    // EAGAIN.
    if (static_cast<size_t>(n) < 16 * 1024) return true;  // drained for now
  }
  return true;
}

void StreamReceiver::ReadDatagrams(int fd, bool video) {
  const bool rtp = fd == live_->video.rtpSocket || fd == live_->audio.rtpSocket;
  if (inbox_.size() < 65536) inbox_.resize(kInbox);
  for (int reads = 0; reads < 64 && live_; ++reads) {
    // 65536 bytes exceed the largest UDP payload, so no datagram is cut off. A read error just
    // ends the loop; lasting silence is left to the watchdog.
    const ssize_t n = recv(fd, inbox_.data(), 65536, MSG_DONTWAIT);
    if (n <= 0) return;
    if (rtp) OnRtp(video, inbox_.data(), static_cast<size_t>(n));  // RTCP is read and dropped
  }
}

void StreamReceiver::OnRtp(bool video, const uint8_t* data, size_t length) {
  // Any RTP packet, audio included, holds off the watchdog, even one the header check below
  // rejects. RTCP never gets here and does not count.
  lastDataMs_ = ReceiveLoop::NowMs();
  // Wraps the packet without copying it or taking ownership, so the buffer must be released before
  // the inbox is reused, as it is on both ways out.
  GstBuffer* buffer = gst_buffer_new_wrapped_full(
      GST_MEMORY_FLAG_READONLY, const_cast<uint8_t*>(data), length, 0, length, nullptr, nullptr);
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) {
    gst_buffer_unref(buffer);
    return;
  }
  RtpPacketView packet;
  packet.sequence = gst_rtp_buffer_get_seq(&rtp);
  packet.timestamp = gst_rtp_buffer_get_timestamp(&rtp);
  packet.marker = gst_rtp_buffer_get_marker(&rtp) != FALSE;
  packet.payload = static_cast<const uint8_t*>(gst_rtp_buffer_get_payload(&rtp));
  packet.length = gst_rtp_buffer_get_payload_len(&rtp);
  if (video) {
    guint16 bits = 0;
    gpointer bytes = nullptr;
    guint words = 0;
    if (extensions_ && gst_rtp_buffer_get_extension_data(&rtp, &bits, &bytes, &words) &&
        bytes != nullptr && words > 0) {
      // Sent before the packet is pushed, so the application has the extension before any frame
      // this packet completes.
      DeliverExtension(bytes, words, bits, packet.timestamp);
    }
    if (video_) video_->Push(packet);
  } else if (aac_) {
    aac_->Push(packet);
  } else if (audioCodec_ != 0) {
    // G.711 has no framing of its own inside RTP: the payload is the samples.
    DeliverAudio(packet.payload, packet.length);
  }
  gst_rtp_buffer_unmap(&rtp);
  gst_buffer_unref(buffer);
}

void StreamReceiver::DeliverExtension(const void* bytes, unsigned words, uint16_t bits,
                                      uint32_t timestamp) {
  const ArrivalTime now = Now();
  ExtendDataRecord record{};
  record.data_type = ipcamx::kExtendTypeVaRtp;
  record.data = static_cast<const uint8_t*>(bytes);
  // The extension length is counted in 32-bit words, so 3 words are 12 bytes. The data still lies
  // in the received packet and is valid only during the callback.
  record.length = words * 4u;
  record.profile = bits;
  record.rtp_timestamp = timestamp;
  record.seconds = static_cast<int32_t>(now.unixMicros / 1000000);
  record.microseconds = static_cast<int32_t>(now.unixMicros % 1000000);
  CallOut(gate_, [&] { callback_->OnExtendData(ipcamx::kExtendKindCurrent, &record, 0); });
}

void StreamReceiver::DeliverFrame(const AccessUnit& unit) {
  const std::vector<uint8_t>& sps = video_->sequenceParameterSet();
  // The set is parsed only when its bytes change, not for every frame that repeats it.
  if (!sps.empty() && sps != shapeSps_) {
    shapeSps_ = sps;
    ReadSequenceParameterSet(sps.data(), sps.size(), video_->h265(), shape_);
  }
  const ArrivalTime now = Now();
  if (!haveFirstTick_) {
    haveFirstTick_ = true;
    firstTick_ = now.tick;
  }
  if (frameAttempt_ != attempt_) {
    frameAttempt_ = attempt_;
    haveFirstTimestamp_ = false;
  }
  // Each connection may start its RTP timestamps anywhere. The first frame becomes tick 0, and its
  // arrival time relative to the very first frame becomes the offset, so presentation time runs on
  // across reconnections.
  if (!haveFirstTimestamp_) {
    haveFirstTimestamp_ = true;
    lastTimestamp_ = unit.timestamp;
    streamTicks_ = 0;
    attemptOffsetMs_ = now.tick - firstTick_;
  }
  // The signed 32-bit difference survives the timestamp's wrap: from 4294967000 to 2704 is +3000.
  // It also allows small steps back.
  streamTicks_ += static_cast<int32_t>(unit.timestamp - lastTimestamp_);
  lastTimestamp_ = unit.timestamp;
  // With a clock of 90000, 180000 ticks are 2000 ms; an offset of 12000 makes that 14000. A frame
  // stamped before the attempt's first one is held at tick 0 rather than going negative.
  const uint64_t ptsMs =
      attemptOffsetMs_ +
      static_cast<uint64_t>(std::max<int64_t>(streamTicks_, 0)) * 1000u / videoClock_;

  VideoFrameRecord record{};
  record.codec = videoCodec_;
  record.width = shape_.width;
  record.height = shape_.height;
  record.fps_milli = shape_.fpsMilli != 0 ? shape_.fpsMilli : sdpFpsMilli_;
  record.sequence = sequence_++;
  record.rtp_timestamp = unit.timestamp;
  record.pts_ms_low = static_cast<uint32_t>(ptsMs);
  record.pts_ms_high = static_cast<uint32_t>(ptsMs >> 32);
  record.key_frame = unit.key ? 1u : 0u;
  record.time = now.local;
  record.tick = now.tick;
  record.data = unit.data;
  record.length = static_cast<uint32_t>(unit.length);
  gotFrame_ = true;
  // Read once, so that a change made inside the callback cannot send a frame to the decoder whose
  // arrival was not stored.
  const bool pictures = pictures_;
  if (pictures) {
    std::lock_guard<std::mutex> lock(arrivalMutex_);
    arrivals_[record.sequence % kArrivals] = {record.sequence, now.local, now.tick};
  }
  CallOut(gate_, [&] { callback_->OnVideoFrame(&record, 0); });
  // Decoded after its frame went out: a picture never comes before the frame
  // it was decoded from.
  if (pictures) FeedPictureDecoder(unit, record.sequence);
}

void StreamReceiver::FeedPictureDecoder(const AccessUnit& unit, uint32_t sequence) {
  if (pictureNeedsKey_ && !unit.key) return;
  if (!pictureDecoder_.open()) {
    const bool h265 = videoCodec_ == ipcamx::kCodecH265;
    const bool opened =
        pictureDecoder_.Open(h265 ? "video/x-h265,stream-format=byte-stream,alignment=au"
                                  : "video/x-h264,stream-format=byte-stream,alignment=au",
                             h265 ? std::initializer_list<const char*>{"avdec_h265", "libde265dec"}
                                  : std::initializer_list<const char*>{"avdec_h264", "openh264dec"},
                             // Decoders give I420 as it is (the converter passes it through);
                             // BGRX rows are made here, far cheaper than a general converter.
                             "videoconvert", "video/x-raw,format=I420",
                             [this](GstSample* sample) { DeliverPicture(sample); });
    if (!opened) return;  // frames still flow; pictures do not
  }
  // The sequence, in milliseconds, finds the frame again when its picture comes.
  // A unit the decoder could not take leaves a gap: the units after it would
  // decode to grey garbage, so pictures wait for the next key frame again.
  pictureNeedsKey_ =
      !pictureDecoder_.Push(unit.data, unit.length, uint64_t{sequence} * GST_MSECOND);
}

void StreamReceiver::DeliverPicture(GstSample* sample) {
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstCaps* caps = gst_sample_get_caps(sample);
  GstVideoInfo info;
  if (buffer == nullptr || caps == nullptr || !gst_video_info_from_caps(&info, caps)) return;
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return;
  const ArrivalTime now = Now();
  PictureRecord record{};
  record.time = now.local;
  record.tick = now.tick;
  // FeedPictureDecoder stamped the unit with its sequence as milliseconds, so a time stamp of 130
  // ms means frame 130, stored in slot 130 % 64 = 2.
  if (GST_BUFFER_PTS_IS_VALID(buffer)) {
    // The time of the frame it was decoded from; a picture of a frame no
    // longer remembered keeps its own.
    const uint64_t sequence = GST_BUFFER_PTS(buffer) / GST_MSECOND;
    std::lock_guard<std::mutex> lock(arrivalMutex_);
    const FrameArrival& a = arrivals_[sequence % kArrivals];
    // Frames 2 and 66 share a slot, so the stored sequence must match before its time is used.
    if (a.sequence == sequence) {
      record.time = a.time;
      record.tick = a.tick;
    }
  }
  const uint32_t width = static_cast<uint32_t>(GST_VIDEO_FRAME_WIDTH(&frame));
  const uint32_t height = static_cast<uint32_t>(GST_VIDEO_FRAME_HEIGHT(&frame));
  const size_t stride = size_t{width} * 4;
  // Aligned, so that the rows are written around the cache.
  bgrx_.resize(stride * height + kPictureAlign);
  void* aligned = bgrx_.data();
  size_t space = bgrx_.size();
  std::align(kPictureAlign, stride * height, aligned, space);
  uint8_t* const bgrx = static_cast<uint8_t*>(aligned);
  const I420Picture in{static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                       static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 1)),
                       static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 2)),
                       static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0)),
                       static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 1)),
                       static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 2)),
                       width,
                       height};
  const GstVideoColorimetry& colour = GST_VIDEO_INFO_COLORIMETRY(&info);
  // Only BT.709 and full range are told apart; any other matrix or range value passes false.
  I420ToBgrx(in,
             MatrixFor(colour.matrix == GST_VIDEO_COLOR_MATRIX_BT709,
                       colour.range == GST_VIDEO_COLOR_RANGE_0_255),
             bgrx, stride);
  // The pixels are now in bgrx_, so the decoder's frame is not kept mapped while the application
  // runs.
  gst_video_frame_unmap(&frame);
  record.pixel_format = ipcamx::kPixelFormatBGRX;
  record.width = width;
  record.height = height;
  record.stride = static_cast<uint32_t>(stride);
  record.length = record.stride * record.height;
  record.data = bgrx;
  CallOut(gate_, [&] { callback_->OnPicture(&record, 0); });
}

void StreamReceiver::DeliverAudio(const uint8_t* data, size_t length) {
  if (data == nullptr || length == 0) return;
  AudioRecord record{};
  record.codec = audioCodec_;
  record.sample_rate = audioRate_;
  record.channels = audioChannels_;
  record.bits_per_sample = 16;
  record.tick = TickNow();
  if (audioDecoded_) {
    if (audioCodec_ == ipcamx::kAudioAac) {
      if (!audioDecoder_.open()) {
        std::string caps = "audio/mpeg,mpegversion=4,stream-format=raw";
        // Raw AAC carries no header describing itself, so the decoder gets the configuration from
        // the description through codec_data.
        if (!aacConfig_.empty()) caps += ",codec_data=(buffer)" + aacConfig_;
        audioDecoder_.Open(caps.c_str(), {"avdec_aac", "faad"}, "audioconvert",
                           "audio/x-raw,format=S16LE,layout=interleaved",
                           [this](GstSample* sample) { DeliverDecodedAudio(sample); });
      }
      // Pushed without a time stamp; DeliverDecodedAudio sets the tick when the PCM comes out, and
      // makes the callback in place of this method.
      audioDecoder_.Push(data, length, GST_CLOCK_TIME_NONE);
      return;
    }
    // Each G.711 byte becomes one 16-bit sample, so 160 bytes give 160 samples and a record of 320
    // bytes.
    pcm_.resize(length);
    DecodeG711(audioCodec_ == ipcamx::kAudioALaw, data, length, pcm_.data());
    record.codec = ipcamx::kAudioPcmS16LE;
    record.data = reinterpret_cast<const uint8_t*>(pcm_.data());
    record.length = static_cast<uint32_t>(length * 2);
  } else {
    record.data = data;
    record.length = static_cast<uint32_t>(length);
  }
  CallOut(gate_, [&] { callback_->OnAudio(&record, 0); });
}

void StreamReceiver::DeliverDecodedAudio(GstSample* sample) {
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstCaps* caps = gst_sample_get_caps(sample);
  GstAudioInfo info;
  if (buffer == nullptr || caps == nullptr || !gst_audio_info_from_caps(&info, caps)) return;
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
  AudioRecord record{};
  record.codec = ipcamx::kAudioPcmS16LE;
  // Rate and channels come from the decoder's output, which can differ from what the stream
  // description announced for AAC.
  record.sample_rate = static_cast<uint32_t>(GST_AUDIO_INFO_RATE(&info));
  record.channels = static_cast<uint32_t>(GST_AUDIO_INFO_CHANNELS(&info));
  record.bits_per_sample = 16;
  record.data = map.data;
  record.length = static_cast<uint32_t>(map.size);
  record.tick = TickNow();
  CallOut(gate_, [&] { callback_->OnAudio(&record, 0); });
  // Unmapped only after the callback, because the record points straight into the mapped buffer.
  gst_buffer_unmap(buffer, &map);
}

}  // namespace norrtsp
