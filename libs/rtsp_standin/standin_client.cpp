// A stand-in RTSP client library of the plug-in's contract: no network, a
// scripted stream delivered from a thread of its own. Used where no real
// client is staged and by the plug-in's tests.
//
// Script (environment AURELCAST_STANDIN, comma-separated key=value):
//   gop=N             key frame every N frames (25)
//   interval_ms=M     time between frames (40)
//   frames=K          frames to deliver, 0 without end (0)
//   ext_every=E       extension data (kind 1, type 27) after every E-th frame (0 off)
//   error_at=X        a 0xC000 status after frame X (0 off)
//   audio_every=A     an audio block after every A-th frame (0 off)
//   expect_password=P Start fails unless the password is P
//   start=fail        Start fails
//   frames_in_start=S Start returns only once S frames were delivered (a
//                     stream whose callbacks run before its start returns)
// AURELCAST_STANDIN_LOG names a file that receives one line per call.
// SetOption and SetFlag change nothing here: they are only recorded, with
// the values pointed to (options 10 and 11 as a byte, 8 and 14 as 32 bits).
// Frames carry no real bitstream: a start code, a NAL header byte (IDR for
// key frames) and the frame's sequence number.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipcamx/media_records.h"
#include "ipcamx/rtsp_client.h"
#include "ipcamx/status_record.h"

#if defined(_WIN32)
#define STANDIN_EXPORT extern "C" __declspec(dllexport)
#else
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// Serialises LogLine, because the worker's owner and other callers may log from different threads
// and each call opens the file anew.
std::mutex g_logLock;

// Opens, appends and closes on each call, so a line is handed to the system before the call
// returns and no handle stays open between calls. A file that can't be opened drops the line
// without telling the caller.
void LogLine(const std::string& line) {
  const char* path = std::getenv("AURELCAST_STANDIN_LOG");
  if (path == nullptr || *path == '\0') return;
  std::lock_guard<std::mutex> guard(g_logLock);
  if (FILE* f = std::fopen(path, "ab")) {
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
}

// Splits at commas, then at the first equals sign of each item. For "gop=5,frames=10" the first
// item ends at position 5 and the next search starts at 6. A later duplicate key replaces the
// earlier one, an item without an equals sign is ignored, and no value can contain a comma.
std::map<std::string, std::string> ReadScript() {
  std::map<std::string, std::string> script;
  const char* text = std::getenv("AURELCAST_STANDIN");
  std::string all = text != nullptr ? text : "";
  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = all.find(',', pos);
    if (end == std::string::npos) end = all.size();
    const std::string item = all.substr(pos, end - pos);
    const size_t eq = item.find('=');
    if (eq != std::string::npos) script[item.substr(0, eq)] = item.substr(eq + 1);
    pos = end + 1;
  }
  return script;
}

// The fallback serves only a missing key. A key that is present but not numeric gives 0, because
// strtoul finds no digits.
uint32_t Number(const std::map<std::string, std::string>& script, const char* key,
                uint32_t fallback) {
  const auto it = script.find(key);
  return it == script.end() ? fallback
                            : static_cast<uint32_t>(std::strtoul(it->second.c_str(), nullptr, 10));
}

// Frame times are local wall-clock times, as the records promise.
IPCamXTime WallTime(std::time_t seconds, uint16_t millis) {
  std::tm t{};
#if defined(_WIN32)
  {
    static std::mutex lock;  // localtime shares one record
    std::lock_guard<std::mutex> guard(lock);
    t = *std::localtime(&seconds);
  }
#else
  localtime_r(&seconds, &t);
#endif
  IPCamXTime out{};
  // The tm record counts years from 1900 and months from 0, so tm_year 100 and tm_mon 0 become
  // year 2000, month 1.
  out.wYear = static_cast<uint16_t>(t.tm_year + 1900);
  out.wMonth = static_cast<uint16_t>(t.tm_mon + 1);
  out.wDayOfWeek = static_cast<uint16_t>(t.tm_wday);
  out.wDay = static_cast<uint16_t>(t.tm_mday);
  out.wHour = static_cast<uint16_t>(t.tm_hour);
  out.wMinute = static_cast<uint16_t>(t.tm_min);
  out.wSecond = static_cast<uint16_t>(t.tm_sec);
  out.wMilliseconds = millis;
  return out;
}

// Steady-clock milliseconds cut to 32 bits: not affected by wall-clock changes, but wrapping to 0
// about every 49.7 days, so compare ticks by unsigned difference.
uint32_t Tick() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

