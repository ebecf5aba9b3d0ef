// The interfaces a host reaches a connection through. Table order and
// argument widths are the host's; an operation named ReservedN (N its place
// in the table, the destructor being 1) takes arguments nobody reads, and
// each of them must still be declared so the host's calls line up. The
// destructor entry follows the host compiler's layout (ipcamx/abi.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ipcamx/abi.h"

// Gives the host its way into a connection as a set of tables of virtual operations. The host
// holds one root object, reads an area's pointer straight out of its memory and calls through that
// area's table. The areas share a base that fills positions 1 and 2, so their own operations start
// at position 3. Adding, removing or reordering an operation, or changing an argument's width,
// breaks hosts already built against these tables.
class IIPCamXCallbackCtrl;
// Declarations are enough here because these records are passed only by pointer; a caller that
// fills or reads one needs the header that defines it.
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
// 280 bytes are 70 words of 32 bits, one more than the 69 words of the struct above, so the two
// cannot stand in for each other.
struct IgnoredArgs280 {
  uint8_t bytes[280];
};

static_assert(sizeof(IgnoredArgs276) == 276);
static_assert(sizeof(IgnoredArgs280) == 280);

// Base of every area interface.
class IIPCamXExtend {
 public:
#if IPCAMX_VENDOR_TABLES
  // Bit 0 of flags decides whether the memory is freed too: 1 destroys and frees, 0 only destroys.
  // After a call with 1 the returned pointer is dangling and must not be used.
  virtual void* IPCAMX_THISCALL ScalarDeletingDestructor(uint32_t flags) = 0;
#else
  // This destructor takes two table entries with GCC, so the position numbers used in the names
  // match raw table slots only in the Windows layout.
  virtual ~IIPCamXExtend() = default;
#endif
  // Declared in the base so that it stays at position 2 in every area's table. Single inheritance
  // puts the base's entries first, and a derived interface may only append.
  virtual bool IPCAMX_THISCALL Extend(int32_t type, void* data, int32_t value) = 0;

  // Must stay last in the class: on Windows it switches access to protected, so a member added
  // below it would be public on one platform and hidden on the other.
  IPCAMX_TABLE_DESTRUCTOR_ONLY(IIPCamXExtend);
};

class IIPCamXConnection : public IIPCamXExtend {
 public:
  // The unnamed argument still occupies a word of the call. With thiscall the callee removes the
  // stack arguments, so dropping one would leave the host's stack off by four bytes.
  virtual bool IPCAMX_THISCALL Disconnect(int32_t) = 0;
  virtual bool IPCAMX_THISCALL GetIPCamInfo(DeviceCapability* out, int32_t) = 0;
  virtual bool IPCAMX_THISCALL Connect(int32_t) = 0;
  virtual bool IPCAMX_THISCALL GetChannelBlock(DeviceChannelBlock* out, int32_t) = 0;
  virtual bool IPCAMX_THISCALL Reserved7(int32_t) = 0;
  virtual bool IPCAMX_THISCALL KeepAlive(int32_t) = 0;
  virtual bool IPCAMX_THISCALL Reserved9(int32_t, int32_t) = 0;
  // Position 10: two base entries, then the eighth operation declared here. Counting this way
  // shows whether an edit has moved anything.
  virtual bool IPCAMX_THISCALL GetIPCamAttrAdj(uint32_t* out, int32_t channel, int32_t) = 0;

  IPCAMX_TABLE_DESTRUCTOR_ONLY(IIPCamXConnection);
};

class IIPCamXVideo : public IIPCamXExtend {
 public:
  virtual bool IPCAMX_THISCALL GetStoredValue(int32_t* out, int32_t, int32_t) = 0;
  virtual bool IPCAMX_THISCALL SetStoredValue(int32_t value, int32_t, int32_t) = 0;
  virtual bool IPCAMX_THISCALL Reserved5(int32_t, int32_t, int32_t) = 0;
  // Flags are declared as uint8_t instead of bool to fix the argument at one byte whatever the
  // compiler.
  virtual bool IPCAMX_THISCALL GetStream(uint8_t start, int32_t channel, int32_t) = 0;
  virtual bool IPCAMX_THISCALL SetPictureOutput(uint8_t on, int32_t channel, int32_t) = 0;
  virtual bool IPCAMX_THISCALL Reserved8(int32_t, int32_t, int32_t) = 0;
  virtual bool IPCAMX_THISCALL Reserved9(int32_t, int32_t, int32_t) = 0;
  // The 8-byte ColorAttribute as two 32-bit words, low bytes first.
  virtual bool IPCAMX_THISCALL SetCameraAttribute(uint32_t low, uint32_t high, int32_t channel,
                                                  int32_t) = 0;
  // The record comes back through a pointer, while the setter takes it as two words, so a caller
  // that writes it back must repack it. Brightness is byte 1 and contrast byte 2: values 128 and
  // 10 alone make low 0x000A8000, and saturation, byte 4, begins the high word.
  virtual bool IPCAMX_THISCALL GetCameraAttribute(ColorAttribute* out, uint8_t useDefault,
                                                  int32_t channel, int32_t) = 0;
  virtual bool IPCAMX_THISCALL Reserved12(int32_t, int32_t, int32_t) = 0;
  // Fourteen words, 56 bytes of stack on a 32-bit host; the count matters even though the values
  // do not.
  virtual bool IPCAMX_THISCALL Reserved13(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                          int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                          int32_t, int32_t) = 0;
  virtual bool IPCAMX_THISCALL RequestKeyFrame(int32_t, int32_t) = 0;
  virtual bool IPCAMX_THISCALL SetStreamOption(int32_t, int32_t selector, int32_t value,
                                               int32_t) = 0;
  virtual bool IPCAMX_THISCALL Reserved16(int32_t, int32_t, int32_t, int32_t) = 0;

