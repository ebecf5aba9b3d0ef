#include "media/ipcam_object_callback.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "core/core_use.h"
#include "ipcamx/media_records.h"
#include "media/sound_handle.h"
#include "media/standard_output.h"
#include "media/utc_breakdown.h"
#include "platform/clock.h"
#include "platform/debug_output.h"

namespace {

// Records come from the library with no alignment promise: fields are
// copied in and out at the offsets of their definitions.
template <typename T>
T Load(const void* record, size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof(value));
  return value;
}

template <typename T>
void Store(void* record, size_t offset, const T& value) {
  std::memcpy(static_cast<uint8_t*>(record) + offset, &value, sizeof(value));
}

void PutU32(uint8_t* at, size_t offset, uint32_t value) {
  std::memcpy(at + offset, &value, sizeof(value));
}

// Overwrites the first eight bytes of the record with two indexes, so it fits only record types
// that begin with two 32-bit index fields.
void Stamp(void* record, int32_t first, int32_t second) {
  Store<int32_t>(record, 0, first);
  Store<int32_t>(record, 4, second);
}

std::string TimeText(const IPCamXTime& t) {
  return platform::Format("%u-%u-%u %u:%u:%u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                          t.wSecond);
}

IPCamXTime ToHostTime(const platform::SystemTime& t) {
  IPCamXTime out;
  // The bytes are copied as a block, so both structures must keep the same field order as well as
  // the same size. The assertion checks only the size.
  static_assert(sizeof(out) == sizeof(t));
  std::memcpy(&out, &t, sizeof(out));
  return out;
}

// One value per thread, null outside the handlers. Code the host runs during a callback can use it
// to find out that it is on a callback thread, and for which object.
thread_local const ipcam_object_callback* t_dispatching = nullptr;

}  // namespace

// Marks the calling thread as inside an operation of the object.
class ipcam_object_callback::DispatchScope {
 public:
  explicit DispatchScope(const ipcam_object_callback* object) : previous_(t_dispatching) {
    t_dispatching = object;
  }
  // Puts back the earlier object instead of null, so a handler entered from inside another leaves
  // the outer one still marked.
  ~DispatchScope() { t_dispatching = previous_; }
  DispatchScope(const DispatchScope&) = delete;
  DispatchScope& operator=(const DispatchScope&) = delete;

 private:
  const ipcam_object_callback* previous_;
  LibraryCallbackScope library_;
};

const ipcam_object_callback* ipcam_object_callback::Dispatching() {
  return t_dispatching;
}

ipcam_object_callback::ipcam_object_callback(int32_t streamIndex, int32_t cameraIndex,
                                             const uint8_t* mac, IIPCamXCallbackCtrl* host)
    : m_nStreamIndex(streamIndex), m_nCameraIndex(cameraIndex), m_pHost(host) {
  // Without a MAC the array keeps its zeros, and video frames then carry an all-zero address.
  if (mac != nullptr) std::memcpy(m_byMac, mac, sizeof(m_byMac));
}

ipcam_object_callback::~ipcam_object_callback() {
  media::FreeSoundHandle(&m_pSoundHandle);
}

// The downcast is unchecked: the pointer must come from an ipcam_object_callback created with new,
// and it is invalid afterwards.
void ipcam_object_callback::Destroy(CIPCamXObjectCallback* callback) {
  delete static_cast<ipcam_object_callback*>(callback);
}

int32_t ipcam_object_callback::OnVideoFrame(void* frame, intptr_t context) {
  if (frame == nullptr || Muted()) return 0;
  DispatchScope scope(this);
  // Only key frames are logged; the other frames skip the log but are stamped and forwarded just
  // the same.
  if (Load<uint32_t>(frame, offsetof(VideoFrameRecord, key_frame)) != 0) {
    const auto time = Load<IPCamXTime>(frame, offsetof(VideoFrameRecord, time));
    const auto tick = Load<uint32_t>(frame, offsetof(VideoFrameRecord, tick));
    media::WriteStandardOutput(platform::Format("[Cod Video] Key frame in - Tick: %u, Time: %s\n",
                                                tick, TimeText(time).c_str()));
  }
  MacRecord mac;
  std::memset(&mac, 0, sizeof(mac));
  std::memcpy(mac.mac, m_byMac, sizeof(mac.mac));
  Store<uint32_t>(frame, offsetof(VideoFrameRecord, mac_present), 1);
  Store<const void*>(frame, offsetof(VideoFrameRecord, mac), &mac);
  Stamp(frame, m_nStreamIndex, m_nCameraIndex);
  // The MAC record lives on this stack frame: the host reads it during the call.
  return m_pHost != nullptr ? m_pHost->OnVideoFrame(frame, context) : 0;
}

