// The audio, I/O, PTZ, network, account and extend objects and the root.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/nor_kestrion_audio.h"
#include "host/nor_kestrion_video.h"
#include "host_objects.h"
#include "ipcamx-probe/null_callback_ctrl.h"
#include "ipcamx/io_info.h"
#include "ipcamx/ptz_records.h"
#include "log_capture.h"

namespace {

// Needs no overrides: the root object test only compares the addresses of two instances.
class CallbackCtrlStub final : public NullCallbackCtrl {
 public:
};

TEST(RootObject, PublishesTheAreaObjectsAndTheCallbackControlOfThatMoment) {
  CKestrionCore core;
  CNorKestrionObject root(&core);
  EXPECT_EQ(root.m_pConnection, nullptr);  // nothing is public before publishing
  CallbackCtrlStub first;
  CallbackCtrlStub second;
  EXPECT_TRUE(root.SetCallbackCtrl(&first));
  // Publishing takes a snapshot of the callback control. The SetCallbackCtrl call after it changes
  // what CallbackCtrl() returns, but m_pPublishedCallbackCtrl keeps pointing to the first one.
  root.PublishInterfaces();
  EXPECT_TRUE(root.SetCallbackCtrl(&second));

  EXPECT_NE(root.m_pConnection, nullptr);
  EXPECT_NE(root.m_pVideo, nullptr);
  EXPECT_EQ(static_cast<IIPCamXVideo*>(root.Video()), root.m_pVideo);
  EXPECT_NE(root.m_pAudio, nullptr);
  EXPECT_NE(root.m_pIOCtrl, nullptr);
  EXPECT_NE(root.m_pMotion, nullptr);
  EXPECT_NE(root.m_pPTZ, nullptr);
  EXPECT_NE(root.m_pNetwork, nullptr);
  EXPECT_NE(root.m_pAccount, nullptr);
  EXPECT_NE(root.m_pExtend, nullptr);
  EXPECT_EQ(root.m_pReserved, nullptr);
  EXPECT_EQ(root.m_pPublishedCallbackCtrl, &first);
  EXPECT_EQ(root.CallbackCtrl(), &second);
  EXPECT_EQ(root.Core(), &core);
}

// The audio object answers these calls with constants. Each setter accepts the value its getter
// reports, 14 for A and 1 for B, and refuses the other one's value.
TEST(AudioObject, FixedAnswers) {
  HostObjects objects;
  IIPCamXAudio* audio = objects.root.m_pAudio;
  uint32_t value = 0;
  EXPECT_TRUE(audio->GetAudioValueA(&value, 0, 0));
  EXPECT_EQ(value, 14u);
  EXPECT_TRUE(audio->SetAudioValueA(14, 0, 0));
  EXPECT_FALSE(audio->SetAudioValueA(1, 0, 0));
  EXPECT_TRUE(audio->GetAudioValueB(&value, 0, 0));
  EXPECT_EQ(value, 1u);
  EXPECT_TRUE(audio->SetAudioValueB(1, 0, 0));
  EXPECT_FALSE(audio->SetAudioValueB(14, 0, 0));
  EXPECT_FALSE(audio->Reserved5(0, 0, 0));
  EXPECT_TRUE(audio->Reserved7(0, 0, 0));
  EXPECT_TRUE(audio->Reserved15(0, 0, 0));
  EXPECT_FALSE(audio->Reserved16(0, 0, 0));
}

TEST(AudioObject, AudioOnOffRules) {
  HostObjects objects;
  IIPCamXAudio* audio = objects.root.m_pAudio;
  // Another camera than the connection's (0): accepted, nothing changes.
  EXPECT_TRUE(audio->EnableAudio(1, 1, 0));
  EXPECT_EQ(objects.core.m_dwAudioDelivery.load(), 0u);
  // The connection's camera without audio.
  DeviceSessionTestAccess::SetAudioChannelMask(objects.core, 0x2);
  // Mask 0x2 has bit 1 set but not bit 0, so camera 0 counts as having no audio. The call fails
  // and the delivery flag stays 0, unlike the case below, where it fails but the flag changes.
  EXPECT_FALSE(audio->EnableAudio(1, 0, 0));
  EXPECT_EQ(objects.core.m_dwAudioDelivery.load(), 0u);
  // With audio but no open stream: the flag is kept for the next stream.
  DeviceSessionTestAccess::SetAudioChannelMask(objects.core, 0x1);
  EXPECT_FALSE(audio->EnableAudio(1, 0, 0));
  EXPECT_EQ(objects.core.m_dwAudioDelivery.load(), 1u);
  // Switching off without a stream also returns false, yet the flag does go back to 0. A caller
  // cannot take false to mean that nothing changed.
  EXPECT_FALSE(audio->EnableAudio(0, 0, 0));
  EXPECT_EQ(objects.core.m_dwAudioDelivery.load(), 0u);
}

TEST(AudioObject, TalkAndClientFlag) {
  HostObjects objects;
  IIPCamXAudio* audio = objects.root.m_pAudio;
  auto* own = static_cast<CNorKestrionAudio*>(audio);
  LogCapture log;
  EXPECT_FALSE(audio->EnableTalk(1, 0, 0));  // no talk-back session could start
  EXPECT_TRUE(audio->EnableTalk(0, 0, 0));
  // The two calls together log this line twice, so switching talk off writes the BEGIN line just
  // as switching it on does.
  EXPECT_EQ(log.Count(">>VARuvuzEzu<< StartAudioSending BEGIN \n"), 2u);

  // Value 1 sets the flag and 2 clears it. Another value such as 7 leaves the flag as it was, and
  // the call still returns true.
  EXPECT_TRUE(audio->SetClientFlag(1, 0, 0));
  EXPECT_EQ(own->ClientFlag(), 1);
  EXPECT_TRUE(audio->SetClientFlag(7, 0, 0));
  EXPECT_EQ(own->ClientFlag(), 1);
  EXPECT_TRUE(audio->SetClientFlag(2, 0, 0));
  EXPECT_EQ(own->ClientFlag(), 0);
}

TEST(IOObject, OutputSideAnswersWithoutTheRecorder) {
  HostObjects objects;
  IIPCamXIOCtrl* io = objects.root.m_pIOCtrl;
  LogCapture log;
  // The mask starts at 0x55 and out at 0, so the expected 1 in both can only have been written by
  // the call.
  uint32_t mask = 0x55;
  uint32_t out = 0;
  EXPECT_TRUE(io->GetEnabled(0, &mask, &out, 0, 0));
  EXPECT_EQ(mask, 1u);
  EXPECT_EQ(out, 1u);
  EXPECT_TRUE(log.Contains(">>VARUvuzEzu<< GetEnabled bRet(1) bInput(0) enable_bitmask(1)\n"));

  // For outputs the result depends on the enable mask: with pin mask 3, an enable mask of 0
  // returns false and one of 2 returns true.
  EXPECT_FALSE(io->SetEnabled(0, 3, 0, 0, 0));
  EXPECT_TRUE(io->SetEnabled(0, 3, 2, 0, 0));
  EXPECT_TRUE(
      log.Contains(">>VARUvuzEzu<< SetEnabled bInput(0) pin_bitmask(3) enable_bitmask(2)\n"));
  // No alarm inputs known: the input side refuses.
  EXPECT_FALSE(io->SetEnabled(1, 1, 1, 0, 0));
}

TEST(IOObject, OutputPinsAbove3AreRefused) {
  HostObjects objects;
  IIPCamXIOCtrl* io = objects.root.m_pIOCtrl;
  LogCapture log;
  EXPECT_FALSE(io->SetOutputPinValue(4, 1, 0, 0));
  // The line is logged for a refused pin too, so it proves the request and not a switched output.
  EXPECT_TRUE(log.Contains(">>VARUvuzEzu<< SetOutputPinValue pin(4) value(1)\n"));
  // The recorder cannot be reached, yet the host is told the pin switched.
  EXPECT_TRUE(io->SetOutputPinValue(3, 1, 0, 0));
  EXPECT_TRUE(io->Extend(0, nullptr, 0));
  EXPECT_FALSE(io->GetIOInfo(nullptr, 0, 0));
}

TEST(PTZObject, PresetNamesCountFromOne) {
  HostObjects objects;
  IIPCamXPTZ* ptz = objects.root.m_pPTZ;
  struct Case {
    int32_t index;
    const char* name;
  };
  // The number in the name is the index plus one, without a range check: -1 gives 0. For
  // 2147483647 the sum no longer fits in int32_t, so it has to be formed in a type that can hold
  // 2147483648.
  for (const Case& c : {Case{0, "Preset 1"}, Case{4, "Preset 5"}, Case{254, "Preset 255"},
                        Case{-1, "Preset 0"}, Case{2147483647, "Preset 2147483648"}}) {
    LogCapture log;
    char name[32];
    // Filling the buffer with x makes the string comparison depend on the terminator that the call
    // writes.
    std::memset(name, 'x', sizeof(name));
    EXPECT_TRUE(ptz->GetPTZPresetName(c.index, name, 9, 0));
    EXPECT_STREQ(name, c.name);
    EXPECT_TRUE(log.Contains(">>VARUVuzEzu<< CNorKestrionPTZ::GetPTZPresetName nPresetIndex(" +
                             std::to_string(c.index) + ") nIndex(9) \n"));
  }
  // A null name buffer is accepted and still answers true.
  EXPECT_TRUE(ptz->GetPTZPresetName(1, nullptr, 0, 0));
}

TEST(PTZObject, CommandsNeedKind3AndAConnection) {
  HostObjects objects;
  IIPCamXPTZ* ptz = objects.root.m_pPTZ;
  PTZAction action{0, 1, 0};
  EXPECT_FALSE(ptz->PTZCommand(0, &action, 2, 0));
  // Kind 3 passes the check on the third argument, but the command still needs a connection, which
  // HostObjects does not have.
  EXPECT_FALSE(ptz->PTZCommand(0, &action, 3, 0));  // not connected
  EXPECT_FALSE(ptz->Extend(0, nullptr, 0));
  EXPECT_FALSE(ptz->Reserved8(0, 0, 0));
  EXPECT_TRUE(ptz->Reserved9(0, 0, 0, 0));
  PTZInfo info{};
  // Unlike the commands, this query answers true without a connection.
  EXPECT_TRUE(ptz->GetPTZInfo(&info, 0, 0));
}

TEST(PlainObjects, AnswerTrue) {
  HostObjects objects;
  // The Extend calls of the network and extend objects answer true even with a null data pointer.
  EXPECT_TRUE(objects.root.m_pNetwork->Extend(0, nullptr, 0));
  EXPECT_TRUE(objects.root.m_pNetwork->Reserved3(0, 0, 0));
  EXPECT_TRUE(objects.root.m_pNetwork->Reserved4(IgnoredArgs280{}));
  EXPECT_TRUE(objects.root.m_pAccount->Reserved3(IgnoredArgs276{}));
  EXPECT_TRUE(objects.root.m_pAccount->Reserved4(0, 0));
  EXPECT_TRUE(objects.root.m_pExtend->Extend(1, nullptr, 0));
}

}  // namespace