  IPCAMX_TABLE_DESTRUCTOR_ONLY(IIPCamXVideo);
};

class IIPCamXAudio : public IIPCamXExtend {
 public:
  virtual bool IPCAMX_THISCALL GetAudioValueA(uint32_t* out, int32_t, int32_t) = 0;
  virtual bool IPCAMX_THISCALL SetAudioValueA(uint32_t value, int32_t, int32_t) = 0;
  virtual bool IPCAMX_THISCALL Reserved5(int32_t, int32_t, int32_t) = 0;
  virtual bool IPCAMX_THISCALL EnableAudio(uint8_t on, int32_t cameraIndex, int32_t) = 0;
  virtual bool IPCAMX_THISCALL Reserved7(int32_t, int32_t, int32_t) = 0;
  virtual bool IPCAMX_THISCALL GetAudioValueB(uint32_t* out, int32_t, int32_t) = 0;
  virtual bool IPCAMX_THISCALL SetAudioValueB(uint32_t value, int32_t, int32_t) = 0;
  virtual bool IPCAMX_THISCALL EnableTalk(uint8_t start, int32_t, int32_t) = 0;
  // Two words here, where most neighbours take three; the difference is part of the call layout
  // and must not be evened out.
  virtual bool IPCAMX_THISCALL Reserved11(int32_t, int32_t) = 0;
  virtual bool IPCAMX_THISCALL Reserved12(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                          int32_t, int32_t, int32_t) = 0;
  virtual bool IPCAMX_THISCALL Reserved13(int32_t, int32_t, int32_t) = 0;
  virtual bool IPCAMX_THISCALL Reserved14(int32_t, int32_t, int32_t) = 0;
  virtual bool IPCAMX_THISCALL Reserved15(int32_t, int32_t, int32_t) = 0;
  virtual bool IPCAMX_THISCALL Reserved16(int32_t, int32_t, int32_t) = 0;
  virtual bool IPCAMX_THISCALL Reserved17(int32_t, int32_t, int32_t) = 0;
  virtual bool IPCAMX_THISCALL SetClientFlag(int32_t type, int32_t, int32_t) = 0;

  IPCAMX_TABLE_DESTRUCTOR_ONLY(IIPCamXAudio);
};

class IIPCamXIOCtrl : public IIPCamXExtend {
 public:
  // Both masks travel through pointers here but by value in the setter below, so the two argument
  // lists are not interchangeable.
  virtual bool IPCAMX_THISCALL GetEnabled(uint8_t bInput, uint32_t* mask, uint32_t* out, int32_t,
                                          int32_t) = 0;
  virtual bool IPCAMX_THISCALL SetEnabled(uint8_t bInput, uint32_t pin_bitmask,
                                          uint32_t enable_bitmask, int32_t, int32_t) = 0;
  virtual bool IPCAMX_THISCALL Reserved5(int32_t, int32_t, int32_t, int32_t) = 0;
  virtual bool IPCAMX_THISCALL ReportIOState(int32_t, int32_t) = 0;
  virtual bool IPCAMX_THISCALL SetOutputPinValue(int32_t pin, int32_t value, int32_t, int32_t) = 0;
  virtual bool IPCAMX_THISCALL GetIOInfo(IOInfo* out, int32_t, int32_t) = 0;
  virtual bool IPCAMX_THISCALL Reserved9(int32_t, int32_t, int32_t) = 0;
  virtual bool IPCAMX_THISCALL Reserved10(int32_t, int32_t, int32_t, int32_t) = 0;

  IPCAMX_TABLE_DESTRUCTOR_ONLY(IIPCamXIOCtrl);
};

class IIPCamXMotion : public IIPCamXExtend {
 public:
  virtual bool IPCAMX_THISCALL GetMotionInfo(MotionInfo* out, int32_t, int32_t) = 0;
  virtual bool IPCAMX_THISCALL SetMotionInfo(const MotionInfo* info, int32_t, int32_t) = 0;
  virtual bool IPCAMX_THISCALL Reserved5(int32_t, int32_t, int32_t) = 0;

  IPCAMX_TABLE_DESTRUCTOR_ONLY(IIPCamXMotion);
};

