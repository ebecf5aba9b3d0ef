#include "probe_help.h"

#include <cstddef>
#include <cstring>

#include "probe_platform.h"

namespace {

struct CommandText {
  const char* name;
  const char* summary;
  const char* extra;  // the command's own options, one line each
};

// The options of every command that connects; profiles takes a few of them.
constexpr const char* kConnectOptions =
    "  --host H               the recorder's address (without it: the bundled simulator)\n"
    "  --port P               its HTTP port (needed with --host)\n"
    "  --user U               account name (default admin)\n"
    "  --password W           its password (default admin)\n"
    "  --token T              profile token the connection serves (default CH1_0)\n"
    "  --mode 6|7             6: save the device data file; 7: connect from it\n"
    "  --type N               connection type handed to the plug-in (default 4)\n"
    "  --timeout-ms N         wait for the connection's outcome (default 20000)\n"
    "  --http-timeout-ms N    per request inside the plug-in (default 5000; it takes 50000\n"
    "                         for one outside 15000-50000)\n";
constexpr const char* kProfilesOptions =
    "  --host H               the recorder's address (without it: the bundled simulator)\n"
    "  --port P               its HTTP port (needed with --host)\n"
    "  --user U               account name (default admin)\n"
    "  --password W           its password (default admin)\n"
    "  --camera N             the camera asked about, from 0 (default 0)\n";
constexpr const char* kCommonOptions =
    "  --debug                the plug-in's debug log and standard-output lines on\n"
    "                         standard error, each output line marked \"plug-in stdout:\"\n"
    "  --plugin PATH          the plug-in to load (default: the staged one)\n"
    "  --simulator PATH       the simulator to start (default: recorder-sim beside the probe)\n"
    "  --model NAME           the simulator's recorder model\n"
    "  --help                 this text\n";

constexpr CommandText kCommands[] = {
    {"connect", "connect, print what the plug-in learned of the recorder, disconnect", ""},
    {"events", "connect and print the event records the plug-in reports",
     "  --seconds N            how long to listen (default 10)\n"
     "  --mask M               event mask of the connection (default 0xFFFF)\n"},
    {"profiles", "a camera's stream profiles, asked without connecting (a setup page)", ""},
    {"capabilities", "connect and print a camera's stream capability text",
     "  --camera N             the camera asked about, from 0 (default 0)\n"},
    {"config", "print the camera's settings, change some and read them back",
     "  --stream 0|1           the stream --set-res, --set-fps and --set-bitrate change\n"
     "  --set-res WxH          stream size\n"
     "  --set-fps N            frame rate\n"
     "  --set-bitrate N        bit rate in kbit/s\n"
     "  --set-color B,C,H,S,SH brightness, contrast, hue, saturation, sharpness\n"
     "  --set-motion on|off|C0,C1,R0,R1  motion detection, or its zone on the 16x16 grid\n"
     "  --set-output PIN=0|1   an alarm output\n"
     "  --set-record on|off    recording\n"
     "  --set-name TEXT        the channel's name\n"},
    {"video", "receive live video and print its figures once a second",
     "  --seconds N            how long (default 10)\n"
     "  --sub                  the token's sub stream\n"
     "  --snapshot FILE.png    write the first decoded picture\n"
     "  --rtp-extension HEX    the simulator puts these header-extension bytes on frames\n"
     "  --break-at N           the simulator drops the stream after N seconds\n"},
    {"ptz", "move the camera, set or go to a preset, or run a cruise",
     "  --action A [VALUE]     up down left right up-left up-right down-left down-right\n"
     "                         zoom-in zoom-out focus-near focus-far iris-open iris-close\n"
     "                         (each then stops), preset-set N, preset-go N, cruise on|off\n"
     "  --param N              the action's value, as an option\n"},
    {"talk", "open a talk-back session and send sound",
     "  --seconds N            how long (default 3)\n"
     "  --tone                 a test tone instead of the microphone\n"},
    {"check", "run every capability in turn and print one row per check",
     "  --seconds N            seconds of video per stream (default 10)\n"
     "  --channels N           channels whose streams are received (default 0: all)\n"
     "  --report FILE.html     a self-contained HTML report\n"
     "  --json FILE.json       the rows as JSON\n"
     "  --active               PTZ may move the camera and talk-back may open\n"},
    {"capture", "run check through a recording relay and write every exchange for replay",
     "  --out FILE.json        where the capture is written (required)\n"
     "  --anonymize            also replace MACs, serials, addresses and names\n"
     "  --seconds N            seconds of video per stream (default 2)\n"
     "  --channels N           channels whose streams are received (default 0: all)\n"
     "  --active               also a PTZ move and a short talk-back\n"},
};

constexpr const char* kExitCodes =
    "exit codes:\n"
    "  0  done: connected, and the command did its job\n"
    "  1  the connection failed or was refused, or the command could not do its job\n"
    "  2  a usage error\n"
    "  3  the plug-in could not be loaded\n"
    "  4  no connection outcome within --timeout-ms\n"
    "  5  the bundled simulator could not be started\n"
    "  6  capture: incomplete (an exchange failed, or no login was accepted)\n";

const CommandText* Find(const std::string& command) {
  for (const CommandText& text : kCommands) {
    if (command == text.name) return &text;
  }
  return nullptr;
}

}  // namespace

bool IsCommand(const std::string& command) {
  return Find(command) != nullptr;
}

std::string ProbeOverview() {
  std::string text = "usage: ipcamx-probe COMMAND [options]\ncommands:\n";
  for (const CommandText& command : kCommands) {
    std::string name = command.name;
    name.resize(14, ' ');
    text += "  " + name + command.summary + "\n";
  }
  text += "ipcamx-probe COMMAND --help lists a command's options.\n";
  text += "ipcamx-probe --version [--plugin PATH] names the probe's and the plug-in's builds.\n";
  text += kExitCodes;
  text += BuildLimits();
  return text;
}

std::string CommandHelp(const std::string& name) {
  const CommandText* command = Find(name);
  if (command == nullptr) return std::string();
  const bool profiles = name == "profiles";
  std::string text = "usage: ipcamx-probe " + name + " [options]\n" + command->summary + "\n";
  text += profiles ? kProfilesOptions : kConnectOptions;
  text += command->extra;
  text += kCommonOptions;
  text += BuildLimits();
  return text;
}