class StandinClient final : public IRtspClient {
 public:
  StandinClient() { LogLine("CreateGSR"); }
  // Joins the worker first: destroying a std::thread that is still joinable would terminate the
  // process.
  ~StandinClient() { Halt(); }

  void Reserved0() override {}

  bool Start(const char* url, const char* user, const char* password, int32_t one,
             int32_t streamParameter, int32_t zero, CIPCamXObjectCallback* callback,
             int32_t ten) override {
    LogLine(std::string("Start ") + (url ? url : "") + " " + (user ? user : "") + " " +
            std::to_string(one) + " " + std::to_string(streamParameter) + " " +
            std::to_string(zero) + " " + std::to_string(ten));
    const auto script = ReadScript();
    const auto expected = script.find("expect_password");
    if (expected != script.end() && expected->second != (password ? password : "")) return false;
    const auto start = script.find("start");
    if (start != script.end() && start->second == "fail") return false;
    if (callback == nullptr || worker_.joinable()) return false;
    callback_ = callback;
    gop_ = Number(script, "gop", 25);
    if (gop_ == 0) gop_ = 1;
    intervalMs_ = Number(script, "interval_ms", 40);
    frames_ = Number(script, "frames", 0);
    extEvery_ = Number(script, "ext_every", 0);
    errorAt_ = Number(script, "error_at", 0);
    audioEvery_ = Number(script, "audio_every", 0);
    {
      std::lock_guard<std::mutex> guard(lock_);
      stop_ = false;
      finished_ = false;
    }
    framesInStart_ = Number(script, "frames_in_start", 0);
    delivered_ = 0;
    worker_ = std::thread([this] { Run(); });
    if (framesInStart_ != 0) {
      std::unique_lock<std::mutex> guard(lock_);
      wake_.wait(guard, [this] { return stop_ || delivered_ >= framesInStart_ || finished_; });
    }
    return true;
  }

  // May be called while Run is working, hence the atomic flag. Pictures begin at the next check,
  // and nothing turns them off again, not even Stop.
  void PictureOn() override {
    LogLine("PictureOn");
    pictures_ = true;
  }

  void Stop() override {
    LogLine("Stop");
    Halt();
  }

  void SetFlag(int32_t flag) override { LogLine("SetFlag " + std::to_string(flag)); }

  void SetOption(int32_t option, void* value) override {
    std::string text = "SetOption " + std::to_string(option);
    if (value == nullptr) {
      text.append(" null");
    } else if (option == ipcamx::kRtspOptionEnable || option == ipcamx::kRtspOptionMultiCamera) {
      text.append(" ").append(std::to_string(*static_cast<const uint8_t*>(value)));
    } else if (option == ipcamx::kRtspOptionCallback) {
      text.append(" callback");
    } else {
      int32_t number;
      // Copied bytewise because the caller's pointer carries no promise of alignment for a 32-bit
      // read.
      std::memcpy(&number, value, sizeof(number));
      text.append(" ").append(std::to_string(number));
    }
    LogLine(text);
  }

