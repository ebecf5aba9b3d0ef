// A stand-in RTSP client library built as the maker's would be, for the
// Windows vendor compiler's ABI: the plug-in calls its IRtspClient through
// that compiler's table, and it calls the plug-in's media callback object
// through the same. No network: after Start it delivers a scripted H.264
// stream (a key frame every 25 frames, one frame each 40 ms, and after
// PictureOn a small picture with each frame) from a thread of its own until
// Stop. StandinReport lets a test host see the calls.
#include "ipcamx/media_records.h"
#include "ipcamx/rtsp_client.h"
#include "rtsp_standin_report.h"
#include "win32_min.h"

namespace {

constexpr uint32_t kGop = 25;
constexpr unsigned long kIntervalMs = 40;
constexpr unsigned long kStopBoundMs = 10000;
constexpr size_t kThreadStack = 256 * 1024;

StandinReport g_report;

template <class T>
void Add(T* counter) {
  __atomic_add_fetch(counter, 1, __ATOMIC_SEQ_CST);
}

void CopyText(char* field, size_t size, const char* text) {
  FillBytes(field, 0, size);
  for (size_t i = 0; text != nullptr && i + 1 < size && text[i] != '\0'; ++i) field[i] = text[i];
}

class StandinClient final : public IRtspClient {
 public:
  StandinClient() : stop_(CreateEventW(nullptr, 1, 0, nullptr)) { Add(&g_report.creates); }
  ~StandinClient() {
    Halt();
    CloseHandle(stop_);
  }

  void Reserved0() override { Add(&g_report.placeholderCalls); }

  bool Start(const char* url, const char* user, const char* password, int32_t one,
             int32_t streamParameter, int32_t zero, CIPCamXObjectCallback* callback,
             int32_t ten) override {
    Add(&g_report.starts);
    CopyText(g_report.url, sizeof(g_report.url), url);
    CopyText(g_report.user, sizeof(g_report.user), user);
    g_report.passwordMatches = password != nullptr && SameText(password, "admin") ? 1 : 0;
    g_report.one = one;
    g_report.streamParameter = streamParameter;
    g_report.zero = zero;
    g_report.ten = ten;
    g_report.callbackGiven = callback != nullptr ? 1 : 0;
    if (callback == nullptr || thread_ != nullptr) return false;
    callback_ = callback;
    ResetEvent(stop_);
    thread_ = CreateThread(nullptr, kThreadStack, &StandinClient::Run, this,
                           win32::kStackSizeIsReservation, nullptr);
    return thread_ != nullptr;
  }

  void PictureOn() override {
    Add(&g_report.pictureOns);
    __atomic_store_n(&pictures_, 1, __ATOMIC_SEQ_CST);
  }
  void Stop() override {
    Add(&g_report.stops);
    Halt();
  }
  void SetFlag(int32_t) override { Add(&g_report.flags); }
  void SetOption(int32_t option, void* value) override {
    Add(&g_report.options);
    if (option == ipcamx::kRtspOptionCallback && value != nullptr) g_report.callbackOption = 1;
    if (option == ipcamx::kRtspOptionStreamParam && value != nullptr) {
      CopyBytes(&g_report.streamOption, value, sizeof(g_report.streamOption));
    }
  }

 private:
  // Returns once no callback of this client can follow.
  void Halt() {
    if (thread_ == nullptr) return;
    SetEvent(stop_);
    if (WaitForSingleObject(thread_, kStopBoundMs) != win32::kWaitObject0) {
      Add(&g_report.stopTimeouts);
    }
    CloseHandle(thread_);
    thread_ = nullptr;
  }

  static unsigned long __stdcall Run(void* self) {
    static_cast<StandinClient*>(self)->Deliver();
    return 0;
  }

  void Deliver() {
    uint8_t data[64];
    for (uint32_t seq = 0;; ++seq) {
      if (seq != 0 && WaitForSingleObject(stop_, kIntervalMs) != win32::kWaitTimeout) return;
      const bool key = seq % kGop == 0;
      FillBytes(data, 0, sizeof(data));
      data[3] = 1;  // start code 00 00 00 01
      data[4] = key ? 0x65 : 0x41;
      CopyBytes(data + 5, &seq, sizeof(seq));

      VideoFrameRecord frame;
      FillBytes(&frame, 0, sizeof(frame));
      frame.stream_index = -1;  // the plug-in writes these two
      frame.camera_index = -1;
      frame.codec = ipcamx::kCodecH264;
      frame.width = 320;
      frame.height = 240;
      frame.fps_milli = 1000000 / kIntervalMs;
      frame.sequence = seq;
      frame.key_frame = key ? 1 : 0;
      GetSystemTime(&frame.time);
      frame.tick = GetTickCount();
      frame.data = data;
      frame.length = sizeof(data);
      callback_->OnVideoFrame(&frame, 0);
      Add(&g_report.frames);

      if (__atomic_load_n(&pictures_, __ATOMIC_SEQ_CST) != 0) {
        uint8_t pixels[4 * 4 * 4];
        FillBytes(pixels, static_cast<uint8_t>(seq), sizeof(pixels));
        PictureRecord picture;
        FillBytes(&picture, 0, sizeof(picture));
        picture.stream_index = -1;
        picture.camera_index = -1;
        picture.pixel_format = ipcamx::kPixelFormatBGRX;
        picture.width = 4;
        picture.height = 4;
        picture.stride = 16;
        picture.length = sizeof(pixels);
        picture.time = frame.time;
        picture.tick = frame.tick;
        picture.data = pixels;
        callback_->OnPicture(&picture, 0);
        Add(&g_report.pictures);
      }
    }
  }

  void* stop_;
  void* thread_ = nullptr;
  CIPCamXObjectCallback* callback_ = nullptr;
  int32_t pictures_ = 0;
};

}  // namespace

extern "C" __declspec(dllexport) IRtspClient* CreateGSR() {
  return new StandinClient();
}

extern "C" __declspec(dllexport) void ReleaseGSR(IRtspClient* client) {
  Add(&g_report.releases);
  delete static_cast<StandinClient*>(client);
}

extern "C" __declspec(dllexport) StandinReport* GetStandinReport() {
  return &g_report;
}

extern "C" int __stdcall DllMainEntry(void*, unsigned long, void*) {
  return 1;
}
