// The interfaces a host reaches a connection through. Table order and
// argument widths are the host's; an operation named ReservedN (N its place
// in the table, the destructor being 1) takes arguments nobody reads, and
// each of them must still be declared so the host's calls line up.
#pragma once

#include <cstddef>
#include <cstdint>

class IIPCamXCallbackCtrl;
struct ColorAttribute;
struct DeviceCapability;
struct DeviceChannelBlock;
struct IOInfo;
struct MotionInfo;
struct PTZAction;
struct PTZInfo;

// Arguments a host passes by the block; one by-value struct keeps the
// stack layout of that many 32-bit words.
struct IgnoredArgs276 {
  uint8_t bytes[276];
};
struct IgnoredArgs280 {
  uint8_t bytes[280];
};

static_assert(sizeof(IgnoredArgs276) == 276);
static_assert(sizeof(IgnoredArgs280) == 280);

// Base of every area interface.
class IIPCamXExtend {
 public:
  virtual ~IIPCamXExtend() = default;
  virtual bool Extend(int32_t type, void* data, int32_t value) = 0;
};

class IIPCamXConnection : public IIPCamXExtend {
 public:
  virtual bool Disconnect(int32_t) = 0;
  virtual bool GetIPCamInfo(DeviceCapability* out, int32_t) = 0;
  virtual bool Connect(int32_t) = 0;
  virtual bool GetChannelBlock(DeviceChannelBlock* out, int32_t) = 0;
  virtual bool Reserved7(int32_t) = 0;
  virtual bool KeepAlive(int32_t) = 0;
  virtual bool Reserved9(int32_t, int32_t) = 0;
  virtual bool GetIPCamAttrAdj(uint32_t* out, int32_t channel, int32_t) = 0;
};

class IIPCamXVideo : public IIPCamXExtend {
 public:
  virtual bool GetStoredValue(int32_t* out, int32_t, int32_t) = 0;
  virtual bool SetStoredValue(int32_t value, int32_t, int32_t) = 0;
  virtual bool Reserved5(int32_t, int32_t, int32_t) = 0;
  virtual bool GetStream(uint8_t start, int32_t channel, int32_t) = 0;
  virtual bool SetPictureOutput(uint8_t on, int32_t channel, int32_t) = 0;
  virtual bool Reserved8(int32_t, int32_t, int32_t) = 0;
  virtual bool Reserved9(int32_t, int32_t, int32_t) = 0;
  // The 8-byte ColorAttribute as two 32-bit words, low bytes first.
  virtual bool SetCameraAttribute(uint32_t low, uint32_t high, int32_t channel, int32_t) = 0;
  virtual bool GetCameraAttribute(ColorAttribute* out, uint8_t useDefault, int32_t channel,
                                  int32_t) = 0;
  virtual bool Reserved12(int32_t, int32_t, int32_t) = 0;
  virtual bool Reserved13(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                          int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) = 0;
  virtual bool RequestKeyFrame(int32_t, int32_t) = 0;
  virtual bool SetStreamOption(int32_t, int32_t selector, int32_t value, int32_t) = 0;
  virtual bool Reserved16(int32_t, int32_t, int32_t, int32_t) = 0;
};

class IIPCamXAudio : public IIPCamXExtend {
 public:
  virtual bool GetAudioValueA(uint32_t* out, int32_t, int32_t) = 0;
  virtual bool SetAudioValueA(uint32_t value, int32_t, int32_t) = 0;
  virtual bool Reserved5(int32_t, int32_t, int32_t) = 0;
  virtual bool EnableAudio(uint8_t on, int32_t cameraIndex, int32_t) = 0;
  virtual bool Reserved7(int32_t, int32_t, int32_t) = 0;
  virtual bool GetAudioValueB(uint32_t* out, int32_t, int32_t) = 0;
  virtual bool SetAudioValueB(uint32_t value, int32_t, int32_t) = 0;
  virtual bool EnableTalk(uint8_t start, int32_t, int32_t) = 0;
  virtual bool Reserved11(int32_t, int32_t) = 0;
  virtual bool Reserved12(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                          int32_t) = 0;
  virtual bool Reserved13(int32_t, int32_t, int32_t) = 0;
  virtual bool Reserved14(int32_t, int32_t, int32_t) = 0;
  virtual bool Reserved15(int32_t, int32_t, int32_t) = 0;
  virtual bool Reserved16(int32_t, int32_t, int32_t) = 0;
  virtual bool Reserved17(int32_t, int32_t, int32_t) = 0;
  virtual bool SetClientFlag(int32_t type, int32_t, int32_t) = 0;
};

