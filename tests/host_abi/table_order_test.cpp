// Table order of the host's interfaces: a host calls operations by their
// position, so a declaration out of order is a silent wrong call.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ipcamx/ipcamx.h"

namespace {

// The table entry a virtual member pointer names. The compilers used here
// (GCC, Itanium C++ ABI on x86) encode it as 1 + the entry's byte offset.
template <class Member>
size_t SlotOf(Member member) {
  // A member pointer is a pair of words in this ABI, the function part and an adjustment of the
  // object pointer. An ABI with another size stops the build here instead of giving meaningless
  // positions.
  static_assert(sizeof(Member) == 2 * sizeof(uintptr_t));
  uintptr_t words[2];
  std::memcpy(words, &member, sizeof(words));
  // The low bit marks a virtual function; a plain one has its address here, which is even.
  // SIZE_MAX equals no expected position, so an operation that lost its virtual fails its case.
  if ((words[0] & 1) == 0) return SIZE_MAX;  // not virtual
  // With 8-byte pointers entry 5 is stored as 1 + 40 = 41, and (41 - 1) / 8 gives 5 back.
  return (words[0] - 1) / sizeof(void*);
}

// Calls table entry `slot` of `object` the way a host does: by position, with
// the object as the first argument.
template <class R, class... Args>
R CallSlot(void* object, size_t slot, Args... args) {
  // The first word of the object is the address of its table. The pointer passed in must therefore
  // be the one to the interface itself, as void* drops the type and no adjustment can follow.
  void** table = *static_cast<void***>(object);
  // The signature comes from the arguments at the call, and nothing compares it with the declared
  // operation. Callers fix the types with int32_t{...} and casts, because an argument of the wrong
  // width would be passed wrongly without a compile error.
  R (*fn)(void*, Args...);
  // Copying the bits avoids a direct cast from a data pointer to a function pointer.
  std::memcpy(&fn, &table[slot], sizeof(fn));
  return fn(object, args...);
}

// One operation with the entry it was found in and the entry the host calls.
struct SlotCase {
  const char* name;
  size_t actual;
  size_t expected;
};

// A destructor fills two table entries here, so with the destructor counted
// as operation 1, operation n of an interface sits in entry n.
#define SLOT(iface, op, n) \
  { #iface "::" #op, SlotOf(&iface::op), n }

// Reserved operations are listed too, because they hold an entry like the others. Without
// IIPCamXConnection::Reserved7, for example, KeepAlive would move from 8 to 7 and a host calling
// entry 8 would reach Reserved9.
TEST(TableOrder, EveryOperationSitsAtItsPosition) {
  const std::vector<SlotCase> cases = {
      SLOT(IIPCamXExtend, Extend, 2),
      SLOT(IIPCamXObject, SetCallbackCtrl, 2),

      SLOT(IIPCamXConnection, Extend, 2),
      SLOT(IIPCamXConnection, Disconnect, 3),
      SLOT(IIPCamXConnection, GetIPCamInfo, 4),
      SLOT(IIPCamXConnection, Connect, 5),
      SLOT(IIPCamXConnection, GetChannelBlock, 6),
      SLOT(IIPCamXConnection, Reserved7, 7),
      SLOT(IIPCamXConnection, KeepAlive, 8),
      SLOT(IIPCamXConnection, Reserved9, 9),
      SLOT(IIPCamXConnection, GetIPCamAttrAdj, 10),

      SLOT(IIPCamXVideo, Extend, 2),
      SLOT(IIPCamXVideo, GetStoredValue, 3),
      SLOT(IIPCamXVideo, SetStoredValue, 4),
      SLOT(IIPCamXVideo, Reserved5, 5),
      SLOT(IIPCamXVideo, GetStream, 6),
      SLOT(IIPCamXVideo, SetPictureOutput, 7),
      SLOT(IIPCamXVideo, Reserved8, 8),
      SLOT(IIPCamXVideo, Reserved9, 9),
      SLOT(IIPCamXVideo, SetCameraAttribute, 10),
      SLOT(IIPCamXVideo, GetCameraAttribute, 11),
      SLOT(IIPCamXVideo, Reserved12, 12),
      SLOT(IIPCamXVideo, Reserved13, 13),
      SLOT(IIPCamXVideo, RequestKeyFrame, 14),
      SLOT(IIPCamXVideo, SetStreamOption, 15),
      SLOT(IIPCamXVideo, Reserved16, 16),

      SLOT(IIPCamXAudio, Extend, 2),
      SLOT(IIPCamXAudio, GetAudioValueA, 3),
      SLOT(IIPCamXAudio, SetAudioValueA, 4),
      SLOT(IIPCamXAudio, Reserved5, 5),
      SLOT(IIPCamXAudio, EnableAudio, 6),
      SLOT(IIPCamXAudio, Reserved7, 7),
      SLOT(IIPCamXAudio, GetAudioValueB, 8),
      SLOT(IIPCamXAudio, SetAudioValueB, 9),
      SLOT(IIPCamXAudio, EnableTalk, 10),
      SLOT(IIPCamXAudio, Reserved11, 11),
      SLOT(IIPCamXAudio, Reserved12, 12),
      SLOT(IIPCamXAudio, Reserved13, 13),
      SLOT(IIPCamXAudio, Reserved14, 14),
      SLOT(IIPCamXAudio, Reserved15, 15),
      SLOT(IIPCamXAudio, Reserved16, 16),
      SLOT(IIPCamXAudio, Reserved17, 17),
      SLOT(IIPCamXAudio, SetClientFlag, 18),

      SLOT(IIPCamXIOCtrl, Extend, 2),
      SLOT(IIPCamXIOCtrl, GetEnabled, 3),
      SLOT(IIPCamXIOCtrl, SetEnabled, 4),
      SLOT(IIPCamXIOCtrl, Reserved5, 5),
      SLOT(IIPCamXIOCtrl, ReportIOState, 6),
      SLOT(IIPCamXIOCtrl, SetOutputPinValue, 7),
      SLOT(IIPCamXIOCtrl, GetIOInfo, 8),
      SLOT(IIPCamXIOCtrl, Reserved9, 9),
      SLOT(IIPCamXIOCtrl, Reserved10, 10),

      SLOT(IIPCamXMotion, Extend, 2),
      SLOT(IIPCamXMotion, GetMotionInfo, 3),
      SLOT(IIPCamXMotion, SetMotionInfo, 4),
      SLOT(IIPCamXMotion, Reserved5, 5),

      SLOT(IIPCamXPTZ, Extend, 2),
      SLOT(IIPCamXPTZ, GetPTZInfo, 3),
      SLOT(IIPCamXPTZ, Reserved4, 4),
      SLOT(IIPCamXPTZ, PTZCommand, 5),
      SLOT(IIPCamXPTZ, Reserved6, 6),
      SLOT(IIPCamXPTZ, Reserved7, 7),
      SLOT(IIPCamXPTZ, Reserved8, 8),
      SLOT(IIPCamXPTZ, Reserved9, 9),
      SLOT(IIPCamXPTZ, GetPTZPresetName, 10),

      SLOT(IIPCamXNetwork, Extend, 2),
      SLOT(IIPCamXNetwork, Reserved3, 3),
      SLOT(IIPCamXNetwork, Reserved4, 4),
      SLOT(IIPCamXNetwork, Reserved5, 5),

      SLOT(IIPCamXAccount, Extend, 2),
      SLOT(IIPCamXAccount, Reserved3, 3),
      SLOT(IIPCamXAccount, Reserved4, 4),
      SLOT(IIPCamXAccount, Reserved5, 5),

      // The host's callback objects have no destructor in their tables.
      SLOT(IIPCamXConnCallback, OnConnectResult, 0),
      SLOT(IIPCamXCallbackCtrl, Reserved0, 0),
      SLOT(IIPCamXCallbackCtrl, Reserved1, 1),
      SLOT(IIPCamXCallbackCtrl, OnVideoFrame, 2),
      SLOT(IIPCamXCallbackCtrl, OnPicture, 3),
      SLOT(IIPCamXCallbackCtrl, Reserved4, 4),
      SLOT(IIPCamXCallbackCtrl, OnAudio, 5),
      SLOT(IIPCamXCallbackCtrl, Reserved6, 6),
      SLOT(IIPCamXCallbackCtrl, Reserved7, 7),
      SLOT(IIPCamXCallbackCtrl, OnStatus, 8),
      SLOT(IIPCamXCallbackCtrl, OnExtendData, 9),
  };
  // The loop goes on after a mismatch: one operation inserted too early shows as a run of cases
  // that are each one too high.
  for (const SlotCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

// A host-side callback-control object that notes which operation ran.
class RecordingCallbackCtrl final : public IIPCamXCallbackCtrl {
 public:
  // The number handed to Hit is written by hand and not taken from the table, so it gives the test
  // an independent answer to which entry a call reached.
  int32_t Reserved0(void* r, intptr_t c) override { return Hit(0, r, c); }
  int32_t Reserved1(void* r, intptr_t c) override { return Hit(1, r, c); }
  int32_t OnVideoFrame(void* r, intptr_t c) override { return Hit(2, r, c); }
  int32_t OnPicture(void* r, intptr_t c) override { return Hit(3, r, c); }
  int32_t Reserved4(void* r, intptr_t c) override { return Hit(4, r, c); }
  int32_t OnAudio(void* r, intptr_t c) override { return Hit(5, r, c); }
  int32_t Reserved6(void* r, intptr_t c) override { return Hit(6, r, c); }
  int32_t Reserved7(void* r, intptr_t c) override { return Hit(7, r, c); }
  int32_t OnStatus(cbInfo* r, intptr_t c) override { return Hit(8, r, c); }
  // The only operation here with an argument in front of the record, which is why the test calls
  // it apart from the other nine.
  int32_t OnExtendData(int32_t kind, void* r, intptr_t c) override {
    kind_ = kind;
    return Hit(9, r, c);
  }

  // -1 is no position, so it means that no operation has run yet.
  int position_ = -1;
  void* record_ = nullptr;
  intptr_t context_ = 0;
  int32_t kind_ = 0;

 private:
  int32_t Hit(int position, void* record, intptr_t context) {
    position_ = position;
    record_ = record;
    context_ = context;
    // The result names the operation as well, so a lost return value shows. The offset of 100
    // keeps position 0 from answering with a plain 0.
    return 100 + position;
  }
};

TEST(TableOrder, CallbackCtrlAnswersEachPositionWithItsArguments) {
  RecordingCallbackCtrl ctrl;
  IIPCamXCallbackCtrl* host = &ctrl;
  cbInfo record{};
  // Entries 0 to 8 share one shape, a record pointer and a context, so a single call form serves
  // them all.
  for (size_t position = 0; position < 9; ++position) {
    // A fresh context per entry, 0x1000 up to 0x1008, keeps a value left from the previous round
    // from passing as this one's.
    const intptr_t context = 0x1000 + static_cast<intptr_t>(position);
    EXPECT_EQ(CallSlot<int32_t>(host, position, static_cast<void*>(&record), context),
              static_cast<int32_t>(100 + position));
    EXPECT_EQ(ctrl.position_, static_cast<int>(position));
    EXPECT_EQ(ctrl.record_, &record);
    EXPECT_EQ(ctrl.context_, context);
  }
  // Entry 9 answers 100 + 9 = 109. The kind comes first, so a call that left it out would shift
  // the record and the context by one place.
  EXPECT_EQ(CallSlot<int32_t>(host, 9, int32_t{1}, static_cast<void*>(&record), intptr_t{77}), 109);
  EXPECT_EQ(ctrl.kind_, 1);
  EXPECT_EQ(ctrl.record_, &record);
  EXPECT_EQ(ctrl.context_, 77);
}

class RecordingConnCallback final : public IIPCamXConnCallback {
 public:
  int32_t OnConnectResult(int32_t result, int32_t reserved, IIPCamXObject* object,
                          DeviceCapability* capability) override {
    result_ = result;
    reserved_ = reserved;
    object_ = object;
    capability_ = capability;
    // A value found nowhere else in the test, to show that the result comes back through the table
    // call.
    return 5;
  }

  // Both numbers start at -1 because the test passes 0 as reserved; a start value of 0 would hide
  // an argument that did not arrive.
  int32_t result_ = -1;
  int32_t reserved_ = -1;
  IIPCamXObject* object_ = nullptr;
  DeviceCapability* capability_ = nullptr;
};

// The smallest object that can stand for a root: it keeps the pointer it was given and leaves the
// public pointers of the base alone.
class StubObject final : public IIPCamXObject {
 public:
  bool SetCallbackCtrl(IIPCamXCallbackCtrl* ctrl) override {
    ctrl_ = ctrl;
    return true;
  }
  IIPCamXCallbackCtrl* ctrl_ = nullptr;
};

TEST(TableOrder, ConnCallbackTakesItsFourArgumentsInOrder) {
  RecordingConnCallback callback;
  StubObject object;
  DeviceCapability capability{};
  IIPCamXConnCallback* host = &callback;
  // Entry 0 is right here because this interface has no destructor in its table. The cast turns
  // the stub into the interface pointer the operation declares; the template would otherwise pass
  // the derived type on as it is.
  EXPECT_EQ(CallSlot<int32_t>(host, 0, int32_t{10}, int32_t{0},
                              static_cast<IIPCamXObject*>(&object), &capability),
            5);
  EXPECT_EQ(callback.result_, 10);
  EXPECT_EQ(callback.reserved_, 0);
  EXPECT_EQ(callback.object_, &object);
  EXPECT_EQ(callback.capability_, &capability);
}

// The host reads the root's pointers right behind its table pointer, one
// pointer apart (0x04 to 0x2C on the host's platform).
TEST(TableOrder, RootObjectPublishesItsPointersBehindTheTable) {
  StubObject object;
  IIPCamXObject* root = &object;
  const auto* base = reinterpret_cast<const char*>(root);
  // The order of this list is the expected order in memory. It holds the addresses of the members,
  // not their values, so the pointers themselves may be null.
  const void* members[] = {&root->m_pConnection,
                           &root->m_pVideo,
                           &root->m_pAudio,
                           &root->m_pIOCtrl,
                           &root->m_pMotion,
                           &root->m_pPTZ,
                           &root->m_pNetwork,
                           &root->m_pAccount,
                           &root->m_pExtend,
                           &root->m_pReserved,
                           &root->m_pPublishedCallbackCtrl};
  for (size_t k = 0; k < std::size(members); ++k) {
    // The table pointer takes the first place, hence k + 1. With 4-byte pointers the first member
    // is at 4 and the eleventh, k = 10, at 44, which is 0x2C.
    EXPECT_EQ(static_cast<const char*>(members[k]) - base,
              static_cast<ptrdiff_t>((k + 1) * sizeof(void*)))
        << "public pointer " << k;
  }
  // One table pointer and eleven public ones leave no room for further data in the base. Anything
  // added there would change this size, even behind the last pointer.
  EXPECT_EQ(sizeof(IIPCamXObject), 12 * sizeof(void*));

  RecordingCallbackCtrl ctrl;
  // Entry 2 is the first one behind the two of the destructor.
  EXPECT_TRUE(CallSlot<bool>(root, 2, static_cast<IIPCamXCallbackCtrl*>(&ctrl)));
  EXPECT_EQ(object.ctrl_, &ctrl);
}

// Long and by-block argument lists arrive whole when called by position.
class RecordingPTZ final : public IIPCamXPTZ {
 public:
  // The operations all answer true, so the result cannot tell them apart; position_ does.
  bool Extend(int32_t, void*, int32_t) override { return Hit(2); }
  bool GetPTZInfo(PTZInfo*, int32_t, int32_t) override { return Hit(3); }
  bool Reserved4(int32_t a1, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                 int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                 int32_t a18) override {
    // The two ends of the list are enough to notice a lost or doubled argument, since either would
    // move the last one. In the System V convention for x86-64 the object and the first five
    // numbers travel in registers and the other thirteen on the stack, so both ways are covered.
    first_ = a1;
    last_ = a18;
    return Hit(4);
  }
  bool PTZCommand(int32_t, const PTZAction* action, int32_t kind, int32_t) override {
    action_ = action;
    kind_ = kind;
    return Hit(5);
  }
  bool Reserved6(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {
    return Hit(6);
  }
  bool Reserved7(int32_t, int32_t, int32_t, int32_t) override { return Hit(7); }
  bool Reserved8(int32_t, int32_t, int32_t) override { return Hit(8); }
  bool Reserved9(int32_t, int32_t, int32_t, int32_t) override { return Hit(9); }
  bool GetPTZPresetName(int32_t presetIndex, char* out, int32_t nIndex, int32_t) override {
    // Shares first_ and last_ with Reserved4, so the test has to read them before its next call.
    // last_ holds the third argument here, not the fourth.
    first_ = presetIndex;
    out_ = out;
    last_ = nIndex;
    return Hit(10);
  }

  int position_ = -1;
  int32_t first_ = 0;
  int32_t last_ = 0;
  int32_t kind_ = 0;
  const PTZAction* action_ = nullptr;
  char* out_ = nullptr;

 private:
  bool Hit(int position) {
    position_ = position;
    return true;
  }
};

TEST(TableOrder, PTZOperationsReceiveTheirArgumentsByPosition) {
  RecordingPTZ ptz;
  IIPCamXPTZ* host = &ptz;

  // Plain literals are int, which matches the int32_t parameters, and counting from 1 to 18 gives
  // each place its own value.
  EXPECT_TRUE(
      CallSlot<bool>(host, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18));
  EXPECT_EQ(ptz.position_, 4);
  EXPECT_EQ(ptz.first_, 1);
  EXPECT_EQ(ptz.last_, 18);

  // Only the address of the action is compared, so its contents have no influence on the outcome.
  const PTZAction action{0, 3, 7};
  EXPECT_TRUE(CallSlot<bool>(host, 5, int32_t{0}, &action, int32_t{3}, int32_t{0}));
  EXPECT_EQ(ptz.position_, 5);
  EXPECT_EQ(ptz.action_, &action);
  EXPECT_EQ(ptz.kind_, 3);

  char name[16] = {};
  // The index 4 and the number 9 differ, so swapped arguments would show. The buffer is compared
  // by address and is not written to.
  EXPECT_TRUE(
      CallSlot<bool>(host, 10, int32_t{4}, static_cast<char*>(name), int32_t{9}, int32_t{0}));
  EXPECT_EQ(ptz.position_, 10);
  EXPECT_EQ(ptz.first_, 4);
  EXPECT_EQ(ptz.out_, name);
  EXPECT_EQ(ptz.last_, 9);
}

class RecordingNetwork final : public IIPCamXNetwork {
 public:
  bool Extend(int32_t, void*, int32_t) override { return Hit(2); }
  bool Reserved3(int32_t, int32_t, int32_t) override { return Hit(3); }
  bool Reserved4(IgnoredArgs280 args) override {
    // The block arrives by value and ends with the call, so the test needs this copy to look at it
    // afterwards.
    args_ = args;
    return Hit(4);
  }
  bool Reserved5(int32_t, int32_t, int32_t) override { return Hit(5); }

  int position_ = -1;
  IgnoredArgs280 args_{};

 private:
  bool Hit(int position) {
    position_ = position;
    return true;
  }
};

TEST(TableOrder, NetworkBlockArgumentArrivesWhole) {
  RecordingNetwork network;
  IIPCamXNetwork* host = &network;
  IgnoredArgs280 args;
  // Neighbouring bytes differ, so a block that arrives shifted or cut short does not compare
  // equal. The cast wraps after 255, and a byte at index 256 would hold 0 again.
  for (size_t i = 0; i < sizeof(args.bytes); ++i) args.bytes[i] = static_cast<uint8_t>(i);

  // The template deduces the block's own type, so it is passed by value just as the operation
  // declares it.
  EXPECT_TRUE(CallSlot<bool>(host, 4, args));
  EXPECT_EQ(network.position_, 4);
  EXPECT_EQ(std::memcmp(network.args_.bytes, args.bytes, sizeof(args.bytes)), 0);

  // The entry behind the block operation is called on the same object, and position_ has to move
  // on from 4 to 5.
  EXPECT_TRUE(CallSlot<bool>(host, 5, int32_t{0}, int32_t{0}, int32_t{0}));
  EXPECT_EQ(network.position_, 5);
}

}  // namespace