 private:
  // Sets the flag under lock_ so a worker about to sleep can't miss the wake-up, then joins
  // outside the lock, because Wait needs it to return. Once this returns no further callback
  // comes. Repeated calls, or one without a Start, do nothing more.
  void Halt() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
  }

  // False once Stop was asked for.
  bool Wait(uint32_t ms) {
    std::unique_lock<std::mutex> guard(lock_);
    // The predicate is tested before sleeping, so a stop already requested returns at once, even
    // with ms at 0; spurious wake-ups don't shorten the wait.
    return !wake_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return stop_; });
  }

  void Run() {
    std::vector<uint8_t> data(64);
    std::vector<uint8_t> pixels(16 * 16 * 4);
    for (uint32_t seq = 0; frames_ == 0 || seq < frames_; ++seq) {
      if (seq != 0 && !Wait(intervalMs_)) return;
      const auto now = std::chrono::system_clock::now().time_since_epoch();
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
      const auto seconds = static_cast<std::time_t>(ms / 1000);
      const IPCamXTime time = WallTime(seconds, static_cast<uint16_t>(ms % 1000));
      const uint32_t tick = Tick();
      const bool key = seq % gop_ == 0;

      static const uint8_t kStart[] = {0, 0, 0, 1};
      std::memcpy(data.data(), kStart, sizeof(kStart));
      data[4] = key ? 0x65 : 0x41;
      std::memcpy(data.data() + 5, &seq, sizeof(seq));

      VideoFrameRecord frame;
      std::memset(&frame, 0, sizeof(frame));
      frame.codec = ipcamx::kCodecH264;
      frame.width = 320;
      frame.height = 240;
      frame.fps_milli = intervalMs_ != 0 ? 1000000 / intervalMs_ : 0;
      frame.sequence = seq;
      frame.key_frame = key ? 1 : 0;
      frame.time = time;
      frame.tick = tick;
      frame.data = data.data();
      frame.length = static_cast<uint32_t>(data.size());
      callback_->OnVideoFrame(&frame, 0);

      if (pictures_) {
        std::memset(pixels.data(), static_cast<int>(seq & 0xFF), pixels.size());
        PictureRecord picture;
        std::memset(&picture, 0, sizeof(picture));
        picture.pixel_format = ipcamx::kPixelFormatBGRX;
        picture.width = 16;
        picture.height = 16;
        picture.stride = 16 * 4;
        picture.length = static_cast<uint32_t>(pixels.size());
        picture.time = time;
        picture.tick = tick;
        picture.data = pixels.data();
        callback_->OnPicture(&picture, 0);
      }
      if (audioEvery_ != 0 && (seq + 1) % audioEvery_ == 0) {
        int16_t samples[160] = {};
        AudioRecord audio;
        std::memset(&audio, 0, sizeof(audio));
        audio.codec = ipcamx::kAudioPcmS16LE;
        audio.sample_rate = 8000;
        audio.channels = 1;
        audio.bits_per_sample = 16;
        audio.length = sizeof(samples);
        audio.tick = tick;
        audio.data = reinterpret_cast<const uint8_t*>(samples);
        callback_->OnAudio(&audio, 0);
      }
      if (extEvery_ != 0 && (seq + 1) % extEvery_ == 0) {
        uint8_t bytes[16];
        for (size_t i = 0; i < sizeof(bytes); ++i) bytes[i] = static_cast<uint8_t>(seq + i);
        ExtendDataRecord ext;
        std::memset(&ext, 0, sizeof(ext));
        ext.data_type = ipcamx::kExtendTypeVaRtp;
        ext.data = bytes;
        ext.length = sizeof(bytes);
        ext.seconds = static_cast<int32_t>(seconds);
        ext.microseconds = static_cast<int32_t>(ms % 1000 * 1000);
        callback_->OnExtendData(ipcamx::kExtendKindCurrent, &ext, 0);
      }
      if (errorAt_ != 0 && seq + 1 == errorAt_) {
        cbInfo status;
        std::memset(&status, 0, sizeof(status));
        status.ulType = cbInfo::kTypeReceiveError;
        status.stTime = time;
        callback_->OnStatus(&status, 0);
      }
      {
        std::lock_guard<std::mutex> guard(lock_);
        ++delivered_;
      }
      wake_.notify_all();
    }
    {
      std::lock_guard<std::mutex> guard(lock_);
      finished_ = true;
    }
    wake_.notify_all();
    while (Wait(1000)) {
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  uint32_t delivered_ = 0;  // frames whose callbacks returned (under lock_)
  bool finished_ = false;   // every scripted frame delivered (under lock_)
  uint32_t framesInStart_ = 0;
  std::thread worker_;
  CIPCamXObjectCallback* callback_ = nullptr;
  std::atomic<bool> pictures_{false};
  uint32_t gop_ = 25;
  uint32_t intervalMs_ = 40;
  uint32_t frames_ = 0;
  uint32_t extEvery_ = 0;
  uint32_t errorAt_ = 0;
  uint32_t audioEvery_ = 0;
};

}  // namespace

#if !defined(STANDIN_NULL_CREATE)
STANDIN_EXPORT IRtspClient* CreateGSR() {
  return new StandinClient();
}
#else
// The variant whose creation fails, for exercising a caller's handling of a null client.
STANDIN_EXPORT IRtspClient* CreateGSR() {
  LogLine("CreateGSR null");
  return nullptr;
}
#endif

#if !defined(STANDIN_NO_RELEASE)
// Takes ownership back from the caller. Deleting the client halts and joins its worker first, and
// a null client is only logged. Defining STANDIN_NO_RELEASE leaves this export out.
STANDIN_EXPORT void ReleaseGSR(IRtspClient* client) {
  LogLine("ReleaseGSR");
  delete static_cast<StandinClient*>(client);
}
#endif