int32_t ipcam_object_callback::OnPicture(void* picture, intptr_t context) {
  if (picture == nullptr || Muted()) return 0;
  DispatchScope scope(this);
  const auto time = Load<IPCamXTime>(picture, offsetof(PictureRecord, time));
  const auto tick = Load<uint32_t>(picture, offsetof(PictureRecord, tick));
  media::WriteStandardOutput(
      platform::Format("[BMP] Tick: %u, Time: %s\n", tick, TimeText(time).c_str()));
  Stamp(picture, m_nStreamIndex, m_nCameraIndex);
  // The switch is tested after logging and stamping, so pictures still show up in the log while
  // output is off.
  if (!PictureOutput() || m_pHost == nullptr) return 0;
  return m_pHost->OnPicture(picture, context);
}

int32_t ipcam_object_callback::OnAudio(void* audio, intptr_t context) {
  if (audio == nullptr || AudioForwarding() == 0 || Muted()) return 0;
  DispatchScope scope(this);
  // Audio records carry the camera index in both slots; the stream index isn't passed on here.
  Stamp(audio, m_nCameraIndex, m_nCameraIndex);
  return m_pHost != nullptr ? m_pHost->OnAudio(audio, context) : 0;
}

int32_t ipcam_object_callback::OnStatus(void* status, intptr_t context) {
  if (status == nullptr || Muted()) return 0;
  DispatchScope scope(this);
  // Receive errors are the one status type that reaches the host from here. Other types end with
  // 0.
  if (Load<uint32_t>(status, offsetof(cbInfo, ulType)) != cbInfo::kTypeReceiveError) return 0;
  platform::DebugPrintA(">>KSIPCam<< STA_VIDEO_RECEIVE_ERROR rtsp recv error cam(%d)\n",
                        m_nCameraIndex);
  return m_pHost != nullptr ? m_pHost->OnStatus(static_cast<cbInfo*>(status), context) : 0;
}

int32_t ipcam_object_callback::OnExtendData(int32_t kind, void* data, intptr_t context) {
  if (Muted()) return 0;
  DispatchScope scope(this);
  if (data == nullptr || m_pHost == nullptr) {
    platform::DebugOutputW(">>VARUvuzEzu<< pCallback or pExtendData is NULL\n");
    return 0;
  }
  // The host sees the raw record first, and its answer becomes the return value. The result of the
  // later status call is dropped.
  const int32_t result = m_pHost->OnExtendData(kind, data, context);
  if (kind == ipcamx::kExtendKindCurrent) {
    if (Load<uint32_t>(data, offsetof(ExtendDataRecord, data_type)) == ipcamx::kExtendTypeVaRtp) {
      media::WriteStandardOutput("Tallix VA RTP data\n");
      const auto* bytes = Load<const uint8_t*>(data, offsetof(ExtendDataRecord, data));
      const auto length = Load<uint32_t>(data, offsetof(ExtendDataRecord, length));
      // The status lives on this stack frame and its data pointer leads into the reused payload
      // buffer. The host must copy what it wants to keep, because the next extension record may
      // overwrite or free that memory.
      cbInfo status;
      if (BuildPayload(static_cast<const uint8_t*>(data), bytes, length, &status)) {
        m_pHost->OnStatus(&status, 0);
      }
    } else {
      media::WriteStandardOutput("Invalid Tallix VA RTP data\n");
    }
  } else if (kind == ipcamx::kExtendKindOld) {
    media::WriteStandardOutput("Old extend data\n");
  }
  return result;
}

