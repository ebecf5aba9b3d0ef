// The request body of every PTZ action code.
#include <gtest/gtest.h>

#include <string>

#include "ptz/ks_ptz.h"

namespace {

// Spells out the expected text of a movement command byte for byte, spaces and key order included,
// because the test compares strings and not parsed JSON. The channel is fixed to the "CH2" that
// the tests pass in. Speed is 50 except for the cruise commands, which expect 5.
std::string Move(const char* cmd, const char* state, int speed = 50) {
  return std::string("{\"version\": \"1.0\", \"data\":{\"channel\":\"CH2\",\"cmd\":\"") + cmd +
         "\",\"state\":\"" + state + "\",\"speed\":" + std::to_string(speed) +
         ",\"zoom_step\":1,\"zoom_slider\":50,\"focus_step\":1,\"focus_slider\":50}}";
}

// Differs from a movement body in having no state key and in ending with the preset number and a
// fixed time of 15.
std::string Preset(const char* cmd, int number) {
  return std::string("{\"version\": \"1.0\", \"data\":{\"channel\":\"CH2\",\"cmd\":\"") + cmd +
         "\",\"speed\":50,\"zoom_step\":1,\"zoom_slider\":50,\"focus_step\":1,"
         "\"focus_slider\":50,\"preset_point_no\":" +
         std::to_string(number) + ",\"preset_point_time\":15}}";
}

TEST(PtzBodyTest, EveryCodeGivesItsText) {
  struct Case {
    int32_t action;
    uint32_t parameter;
    // Code of the action sent just before. It matters for stop codes, which have no direction of
    // their own.
    int32_t previous;
    std::string body;
  };
  // Trace of the stop rows: code 2 after 1 stops Down, since 1 belongs to its pair, but after 3, a
  // Left start, it falls back to Up. Code 19 serves four diagonals and falls back to DownLeft. For
  // code 28 the parameter picks the state: 1 starts the cruise, while 2 and 256 stop it. Codes 32
  // and 33 carry the parameter through as the preset number.
  const Case cases[] = {
      {0, 256, 0, Move("Ptz_Cmd_Up", "Start")},
      {1, 256, 0, Move("Ptz_Cmd_Down", "Start")},
      {3, 256, 0, Move("Ptz_Cmd_Left", "Start")},
      {4, 256, 0, Move("Ptz_Cmd_Right", "Start")},
      {6, 256, 0, Move("Ptz_Cmd_ZoomAdd", "Start")},
      {7, 256, 0, Move("Ptz_Cmd_ZoomMinus", "Start")},
      {9, 256, 0, Move("Ptz_Cmd_FocusAdd", "Start")},
      {10, 256, 0, Move("Ptz_Cmd_FocusMinus", "Start")},
      {12, 256, 0, Move("Ptz_Cmd_IrisAdd", "Start")},
      {13, 256, 0, Move("Ptz_Cmd_IrisMinus", "Start")},
      {15, 256, 0, Move("Ptz_Cmd_UpRight", "Start")},
      {16, 256, 0, Move("Ptz_Cmd_UpLeft", "Start")},
      {17, 256, 0, Move("Ptz_Cmd_DownRight", "Start")},
      {18, 256, 0, Move("Ptz_Cmd_DownLeft", "Start")},
      // A stop names its pair's start when that start came just before it,
      // else the table's fixed direction.
      {2, 256, 0, Move("Ptz_Cmd_Up", "Stop")},
      {2, 256, 1, Move("Ptz_Cmd_Down", "Stop")},
      {2, 256, 3, Move("Ptz_Cmd_Up", "Stop")},
      {5, 256, 3, Move("Ptz_Cmd_Left", "Stop")},
      {5, 256, 4, Move("Ptz_Cmd_Right", "Stop")},
      {8, 256, 7, Move("Ptz_Cmd_ZoomMinus", "Stop")},
      {8, 256, 6, Move("Ptz_Cmd_ZoomAdd", "Stop")},
      {11, 256, 10, Move("Ptz_Cmd_FocusMinus", "Stop")},
      {11, 256, 2, Move("Ptz_Cmd_FocusAdd", "Stop")},
      {14, 256, 13, Move("Ptz_Cmd_IrisMinus", "Stop")},
      {14, 256, 0, Move("Ptz_Cmd_IrisAdd", "Stop")},
      {19, 256, 15, Move("Ptz_Cmd_UpRight", "Stop")},
      {19, 256, 16, Move("Ptz_Cmd_UpLeft", "Stop")},
      {19, 256, 17, Move("Ptz_Cmd_DownRight", "Stop")},
      {19, 256, 18, Move("Ptz_Cmd_DownLeft", "Stop")},
      {19, 256, 0, Move("Ptz_Cmd_DownLeft", "Stop")},
      {28, 1, 0, Move("Ptz_Cmd_Cruise", "Start", 5)},
      {28, 256, 0, Move("Ptz_Cmd_Cruise", "Stop", 5)},
      {28, 2, 0, Move("Ptz_Cmd_Cruise", "Stop", 5)},
      {32, 256, 0, Preset("Ptz_Cmd_CallPreset", 256)},
      {32, 5, 0, Preset("Ptz_Cmd_CallPreset", 5)},
      {33, 7, 0, Preset("Ptz_Cmd_AddPreset", 7)},
  };
  // The message names action and previous because several rows share an action code and differ
  // only in what came before.
  for (const Case& c : cases) {
    EXPECT_EQ(CKSPTZ::BuildBody(c.action, c.parameter, c.previous, "CH2"), c.body)
        << "action " << c.action << " previous " << c.previous;
  }
}

TEST(PtzBodyTest, CodesWithoutCommandGiveEmptyText) {
  // Picks codes from the gaps around the known ones (20 to 27, 29 to 31, 34 upwards) and the ends
  // of the int8_t range that a queued action can hold. The answer is empty text, not an error, and
  // the queue still sends such an action as a request without a body.
  for (int32_t action : {20, 24, 27, 29, 31, 34, 127, -1, -128}) {
    EXPECT_EQ(CKSPTZ::BuildBody(action, 256, 0, "CH2"), "") << action;
  }
}

}  // namespace