class IIPCamXPTZ : public IIPCamXExtend {
 public:
  virtual bool IPCAMX_THISCALL GetPTZInfo(PTZInfo* out, int32_t nIndex, int32_t) = 0;
  // Eighteen words, 72 bytes on a 32-bit host. It holds position 4, which keeps PTZCommand at 5.
  virtual bool IPCAMX_THISCALL Reserved4(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                         int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                         int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) = 0;
  virtual bool IPCAMX_THISCALL PTZCommand(int32_t, const PTZAction* action, int32_t kind,
                                          int32_t) = 0;
  virtual bool IPCAMX_THISCALL Reserved6(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                         int32_t) = 0;
  virtual bool IPCAMX_THISCALL Reserved7(int32_t, int32_t, int32_t, int32_t) = 0;
  virtual bool IPCAMX_THISCALL Reserved8(int32_t, int32_t, int32_t) = 0;
  virtual bool IPCAMX_THISCALL Reserved9(int32_t, int32_t, int32_t, int32_t) = 0;
  // No buffer size is passed, so an implementation cannot check the room behind out; both sides
  // have to agree on it beforehand.
  virtual bool IPCAMX_THISCALL GetPTZPresetName(int32_t presetIndex, char* out, int32_t nIndex,
                                                int32_t) = 0;

  IPCAMX_TABLE_DESTRUCTOR_ONLY(IIPCamXPTZ);
};

class IIPCamXNetwork : public IIPCamXExtend {
 public:
  virtual bool IPCAMX_THISCALL Reserved3(int32_t, int32_t, int32_t) = 0;
  // The struct must stay by value. A pointer would take one word where the host pushes 70, and the
  // callee would then remove too little from the stack.
  virtual bool IPCAMX_THISCALL Reserved4(IgnoredArgs280) = 0;
  virtual bool IPCAMX_THISCALL Reserved5(int32_t, int32_t, int32_t) = 0;

  IPCAMX_TABLE_DESTRUCTOR_ONLY(IIPCamXNetwork);
};

class IIPCamXAccount : public IIPCamXExtend {
 public:
  virtual bool IPCAMX_THISCALL Reserved3(IgnoredArgs276) = 0;
  virtual bool IPCAMX_THISCALL Reserved4(int32_t, int32_t) = 0;
  virtual bool IPCAMX_THISCALL Reserved5(int32_t, int32_t, int32_t) = 0;

  IPCAMX_TABLE_DESTRUCTOR_ONLY(IIPCamXAccount);
};

// The root of a connection. The host reads the public pointers directly, so
// they follow the table pointer in exactly this order.
class IIPCamXObject {
 public:
#if IPCAMX_VENDOR_TABLES
  virtual void* IPCAMX_THISCALL ScalarDeletingDestructor(uint32_t flags) = 0;
#else
  virtual ~IIPCamXObject() = default;
#endif
  // The root does not derive from the area base, so position 2 holds this operation and not
  // Extend. Treating a root as an area pointer would call the wrong one.
  virtual bool IPCAMX_THISCALL SetCallbackCtrl(IIPCamXCallbackCtrl* ctrl) = 0;

  // The pointers start null and the implementation has to set them before the host reads them. The
  // defaulted destructor does not delete what they point to, so releasing the areas is the
  // implementation's task.
  IIPCamXConnection* m_pConnection = nullptr;
  IIPCamXVideo* m_pVideo = nullptr;
  IIPCamXAudio* m_pAudio = nullptr;
  IIPCamXIOCtrl* m_pIOCtrl = nullptr;
  IIPCamXMotion* m_pMotion = nullptr;
  IIPCamXPTZ* m_pPTZ = nullptr;
  IIPCamXNetwork* m_pNetwork = nullptr;
  IIPCamXAccount* m_pAccount = nullptr;
  IIPCamXExtend* m_pExtend = nullptr;
  // Keeps its place even though unused: without it the next pointer would move from 0x2C to 0x28.
  void* m_pReserved = nullptr;  // always null
  // The callback-control object as it was when the connection was handed
  // out; the live one is kept by the implementation.
  IIPCamXCallbackCtrl* m_pPublishedCallbackCtrl = nullptr;

  IPCAMX_TABLE_DESTRUCTOR_ONLY(IIPCamXObject);
};

// Offsets as the host reads them. IIPCamXObject is not standard-layout, but
// the compilers this is built with lay out single, non-virtual inheritance
// predictably.
#if UINTPTR_MAX == 0xFFFFFFFFu
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
// The table pointer fills bytes 0 to 3, and each member adds four: m_pPTZ, the sixth, lies at 4 +
// 5 * 4 = 24, or 0x18. With 8-byte pointers these numbers do not hold, hence the 32-bit condition.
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
// One table pointer and eleven members make 12 * 4 = 48 bytes, so a member appended at the end is
// caught here even if no offset above changes.
static_assert(sizeof(IIPCamXObject) == 0x30);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
#endif