class IIPCamXIOCtrl : public IIPCamXExtend {
 public:
  virtual bool GetEnabled(uint8_t bInput, uint32_t* mask, uint32_t* out, int32_t, int32_t) = 0;
  virtual bool SetEnabled(uint8_t bInput, uint32_t pin_bitmask, uint32_t enable_bitmask, int32_t,
                          int32_t) = 0;
  virtual bool Reserved5(int32_t, int32_t, int32_t, int32_t) = 0;
  virtual bool ReportIOState(int32_t, int32_t) = 0;
  virtual bool SetOutputPinValue(int32_t pin, int32_t value, int32_t, int32_t) = 0;
  virtual bool GetIOInfo(IOInfo* out, int32_t, int32_t) = 0;
  virtual bool Reserved9(int32_t, int32_t, int32_t) = 0;
  virtual bool Reserved10(int32_t, int32_t, int32_t, int32_t) = 0;
};

class IIPCamXMotion : public IIPCamXExtend {
 public:
  virtual bool GetMotionInfo(MotionInfo* out, int32_t, int32_t) = 0;
  virtual bool SetMotionInfo(const MotionInfo* info, int32_t, int32_t) = 0;
  virtual bool Reserved5(int32_t, int32_t, int32_t) = 0;
};

class IIPCamXPTZ : public IIPCamXExtend {
 public:
  virtual bool GetPTZInfo(PTZInfo* out, int32_t nIndex, int32_t) = 0;
  virtual bool Reserved4(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                         int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                         int32_t, int32_t) = 0;
  virtual bool PTZCommand(int32_t, const PTZAction* action, int32_t kind, int32_t) = 0;
  virtual bool Reserved6(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) = 0;
  virtual bool Reserved7(int32_t, int32_t, int32_t, int32_t) = 0;
  virtual bool Reserved8(int32_t, int32_t, int32_t) = 0;
  virtual bool Reserved9(int32_t, int32_t, int32_t, int32_t) = 0;
  virtual bool GetPTZPresetName(int32_t presetIndex, char* out, int32_t nIndex, int32_t) = 0;
};

class IIPCamXNetwork : public IIPCamXExtend {
 public:
  virtual bool Reserved3(int32_t, int32_t, int32_t) = 0;
  virtual bool Reserved4(IgnoredArgs280) = 0;
  virtual bool Reserved5(int32_t, int32_t, int32_t) = 0;
};

class IIPCamXAccount : public IIPCamXExtend {
 public:
  virtual bool Reserved3(IgnoredArgs276) = 0;
  virtual bool Reserved4(int32_t, int32_t) = 0;
  virtual bool Reserved5(int32_t, int32_t, int32_t) = 0;
};

// The root of a connection. The host reads the public pointers directly, so
// they follow the table pointer in exactly this order.
class IIPCamXObject {
 public:
  virtual ~IIPCamXObject() = default;
  virtual bool SetCallbackCtrl(IIPCamXCallbackCtrl* ctrl) = 0;

  IIPCamXConnection* m_pConnection = nullptr;
  IIPCamXVideo* m_pVideo = nullptr;
  IIPCamXAudio* m_pAudio = nullptr;
  IIPCamXIOCtrl* m_pIOCtrl = nullptr;
  IIPCamXMotion* m_pMotion = nullptr;
  IIPCamXPTZ* m_pPTZ = nullptr;
  IIPCamXNetwork* m_pNetwork = nullptr;
  IIPCamXAccount* m_pAccount = nullptr;
  IIPCamXExtend* m_pExtend = nullptr;
  void* m_pReserved = nullptr;  // always null
  // The callback-control object as it was when the connection was handed
  // out; the live one is kept by the implementation.
  IIPCamXCallbackCtrl* m_pPublishedCallbackCtrl = nullptr;
};

// Offsets as the host reads them. IIPCamXObject is not standard-layout, but
// the compilers this is built with lay out single, non-virtual inheritance
// predictably.
#if UINTPTR_MAX == 0xFFFFFFFFu
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
static_assert(offsetof(IIPCamXObject, m_pConnection) == 0x04);
static_assert(offsetof(IIPCamXObject, m_pVideo) == 0x08);
static_assert(offsetof(IIPCamXObject, m_pAudio) == 0x0C);
static_assert(offsetof(IIPCamXObject, m_pIOCtrl) == 0x10);
static_assert(offsetof(IIPCamXObject, m_pMotion) == 0x14);
static_assert(offsetof(IIPCamXObject, m_pPTZ) == 0x18);
static_assert(offsetof(IIPCamXObject, m_pNetwork) == 0x1C);
static_assert(offsetof(IIPCamXObject, m_pAccount) == 0x20);
static_assert(offsetof(IIPCamXObject, m_pExtend) == 0x24);
static_assert(offsetof(IIPCamXObject, m_pReserved) == 0x28);
static_assert(offsetof(IIPCamXObject, m_pPublishedCallbackCtrl) == 0x2C);
static_assert(sizeof(IIPCamXObject) == 0x30);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
#endif