// Works on the object's single payload buffer without a lock, so calls for one object must not
// overlap.
bool ipcam_object_callback::BuildPayload(const uint8_t* record, const uint8_t* data,
                                         uint32_t length, cbInfo* status) {
  if (data == nullptr) return false;

  const auto seconds = Load<int32_t>(record, offsetof(ExtendDataRecord, seconds));
  platform::SystemTime time;
  // A record without a positive time gets the current UTC time. Its milliseconds come from the
  // tick counter, e.g. tick 1234567 gives 567, so they aren't aligned with the clock's second.
  if (seconds <= 0) {
    time = platform::UtcTime();
    time.wMilliseconds = static_cast<uint16_t>(platform::TickCount() % 1000);
  } else {
    time = media::UtcBreakdown(seconds);
    const auto micro = Load<int32_t>(record, offsetof(ExtendDataRecord, microseconds));
    time.wMilliseconds = static_cast<uint16_t>(micro / 1000);
  }

  // A length that cannot be held with its header and slack fails like an
  // allocation instead of wrapping round to a small buffer.
  constexpr uint32_t kMaxData = UINT32_MAX - kPayloadHeaderSize - kPayloadSlack;
  // An oversized length becomes UINT32_MAX, which is above any capacity kept from a successful
  // allocation. The growth branch is therefore entered and fails without trying to allocate.
  const uint32_t total = length <= kMaxData ? length + kPayloadHeaderSize : UINT32_MAX;
  // The buffer only grows. With 1000 data bytes the total is 1188 and 1444 bytes are allocated; a
  // later record of 500 bytes needs 688 and reuses them.
  if (total > m_dwPayloadCapacity) {
    // The old block is freed before the new one is requested, so the two never exist together.
    // Nothing needs saving, since the header and data are written afresh for each record.
    m_pPayload.reset();
    m_payloadAllocation = 0;
    m_dwPayloadCapacity = total;
    if (length <= kMaxData) {
      m_pPayload.reset(new (std::nothrow) uint8_t[static_cast<size_t>(total) + kPayloadSlack]);
    }
    if (!m_pPayload) {
      platform::DebugPrintW(">>VARUvuzEzu<< Create PayLoad Buffer Fail!! Length(%d)\n",
                            static_cast<int>(m_dwPayloadCapacity));
      // Back to 0 so that the next record tries to allocate again instead of writing through a
      // null buffer.
      m_dwPayloadCapacity = 0;
      return false;
    }
    m_payloadAllocation = static_cast<size_t>(total) + kPayloadSlack;
  }

  uint8_t* out = m_pPayload.get();
  // Clears the header only. The slack behind the data is left uninitialized or stale, so readers
  // must stop at the reported length.
  std::memset(out, 0, kPayloadHeaderSize);
  std::memcpy(out, EventDataHeader::kTag, sizeof(EventDataHeader::kTag));
  // Both total fields include the header, while data_length below counts the data alone: 1188
  // against 1000 for a 1000-byte record.
  PutU32(out, offsetof(ExtendPayloadHeader, header.length), total);
  PutU32(out, offsetof(ExtendPayloadHeader, header.type), cbInfo::kTypeExtendPayload);
  PutU32(out, offsetof(ExtendPayloadHeader, fixed_20), 505);
  PutU32(out, offsetof(ExtendPayloadHeader, total_length), total);
  PutU32(out, offsetof(ExtendPayloadHeader, year), time.wYear);
  PutU32(out, offsetof(ExtendPayloadHeader, month), time.wMonth);
  PutU32(out, offsetof(ExtendPayloadHeader, day), time.wDay);
  PutU32(out, offsetof(ExtendPayloadHeader, hour), time.wHour);
  PutU32(out, offsetof(ExtendPayloadHeader, minute), time.wMinute);
  PutU32(out, offsetof(ExtendPayloadHeader, second), time.wSecond);
  PutU32(out, offsetof(ExtendPayloadHeader, millisecond), time.wMilliseconds);
  PutU32(out, offsetof(ExtendPayloadHeader, data_length), length);
  // A zero length is valid and yields a payload of just the 188 header bytes, provided the data
  // pointer isn't null.
  if (length != 0) std::memcpy(out + kPayloadHeaderSize, data, length);

  std::memset(status, 0, sizeof(*status));
  status->ulType = cbInfo::kTypeExtendPayload;
  status->pData = out;
  status->ulDataLen = total;
  status->stTime = ToHostTime(time);
  return true;
}

// Returns 1 even when the queue had nothing to give; the number of bytes is reported only through
// delivered, which may be null.
int32_t ipcam_object_callback::RequestData(int32_t, int32_t, uint8_t* destination,
                                           uint32_t requested, uint32_t* delivered) {
  const uint32_t n = m_ringQueue.Read(destination, requested);
  if (delivered != nullptr) *delivered = n;
  return 1;
}
