/*
 * Checks how ERMEventCheckResponse turns the JSON answer of an event poll into cursor, camera,
 * input, output and playback state. A test builds an answer, decodes it through the fixture, and
 * then reads the fixture members that the decoder was given to fill. Those members keep their
 * values from one decode to the next within a test, except for the output list. This is how change
 * marks are tested, and why loops over several answers reset state by hand.
 */
#include "events/event_check_response.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../component/debug_log_capture.h"
#include "events_test_support.h"

namespace {

// The channel table maps CH1 to CH4 onto positions 0 to 3. An answer naming CH3 therefore lands in
// cameras_[2], while CH5 or CH9 counts as unknown.
class DecoderTest : public testing::Test {
 protected:
  DecoderTest() {
    for (uint32_t i = 0; i < 4; ++i) {
      table_.entries[i].nPosition = static_cast<int32_t>(i);
      std::snprintf(table_.entries[i].szName, sizeof(table_.entries[i].szName), "CH%u", i + 1);
    }
    table_.dwCount = 4;
  }

  // Only the output list is emptied here. Camera, input, playback and cursor state carry over, so
  // decoding the same answer twice shows whether a mark is set again without a change.
  bool Decode(const std::string& answer) {
    outputs_.clear();
    return ERMEventCheckResponse(cursor_, cameras_, table_, answer, playback_, inputs_,
                                 outputCount_, outputs_, "CH1_0");
  }

  // One alarm_list element at a fixed time carrying the given members.
  static std::string Element(const std::string& members,
                             const std::string& time = "07/04/2023 13:05:09") {
    // The comma after the time is fixed, so members must hold at least one JSON member or the
    // element is malformed.
    return "[{\"time\":\"" + time + "\"," + members + "}]";
  }
  static std::string Channel(const std::string& members) {
    return "\"channel_alarm\":[{" + members + "}]";
  }

