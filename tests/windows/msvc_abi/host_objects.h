// The host's side of the contract in the Windows vendor compiler's ABI: the
// two callback objects a host hands the plug-in, and the plug-in's exports.
#pragma once

#include "ipcamx/ipcamx.h"
#include "win32_min.h"

// Records what a plug-in reports to its host and gives a test the means to load that plug-in and
// fill in its connection parameters. The two callback classes store results in plain fields or
// count them atomically, then set an event, so a test thread waits on the event first and reads
// the fields afterwards. LoadPlugin fills a Plugin with the exports that take such objects, and
// FillConnInfo prepares the parameter record. The callback objects own their event handles, so
// they must outlive any call the plug-in can still make.
template <class T>
T Increment(T* counter) {
  // Yields the value after the addition, so exactly one caller sees 1; OnVideoFrame relies on this
  // to pick out the first good frame.
  return __atomic_add_fetch(counter, 1, __ATOMIC_SEQ_CST);
}
template <class T>
T Load(const T* value) {
  return __atomic_load_n(value, __ATOMIC_SEQ_CST);
}

// The outcome of one connect, kept by the callback the plug-in calls.
class HostConnCallback final : public IIPCamXConnCallback {
 public:
  // Manual reset and initially unset: once the result has arrived, every later Wait succeeds at
  // once, as nothing here resets the event.
  HostConnCallback() : done_(CreateEventW(nullptr, 1, 0, nullptr)) {}
  ~HostConnCallback() { CloseHandle(done_); }

  // The event is set last, so a thread released by Wait finds all the fields written. The object
  // pointer is stored as given and is not released here.
  int32_t OnConnectResult(int32_t result, int32_t reserved, IIPCamXObject* object,
                          DeviceCapability* capability) override {
    result_ = result;
    reserved_ = reserved;
    object_ = object;
    // A copy keeps the capability readable after the call returns. With a null pointer capability_
    // is left as it was, so check hadCapability_ before reading it.
    if (capability != nullptr) CopyBytes(&capability_, capability, sizeof(capability_));
    hadCapability_ = capability != nullptr;
    Increment(&calls_);
    SetEvent(done_);
    return 0;
  }

  bool Wait(unsigned long ms) { return WaitForSingleObject(done_, ms) == win32::kWaitObject0; }

  int32_t result_ = -1;
  int32_t reserved_ = -1;
  IIPCamXObject* object_ = nullptr;
  bool hadCapability_ = false;
  DeviceCapability capability_;
  int32_t calls_ = 0;

 private:
  void* done_;
};

// Counts what arrives at each position; the status records are checked as
// they come, since they are valid only during the call.
class HostCallbackCtrl final : public IIPCamXCallbackCtrl {
 public:
  HostCallbackCtrl()
      : frame_(CreateEventW(nullptr, 1, 0, nullptr)),
        motion_(CreateEventW(nullptr, 1, 0, nullptr)),
        picture_(CreateEventW(nullptr, 1, 0, nullptr)) {}
  ~HostCallbackCtrl() {
    CloseHandle(frame_);
    CloseHandle(motion_);
    CloseHandle(picture_);
  }

  int32_t Reserved0(void*, intptr_t) override { return Note(0); }
  int32_t Reserved1(void*, intptr_t) override { return Note(1); }
  int32_t OnVideoFrame(void* frame, intptr_t) override {
    const VideoFrameRecord* record = static_cast<const VideoFrameRecord*>(frame);
    if (record == nullptr || record->codec != ipcamx::kCodecH264 || record->width != 320 ||
        record->stream_index != 0 || record->camera_index != 0 || record->mac_present != 1 ||
        record->mac == nullptr || record->data == nullptr || record->length != 64) {
      Increment(&badFrames_);
    } else if (Increment(&frames_) == 1) {
      // Decided once, by the first frame that passes the check: if sequence 0 were rejected and
      // sequence 1 accepted, this would stay 0.
      firstKey_ = record->key_frame != 0 && record->sequence == 0 ? 1 : 0;
    }
    // Counted before the event is set, so after WaitFrame succeeds Count(2) is at least 1.
    // Rejected frames count and signal too, unless null; badFrames_ tells them apart.
    const int32_t result = Note(2);
    if (frame != nullptr) SetEvent(frame_);
    return result;
  }
  int32_t OnPicture(void* picture, intptr_t) override {
    const PictureRecord* record = static_cast<const PictureRecord*>(picture);
    if (record == nullptr || record->width != 4 || record->length != 64 ||
        record->camera_index != 0 || record->data == nullptr) {
      Increment(&badPictures_);
    }
    const int32_t result = Note(3);
    if (picture != nullptr) SetEvent(picture_);
    return result;
  }
  int32_t Reserved4(void*, intptr_t) override { return Note(4); }
  int32_t OnAudio(void*, intptr_t) override { return Note(5); }
  int32_t Reserved6(void*, intptr_t) override { return Note(6); }
  int32_t Reserved7(void*, intptr_t) override { return Note(7); }
  int32_t OnStatus(cbInfo* status, intptr_t) override {
    // Bit 0x8000 must be set in every status type, and the camera number must lie in 0 to 255;
    // only motion on camera 0 wakes WaitMotion.
    if (status == nullptr || status->iCamNum < 0 || status->iCamNum > 255 ||
        (status->ulType & 0x8000) == 0) {
      Increment(&badStatus_);
    } else if (status->ulType == cbInfo::kTypeMotion && status->iCamNum == 0) {
      SetEvent(motion_);
    }
    return Note(8);
  }
  int32_t OnExtendData(int32_t, void*, intptr_t) override { return Note(9); }