  KSEventCursor cursor_;
  KSCameraStateArray cameras_{};
  KSEventChannelTable table_;
  KSPlaybackResult playback_;
  KSInputStateArray inputs_{};
  // Minus one cannot be a count, so a test can tell a count that was not written from a count of
  // zero.
  int32_t outputCount_ = -1;
  std::vector<KSOutputState> outputs_;
};

TEST_F(DecoderTest, CursorOnlyAnswerSetsTheCursorAndNothingElse) {
  ASSERT_TRUE(Decode(EventAnswer(1, 2, 3)));
  EXPECT_EQ(cursor_.reader_id, 1);
  EXPECT_EQ(cursor_.sequence, 2);
  EXPECT_EQ(cursor_.lap_number, 3);
  EXPECT_EQ(playback_.bChanged, 0);
  EXPECT_EQ(outputCount_, -1);  // untouched without an alarm list
  for (const KSCameraState& s : cameras_) EXPECT_EQ(s.byMotionMark, 0);
}

TEST_F(DecoderTest, RejectsAnswersWithoutEnvelopeOrCompleteCursor) {
  struct Case {
    const char* answer;
    // The cursor is stored field by field, so a rejected answer may still leave its reader_id
    // behind. With a reader_id of 5 and a textual sequence, decoding fails but 5 stays. The value
    // 5000000000 exceeds the 32-bit limit of 2147483647 and is not stored.
    int32_t readerIdAfter;
  };
  for (const Case& c : {
           Case{"not json", 0},
           Case{"{\"result\":\"fail\",\"data\":{\"reader_id\":1,\"sequence\":2,\"lap_number\":3}}",
                0},
           Case{"{\"result\":\"success\"}", 0},
           Case{"{\"result\":\"success\",\"data\":null}", 0},
           Case{"{\"result\":\"success\",\"data\":[1,2]}", 0},
           Case{"{\"result\":\"success\",\"data\":{\"reader_id\":5,\"sequence\":\"2\",\"lap_"
                "number\":3}}",
                5},
           Case{"{\"result\":\"success\",\"data\":{\"reader_id\":5,\"sequence\":2}}", 5},
           Case{"{\"result\":\"success\",\"data\":{\"reader_id\":5000000000,\"sequence\":2,"
                "\"lap_number\":3}}",
                0},
       }) {
    // Without the reset, a 5 left by one case would leak into the next case, which expects 0.
    cursor_.Reset();
    EXPECT_FALSE(Decode(c.answer)) << c.answer;
    EXPECT_EQ(cursor_.reader_id, c.readerIdAfter) << c.answer;
  }
  // An integral real fits the cursor like an integer.
  EXPECT_TRUE(Decode(
      "{\"result\":\"Success\",\"data\":{\"reader_id\":7.0,\"sequence\":2,\"lap_number\":3}}"));
  // This answer also shows that the result is accepted when spelled with a capital S.
  EXPECT_EQ(cursor_.reader_id, 7);
}

TEST_F(DecoderTest, MotionChangeSetsStateMarkAndTimeOnce) {
  const std::string answer =
      EventAnswer(1, 1, 0, Element(Channel("\"channel\":\"ch2\",\"motion_alarm\":true")));
  // The lowercase ch2 resolves to the table entry CH2 at position 1, hence cameras_[1] below.
  ASSERT_TRUE(Decode(answer));
  const KSCameraState& s = cameras_[1];
  EXPECT_EQ(s.byMotion, 1);
  EXPECT_EQ(s.byMotionMark, 1);
  EXPECT_EQ(s.stChangeTime.wYear, 2023);
  EXPECT_EQ(s.stChangeTime.wMonth, 7);
  EXPECT_EQ(s.stChangeTime.wDay, 4);
  EXPECT_EQ(s.stChangeTime.wSecond, 9);
  EXPECT_EQ(cameras_[0].byMotionMark, 0);

  // Clearing the mark plays the part of delivering the report. The second decode finds byMotion
  // already 1, so it sees no change and must leave the mark at 0.
  cameras_[1].byMotionMark = 0;  // reported
  ASSERT_TRUE(Decode(answer));
  EXPECT_EQ(cameras_[1].byMotionMark, 0);
  EXPECT_EQ(cameras_[1].byMotion, 1);
}

TEST_F(DecoderTest, StateChangeWithUnparsableTimeKeepsThePreviousTime) {
  // The year 1999 is a sentinel. The answer below gives its time year first instead of as
  // month/day/year, so it does not parse, yet the video loss itself must still be recorded and
  // marked.
  cameras_[0].stChangeTime.wYear = 1999;
  ASSERT_TRUE(Decode(EventAnswer(
      1, 1, 0, Element(Channel("\"channel\":\"CH1\",\"videoloss\":true"), "2024-12-31 23:59:59"))));
  EXPECT_EQ(cameras_[0].byVideoLoss, 1);
  EXPECT_EQ(cameras_[0].byVideoLossMark, 1);
  EXPECT_EQ(cameras_[0].stChangeTime.wYear, 1999);
}

// In these cases an uppercase R means recording under the keys m, i, p, c and h, but under r only
// MR and SR do. A textual m, G or R, additionally reports motion, so {"m":"G","h":"R"} gives both.
// A record_flag that is not an object reads as not recording.
TEST_F(DecoderTest, RecordingRule) {
  struct Case {
    const char* flag;  // null: no record_flag member
    uint8_t recording;
    bool motion;
  };
  for (const Case& c : {
           Case{"{\"m\":\"G\"}", 0, true},
           Case{"{\"m\":\"R\"}", 1, true},
           Case{"{\"r\":\"MR\"}", 1, false},
           Case{"{\"r\":\"SR\"}", 1, false},
           Case{"{\"r\":\"R\"}", 0, false},
           Case{"{\"i\":\"x\",\"p\":\"R\"}", 1, false},
           Case{"{\"m\":5,\"c\":\"R\"}", 1, false},
           Case{"{\"m\":\"G\",\"h\":\"R\"}", 1, true},
           Case{"{\"s\":\"r\"}", 0, false},
           Case{"{}", 0, false},
           Case{"[\"R\"]", 0, false},
           Case{"\"R\"", 0, false},
       }) {
    cameras_ = {};
    // The mark is set only on a change, so the stored value starts as the opposite of the expected
    // one. A case expecting 1 starts from 0, and a case expecting 0 starts from 1.
    cameras_[2].byRecording = 1 - c.recording;  // so that every case is a change
    ASSERT_TRUE(Decode(EventAnswer(
        1, 1, 0, Element(Channel(std::string("\"channel\":\"CH3\",\"record_flag\":") + c.flag)))));
    EXPECT_EQ(cameras_[2].byRecording, c.recording) << c.flag;
    EXPECT_EQ(cameras_[2].byRecordingMark, 1) << c.flag;
    EXPECT_EQ(cameras_[2].byMotion, c.motion ? 1 : 0) << c.flag;
    EXPECT_EQ(cameras_[2].byMotionMark, c.motion ? 1 : 0) << c.flag;
  }

  // The same recording state again changes nothing; no record_flag at all
  // clears the mark and keeps the value.
  cameras_ = {};
  cameras_[2].byRecording = 1;
  cameras_[2].byRecordingMark = 1;
  ASSERT_TRUE(Decode(EventAnswer(1, 1, 0, Element(Channel("\"channel\":\"CH3\"")))));
  EXPECT_EQ(cameras_[2].byRecording, 1);
  EXPECT_EQ(cameras_[2].byRecordingMark, 0);
  ASSERT_TRUE(Decode(
      EventAnswer(1, 1, 0, Element(Channel("\"channel\":\"CH3\",\"record_flag\":{\"m\":\"R\"}")))));
  // Recording was already 1 and the flag again says recording, so there is no change to mark.
  EXPECT_EQ(cameras_[2].byRecordingMark, 0);
}

// The number after the arrow counts from one, so Local<-3 is entry 2. Without a textual input name
// the channel's position is used, so CH4 gives entry 3. Zero is logged and falls to entry 0, while
// 257 and 99999999999 change nothing. An unknown channel or a non-boolean io_alarm drops the entry
// even when the input name is good.
TEST_F(DecoderTest, InputNumbersFromTheInputName) {
  DebugLogCapture log;
  struct Case {
    const char* members;
    int index;  // -1: no input entry changes
  };
  for (const Case& c : {
           Case{"\"channel\":\"CH1\",\"io_alarm\":true,\"input\":\"Local<-3\"", 2},
           Case{"\"channel\":\"CH1\",\"io_alarm\":true,\"input\":\"Local<-0\"", 0},
           Case{"\"channel\":\"CH4\",\"io_alarm\":true", 3},
           Case{"\"channel\":\"CH4\",\"io_alarm\":true,\"input\":7", 3},
           Case{"\"channel\":\"CH1\",\"io_alarm\":true,\"input\":\"Local<-257\"", -1},
           Case{"\"channel\":\"CH1\",\"io_alarm\":true,\"input\":\"Local<-99999999999\"", -1},
           Case{"\"channel\":\"CH9\",\"io_alarm\":true,\"input\":\"Local<-2\"", -1},
           Case{"\"channel\":\"CH1\",\"io_alarm\":\"yes\",\"input\":\"Local<-2\"", -1},
       }) {
    inputs_ = {};
    ASSERT_TRUE(Decode(EventAnswer(1, 1, 0, Element(Channel(c.members))))) << c.members;
    // Checking the whole array also catches a write to the wrong entry, not just a missing one.
    for (size_t i = 0; i < inputs_.size(); ++i) {
      const bool expected = static_cast<int>(i) == c.index;
      EXPECT_EQ(inputs_[i].byState, expected ? 1 : 0) << c.members << " input " << i;
      EXPECT_EQ(inputs_[i].byMark, expected ? 1 : 0) << c.members << " input " << i;
    }
  }
  EXPECT_EQ(log.Count(">>VARuvuzEzu<< ERMEventCheckResponse event input index error, (Local<-0)\n"),
            1u);
}

TEST_F(DecoderTest, OutputStatesFromEveryPlace) {
  DebugLogCapture log;
  struct Case {
    std::string element;
    // Expected zero-based output number and state, in the order the decoder appends them.
    std::vector<std::pair<int32_t, uint8_t>> nodes;
  };
  // Local->2 becomes number 1. The fourth case yields two nodes for number 0, since both Local->0
  // and a bare Local fall there and duplicates are kept, while the textual "on" is skipped. The
  // lowercase local->3 counts in the array form, but LOCAL->1 inside system_alarm does not.
  const std::vector<Case> cases = {
      {"\"alarm_out_state\":{\"Local->2\":true,\"Remote->1\":true}", {{1, 1}}},
      {"\"alarm_out_state\":[{\"Local->1\":false,\"local->3\":true}]", {{0, 0}, {2, 1}}},
      {"\"system_alarm\":[{\"alarm_out_state\":{\"Local->4\":true,\"LOCAL->1\":true}}]", {{3, 1}}},
      {"\"alarm_out_state\":{\"Local->0\":true,\"Local\":true,\"Local->x\":\"on\"}",
       {{0, 1}, {0, 1}}},
      {"\"alarm_out_state\":[5]", {}},
      {"\"alarm_out_state\":\"Local->1\"", {}},
      {"\"system_alarm\":[null]", {}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Decode(EventAnswer(1, 1, 0, Element(c.element)))) << c.element;
    ASSERT_EQ(outputs_.size(), c.nodes.size()) << c.element;
    // The count is rewritten whenever an alarm list is present, so lists that yield no nodes give
    // 0 rather than the previous count.
    EXPECT_EQ(outputCount_, static_cast<int32_t>(c.nodes.size()));
    for (size_t i = 0; i < c.nodes.size(); ++i) {
      EXPECT_EQ(outputs_[i].nNumber, c.nodes[i].first) << c.element;
      EXPECT_EQ(outputs_[i].byState, c.nodes[i].second) << c.element;
      EXPECT_EQ(outputs_[i].stTime.wYear, 2023);
    }
  }
  EXPECT_EQ(
      log.Count(">>VARuvuzEzu<< ERMEventCheckResponse event output index error, (Local->0)\n"), 1u);
}

TEST_F(DecoderTest, PlaybackFromDataAndFromSystemAlarm) {
  ASSERT_TRUE(
      Decode("{\"result\":\"success\",\"data\":{\"reader_id\":1,\"sequence\":1,\"lap_number\":0,"
             "\"device_playback_status\":false}}"));
  // bChanged tells a reported false from a status that was absent, since nValue is 0 in both.
  EXPECT_EQ(playback_.bChanged, 1);
  EXPECT_EQ(playback_.nValue, 0);

  // Clearing the result makes the next assertions depend on this answer alone.
  playback_ = {};
  ASSERT_TRUE(Decode(
      EventAnswer(1, 1, 0, Element("\"system_alarm\":[{\"device_playback_status\":true}]"))));
  EXPECT_EQ(playback_.bChanged, 1);
  EXPECT_EQ(playback_.nValue, 1);

  playback_ = {};
  ASSERT_TRUE(
      Decode(EventAnswer(1, 1, 0, Element("\"system_alarm\":[{\"device_playback_status\":1}]"))));
  // The number 1 is not a JSON boolean, so it is ignored instead of being read as true.
  EXPECT_EQ(playback_.bChanged, 0);
}

TEST_F(DecoderTest, ChannelNamesMatchIgnoringCaseAndUnknownOnesAreSkipped) {
  DebugLogCapture log;
  ASSERT_TRUE(Decode(EventAnswer(
      1, 1, 0,
      "[{\"time\":\"07/04/2023 13:05:09\",\"channel_alarm\":["
      "{\"channel\":\"cH4\",\"videoloss\":true,\"camera_connect_status\":{\"connect_status\":"
      "\"OffLine\"}},"
      "{\"channel\":\"CH5\",\"motion_alarm\":true},"
      "{\"channel\":\"IP_CH1\",\"motion_alarm\":true},"
      "null,{\"motion_alarm\":true},{\"channel\":3,\"motion_alarm\":true}]}]")));
  // The entries after CH4 have an unknown, missing or non-text channel, or are null. They are
  // skipped without failing the decode, so no camera gets a motion mark.
  EXPECT_EQ(cameras_[3].byVideoLoss, 1);
  for (size_t i = 0; i < cameras_.size(); ++i) {
    EXPECT_EQ(cameras_[i].byMotionMark, 0) << i;
  }
  // The status is logged in lowercase although the answer spells it OffLine.
  EXPECT_TRUE(
      log.Contains(">>VARUvuzEzu<< ERMEventCheckResponse camera_connect_status ERROR cam index(3) "
                   "status(offline)\n"));
}

TEST_F(DecoderTest, HostileAnswersChangeNothingOutsideTheirRules) {
  // The envelope and cursor are intact in each answer, so decoding returns true even though the
  // list has the wrong shape.
  const std::vector<std::string> lists = {
      "5",
      "\"x\"",
      "[5, \"a\", [1], {}]",
      "[{\"channel_alarm\":{\"channel\":\"CH1\"}}]",
      "[{\"channel_alarm\":[{\"channel\":\"CH1\",\"motion_alarm\":\"true\",\"videoloss\":1,"
      "\"record_flag\":null}]}]",
      "[{\"system_alarm\":{\"alarm_out_state\":{\"Local->1\":true}}}]",
      "[{\"time\":12,\"channel_alarm\":[{\"channel\":\"CH1\",\"motion_alarm\":true}]}]",
  };
  for (const std::string& list : lists) {
    cameras_ = {};
    inputs_ = {};
    ASSERT_TRUE(Decode(EventAnswer(1, 1, 0, list))) << list;
    EXPECT_TRUE(outputs_.empty()) << list;
    // Camera 0 is left out because the last list legitimately marks motion on CH1.
    for (size_t i = 1; i < cameras_.size(); ++i) {
      EXPECT_EQ(cameras_[i].byMotionMark + cameras_[i].byVideoLossMark, 0) << list;
    }
    for (const KSInputState& input : inputs_) EXPECT_EQ(input.byMark, 0) << list;
  }
  // A time that is not text leaves the time but still records the change.
  EXPECT_EQ(cameras_[0].byMotionMark, 1);
  // The loop resets the cameras before each list, so this state comes from the last one alone.
  EXPECT_EQ(cameras_[0].stChangeTime.wYear, 0);

  // Many entries for known and unknown channels, deeply nested noise.
  std::string many = "[{\"channel_alarm\":[";
  // The names run from CH0 to CH299, of which only CH1 to CH4 are in the table. Since 300 is even,
  // a channel gets the same motion value each time it returns: CH1 is always true, CH2 always
  // false.
  for (int i = 0; i < 5000; ++i) {
    many += std::string(i ? "," : "") + "{\"channel\":\"CH" + std::to_string(i % 300) +
            "\",\"motion_alarm\":" + (i % 2 ? "true" : "false") + "}";
  }
  many += "]}]";
  EXPECT_TRUE(Decode(EventAnswer(1, 1, 0, many)));
  // The brackets balance, so the text is valid JSON and it is the nesting depth that makes the
  // decode fail.
  std::string deep(200, '[');
  deep += std::string(200, ']');
  EXPECT_FALSE(Decode(EventAnswer(1, 1, 0, deep)));
}

}  // namespace