  int32_t Count(int position) const { return Load(&counts_[position]); }
  bool WaitFrame(unsigned long ms) {
    return WaitForSingleObject(frame_, ms) == win32::kWaitObject0;
  }
  bool WaitPicture(unsigned long ms) {
    return WaitForSingleObject(picture_, ms) == win32::kWaitObject0;
  }
  bool WaitMotion(unsigned long ms) {
    return WaitForSingleObject(motion_, ms) == win32::kWaitObject0;
  }

  int32_t badStatus_ = 0;
  int32_t badFrames_ = 0;
  int32_t badPictures_ = 0;
  int32_t frames_ = 0;
  int32_t firstKey_ = 0;

 private:
  // The position is the callback's place in the declaration order above, 0 to 9, and indexes
  // counts_ unchecked. The 0 returned becomes the callback's own result.
  int32_t Note(int position) {
    Increment(&counts_[position]);
    return 0;
  }

  int32_t counts_[10] = {};
  void* frame_;
  void* motion_;
  void* picture_;
};

struct Plugin {
  void* module = nullptr;
  IPCamXConnectFn connect = nullptr;
  IPCamXDisconnectFn disconnect = nullptr;
  IPCamXSetInfoFn setInfo = nullptr;
  ONVIFSetInfoFn onvifSetInfo = nullptr;
};

// True means only that the module was loaded. An export that is not found leaves its pointer null,
// so test a pointer before calling through it.
inline bool LoadPlugin(const wchar_t* path, Plugin& plugin) {
  // As hosts load a plug-in that imports libraries lying beside it: the
  // plug-in's own folder is searched for them (LOAD_WITH_ALTERED_SEARCH_PATH).
  constexpr unsigned long kAlteredSearchPath = 0x00000008;
  // The path should be absolute, since Windows leaves this flag's behaviour undefined for a
  // relative one.
  plugin.module = LoadLibraryExW(path, nullptr, kAlteredSearchPath);
  if (plugin.module == nullptr) return false;
  plugin.connect =
      reinterpret_cast<IPCamXConnectFn>(GetProcAddress(plugin.module, "IPCamXConnect"));
  plugin.disconnect =
      reinterpret_cast<IPCamXDisconnectFn>(GetProcAddress(plugin.module, "IPCamXDisconnect"));
  plugin.setInfo =
      reinterpret_cast<IPCamXSetInfoFn>(GetProcAddress(plugin.module, "IPCamXSetInfo"));
  plugin.onvifSetInfo =
      reinterpret_cast<ONVIFSetInfoFn>(GetProcAddress(plugin.module, "ONVIFSetInfo"));
  return true;
}

// Cuts text to size - 1 characters and zeroes the rest, so the field is always terminated: "admin"
// in a field of 4 becomes "adm".
inline void FillField(char* field, size_t size, const char* text) {
  FillBytes(field, 0, size);
  for (size_t i = 0; i + 1 < size && text[i] != '\0'; ++i) field[i] = text[i];
}

// The connection parameters of the simulator's default account.
inline void FillConnInfo(IPCamXConnInfo& info, uint32_t port, uint32_t mode, const char* token) {
  FillBytes(&info, 0, sizeof(info));
  FillField(info.szIP, sizeof(info.szIP), "127.0.0.1");
  info.wCmdPort = port;
  info.wDataPort = port;
  FillField(info.szUserName, sizeof(info.szUserName), "admin");
  FillField(info.szPassword, sizeof(info.szPassword), "admin");
  info.ulHttpTimeOut = 15000;
  info.ulConnectTimeOut = 30;
  info.ulConnectMode = mode;
  // Only the pointer is stored, so the token must live as long as info is in use.
  info.pProfileToken = token;
}

// Stops at the first non-digit and reports that place through end: "320x240" gives 320 with end at
// the x. Without a leading digit it returns 0 and end equals text. Values past 32 bits wrap.
inline uint32_t ParseNumber(const wchar_t* text, const wchar_t** end = nullptr) {
  uint32_t value = 0;
  for (; *text >= L'0' && *text <= L'9'; ++text) value = value * 10 + (*text - L'0');
  if (end != nullptr) *end = text;
  return value;
}
