#include "probe_config.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "device_report.h"
#include "failure_reason.h"
#include "host_callbacks.h"
#include "ipcamx/ipcamx.h"
#include "plugin_loader.h"
#include "probe_connection.h"
#include "probe_output.h"
#include "probe_session.h"
#include "probe_setup.h"
#include "simulator_process.h"

namespace {

// Connection commands.
constexpr int32_t kCmdSetRecord = 283;  // u32 monitor mode at 0x18
constexpr int32_t kCmdGetRecord = 284;  // switch, stream mode, prerecord from 0xAC
constexpr int32_t kCmdSetName = 288;    // NUL-terminated name at 0x14
// Offsets into the reply buffer of ReadRecordSetting. Switch and mode are read as four bytes each,
// prerecord as a single byte.
constexpr size_t kRecordSwitchOffset = 0xAC;
constexpr size_t kRecordModeOffset = 0xB0;
constexpr size_t kRecordPrerecordOffset = 0xB4;
constexpr size_t kNameOffset = 0x14;
// Counts the terminating NUL, so a name has room for 127 bytes.
constexpr size_t kNameSize = 128;
// Video commands.
constexpr int32_t kCmdSetCamRes = 111;
constexpr int32_t kCmdGetVideoSetting = 328;  // camera at 0x10, setting record at 0x28
constexpr size_t kSettingCameraOffset = 0x10;
constexpr size_t kSettingOffset = 0x28;
constexpr uint32_t kKeepQuality = 6;

// What the print and set functions work on. The object is borrowed from the ProbeConnection,
// channel counts from zero, and stream is used only by SetCamRes.
struct Target {
  IIPCamXObject* object;
  int32_t channel;
  uint32_t stream;
};

// Strict decimal parse: the whole text must be one number that fits 32 bits. "12x", " 12", "+12"
// and an empty string fail, while "-12" passes. out may already be changed when trailing text
// makes the result false, so callers go by the return value.
bool ParseInt(const std::string& text, int32_t& out) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return !text.empty() && ec == std::errc() && ptr == end;
}

// "a,b,c" into numbers; false unless exactly count of them.
bool ParseList(const std::string& text, char separator, size_t count, std::vector<int32_t>& out) {
  // Old contents go first, which lets SetMotion pass a list prefilled with defaults. After a
  // failure out may hold the pieces read so far.
  out.clear();
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    int32_t value = 0;
    // An empty piece fails in ParseInt, so "1,,2" and a trailing separator are both refused.
    // "1920x1080" split at 'x' gives 1920 and 1080.
    if (!ParseInt(text.substr(start, end == std::string::npos ? std::string::npos : end - start),
                  value)) {
      return false;
    }
    out.push_back(value);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out.size() == count;
}

// CH3_1: camera 2, stream 1.
void ChannelOfToken(const std::string& token, int32_t& channel, uint32_t& stream) {
  // Zero is the fallback for both, so a token in another form selects the first camera and stream
  // 0 instead of failing.
  channel = 0;
  stream = 0;
  const size_t at = token.find("CH");
  const size_t bar = token.rfind('_');
  // The last test demands at least one character between "CH" and the underscore. In "CH3_1" at is
  // 0 and bar is 3, so the one digit at position 2 is taken.
  if (at == std::string::npos || bar == std::string::npos || bar <= at + 2) return;
  int32_t number = 0;
  // Tokens count cameras from one and the plug-in calls from zero: 3 becomes 2. A zero, negative
  // or unreadable number leaves channel at 0.
  if (ParseInt(token.substr(at + 2, bar - at - 2), number) && number > 0) channel = number - 1;
  stream = token.substr(bar + 1) == "1" ? 1 : 0;
}

// Several codec ids share a name, so the printed name does not tell which id the plug-in reported.
const char* CodecName(int32_t codecId) {
  switch (codecId) {
    case 5:
      return "MJPEG";
    case 6:
    case 25:
      return "H.264";
    case 28:
    case 29:
      return "H.265";
    default:
      return "unknown";
  }
}

void PrintStreams(const Target& t) {
  VideoSetting setting;
  if (!ReadVideoSetting(t.object, t.channel, setting)) {
    std::fprintf(ProbeOut(), "streams: read failed\n");
    return;
  }
  std::fprintf(ProbeOut(), "streams: camera %d count %d\n", setting.camera_index,
               setting.stream_count);
  for (int32_t k = 0; k < setting.stream_count && k < 2; ++k) {
    const VideoStreamSetting& s = setting.stream[k];
    const bool variable = s.rate_control == 1;
    std::fprintf(ProbeOut(), "  stream %d: %s %dx%d fps %d gop %d %s bitrate %d quality %d\n", k,
                 CodecName(s.codec_id), s.width, s.height, variable ? s.vbr_fps : s.cbr_fps, s.gop,
                 variable ? "VBR" : (s.rate_control == 2 ? "CBR" : "-"),
                 variable ? s.vbr_bitrate : s.cbr_bitrate, s.quality);
  }
}

void PrintColour(const Target& t) {
  ColorAttribute colour{};
  if (!t.object->m_pVideo->GetCameraAttribute(&colour, 0, t.channel, 0)) {
    std::fprintf(ProbeOut(), "colour: read failed\n");
    return;
  }
  uint32_t adjustable = 0;
  t.object->m_pConnection->GetIPCamAttrAdj(&adjustable, t.channel, 0);
  std::fprintf(
      ProbeOut(),
      "colour: brightness %d contrast %d hue %d saturation %d sharpness %d adjustable 0x%02x\n",
      colour.brightness, static_cast<int8_t>(colour.contrast), static_cast<int8_t>(colour.hue),
      static_cast<int8_t>(colour.saturation), colour.sharpness, static_cast<unsigned>(adjustable));
}

void PrintMotion(const Target& t) {
  MotionInfo info{};
  if (!t.object->m_pMotion->GetMotionInfo(&info, 0, 0)) {
    std::fprintf(ProbeOut(), "motion: read failed\n");
    return;
  }
  if ((info.flags & MotionInfo::kDetectionOn) == 0) {
    std::fprintf(ProbeOut(), "motion: off\n");
    return;
  }
  std::fprintf(ProbeOut(), "motion: on flags 0x%04x sensitivity %u\n",
               static_cast<unsigned>(info.flags), static_cast<unsigned>(info.zone[0].sensitivity));
  for (size_t z = 0; z < MotionInfo::kZones; ++z) {
    if ((info.flags & (1u << z)) == 0) continue;
    const MotionZone& zone = info.zone[z];
    std::fprintf(ProbeOut(), "  zone %zu: columns %u-%u rows %u-%u\n", z, zone.first_column,
                 zone.column_end, zone.first_row, zone.row_end);
  }
  std::fputs(DrawMotionGrid(info).c_str(), ProbeOut());
}

void PrintIO(const Target& t) {
  IOInfo io{};
  t.object->m_pIOCtrl->GetIOInfo(&io, 0, 0);
  uint32_t mask = 0;
  uint32_t enabled = 0;
  const bool ok = t.object->m_pIOCtrl->GetEnabled(1, &mask, &enabled, 0, 0);
  std::fprintf(ProbeOut(), "io: inputs %u outputs %u enabled %s0x%x\n", io.input_count,
               io.output_count, ok ? "" : "(stale) ", static_cast<unsigned>(enabled));
  for (size_t i = 0; i < io.input_count && i < IOInfo::kMaxNames; ++i) {
    std::fprintf(ProbeOut(), "  input %zu: %s %s%s\n", i,
                 FieldText(io.input_names[i], sizeof(io.input_names[i])).c_str(),
                 (enabled & (1u << i)) != 0 ? "on" : "off",
                 (io.normally_closed_mask & (1u << i)) != 0 ? " normally closed" : "");
  }
  for (size_t j = 0; j < io.output_count && j < IOInfo::kMaxNames; ++j) {
    std::fprintf(ProbeOut(), "  output %zu: %s\n", j,
                 FieldText(io.output_names[j], sizeof(io.output_names[j])).c_str());
  }
}

void PrintRecord(const Target& t) {
  RecordSetting record;
  if (!ReadRecordSetting(t.object, record)) {
    std::fprintf(ProbeOut(), "record: read failed\n");
    return;
  }
  std::fprintf(ProbeOut(), "record: %s stream %s prerecord %s\n", record.on ? "on" : "off",
               record.dualStream ? "DualStream" : "Mainstream", record.prerecord ? "on" : "off");
}

void PrintConfig(const Target& t) {
  PrintStreams(t);
  PrintColour(t);
  PrintMotion(t);
  PrintIO(t);
  PrintRecord(t);
  std::fflush(ProbeOut());
}

// Handles res, fps and bitrate with one request. Only the fields of the named setting are filled
// in and the others stay zero, apart from the fixed quality value and the stream number. The
// camera is not in the request but goes as the last argument of Extend.
bool SetCamRes(const Target& t, const ConfigChange& change) {
  SetCamResRequest request{};
  request.quality = kKeepQuality;
  request.stream_no = t.stream;
  int32_t value = 0;
  std::vector<int32_t> size;
  if (change.setting == "res") {
    // ParseList has to come first, since size[0] and size[1] exist only after it succeeds. The
    // upper limits protect the 16-bit casts: 70000 would otherwise be sent as 4464.
    if (!ParseList(change.value, 'x', 2, size) || size[0] <= 0 || size[1] <= 0 ||
        size[0] > UINT16_MAX || size[1] > UINT16_MAX) {
      return false;
    }
    request.width = static_cast<uint16_t>(size[0]);
    request.height = static_cast<uint16_t>(size[1]);
  } else {
    if (!ParseInt(change.value, value) || value <= 0 || value > UINT16_MAX) return false;
    if (change.setting == "fps") {
      request.fps = static_cast<uint16_t>(value);
    } else {
      request.bitrate = static_cast<uint16_t>(value);
    }
  }
  return t.object->m_pVideo->Extend(kCmdSetCamRes, &request, t.channel);
}

bool SetColour(const Target& t, const std::string& value) {
  std::vector<int32_t> v;
  // Exactly five numbers in the order brightness, contrast, hue, saturation, sharpness, the order
  // PrintColour prints them in.
  if (!ParseList(value, ',', 5, v)) return false;
  ColorAttribute colour{};
  colour.brightness = static_cast<uint8_t>(v[0]);
  // A negative value travels as its byte pattern: -10 is stored as 246, and the cast in
  // PrintColour turns it back into -10.
  colour.contrast = static_cast<uint8_t>(v[1]);
  colour.hue = static_cast<uint8_t>(v[2]);
  colour.saturation = static_cast<uint8_t>(v[3]);
  colour.sharpness = static_cast<uint8_t>(v[4]);
  uint32_t halves[2];
  // The setter takes two 32-bit values instead of a pointer, so the first eight bytes of the
  // struct are copied as they lie in memory. A change to the layout of ColorAttribute changes what
  // is sent.
  std::memcpy(halves, &colour, sizeof(halves));
  return t.object->m_pVideo->SetCameraAttribute(halves[0], halves[1], t.channel, 0);
}

// Builds a new record around zone 0 only. Valid bits of other zones are not carried over, so
// setting motion replaces a layout of several zones with one.
bool SetMotion(const Target& t, const std::string& value) {
  MotionInfo info{};
  // The recorder's own sensitivity is kept.
  MotionInfo current{};
  if (t.object->m_pMotion->GetMotionInfo(&current, 0, 0)) {
    info.zone[0].sensitivity = current.zone[0].sensitivity;
  }
  if (value == "off") {
    info.flags = 0;
  } else {
    // "on" keeps these defaults, the whole 16 x 16 grid. A list gives first column, column end,
    // first row, row end: "4,8,2,6" covers columns 4 to 7 and rows 2 to 5, 16 cells.
    std::vector<int32_t> z{0, 16, 0, 16};
    if (value != "on" && !ParseList(value, ',', 4, z)) return false;
    info.flags = MotionInfo::kDetectionOn | 1u;
    info.zone[0].first_column = static_cast<uint16_t>(z[0]);
    info.zone[0].column_end = static_cast<uint16_t>(z[1]);
    info.zone[0].first_row = static_cast<uint16_t>(z[2]);
    info.zone[0].row_end = static_cast<uint16_t>(z[3]);
  }
  return t.object->m_pMotion->SetMotionInfo(&info, 0, 0);
}

bool SetOutput(const Target& t, const std::string& value) {
  std::vector<int32_t> v;
  // The number left of '=' picks the output and the one on the right is its new value.
  if (!ParseList(value, '=', 2, v)) return false;
  return t.object->m_pIOCtrl->SetOutputPinValue(v[0], v[1], 0, 0);
}

bool SetRecord(const Target& t, const std::string& value) {
  // Other words are refused here, because nothing after this point can report a failure.
  if (value != "on" && value != "off") return false;
  uint8_t record[64] = {};
  const uint32_t monitor = value == "off" ? 2 : 1;
  std::memcpy(record + 0x18, &monitor, sizeof(monitor));
  t.object->m_pConnection->Extend(kCmdSetRecord, record, 0);
  return true;  // the command reports nothing; the read-back shows it
}

bool SetName(const Target& t, const std::string& value) {
  uint8_t record[kNameOffset + kNameSize] = {};
  // At most 127 bytes are copied into a zeroed buffer, so the name always ends in NUL. A longer
  // one is cut without an error.
  std::memcpy(record + kNameOffset, value.data(), std::min(value.size(), kNameSize - 1));
  return t.object->m_pConnection->Extend(kCmdSetName, record, 0);
}

bool Apply(const Target& t, const ConfigChange& change) {
  if (change.setting == "res" || change.setting == "fps" || change.setting == "bitrate") {
    return SetCamRes(t, change);
  }
  if (change.setting == "color") return SetColour(t, change.value);
  if (change.setting == "motion") return SetMotion(t, change.value);
  if (change.setting == "output") return SetOutput(t, change.value);
  if (change.setting == "record") return SetRecord(t, change.value);
  // Whatever matched no branch above is taken as a device name, so a new setting needs its own
  // branch before this line.
  return SetName(t, change.value);
}

}  // namespace

// Request and reply share one buffer: the camera number goes in near the front and the setting
// record comes back behind it. setting is left untouched on failure.
bool ReadVideoSetting(IIPCamXObject* object, int32_t channel, VideoSetting& setting) {
  // Sized from the struct, so the copy below stays inside the buffer if VideoSetting grows.
  std::vector<uint8_t> request(kSettingOffset + sizeof(VideoSetting), 0);
  const auto camera = static_cast<uint32_t>(channel);
  std::memcpy(request.data() + kSettingCameraOffset, &camera, sizeof(camera));
  if (!object->m_pVideo->Extend(kCmdGetVideoSetting, request.data(), channel)) return false;
  std::memcpy(&setting, request.data() + kSettingOffset, sizeof(setting));
  return true;
}

bool ReadRecordSetting(IIPCamXObject* object, RecordSetting& setting) {
  uint8_t record[256] = {};
  if (!object->m_pConnection->Extend(kCmdGetRecord, record, 0)) return false;
  uint32_t recordSwitch = 0;
  uint32_t mode = 0;
  // Copied out with memcpy because the byte buffer promises no alignment for a 32-bit read.
  std::memcpy(&recordSwitch, record + kRecordSwitchOffset, sizeof(recordSwitch));
  std::memcpy(&mode, record + kRecordModeOffset, sizeof(mode));
  setting.on = recordSwitch != 0;
  setting.dualStream = mode != 0;
  setting.prerecord = record[kRecordPrerecordOffset] != 0;
  return true;
}

// Does not look at the detection bit, so a caller that cares must test it first, as PrintMotion
// does. Each row is two spaces, 16 cells and a line break.
std::string DrawMotionGrid(const MotionInfo& info) {
  std::string out;
  for (uint32_t r = 0; r < 16; ++r) {
    out += "  ";
    for (uint32_t c = 0; c < 16; ++c) {
      bool set = false;
      for (size_t z = 0; z < MotionInfo::kZones && !set; ++z) {
        const MotionZone& zone = info.zone[z];
        // Ends are exclusive, so a zone whose end equals its start draws nothing. With columns 4
        // to 8, a row inside the zone reads "....####........". Overlapping zones simply merge, as
        // the search stops at the first hit.
        set = (info.flags & (1u << z)) != 0 && c >= zone.first_column && c < zone.column_end &&
              r >= zone.first_row && r < zone.row_end;
      }
      out += set ? '#' : '.';
    }
    out += '\n';
  }
  return out;
}

int RunConfig(const ProbeOptions& options) {
  PluginLoader plugin;
  SimulatorProcess simulator;
  ProbeTarget target;
  const int ready = PrepareProbe(options, false, plugin, simulator, target);
  if (ready != kExitConnected) return ready;
  std::fprintf(ProbeOut(), "recorder: %s:%u user %s token %s\n", target.host.c_str(),
               static_cast<unsigned>(target.port), options.user.c_str(), options.token.c_str());
  std::fflush(ProbeOut());

  IPCamXConnInfo info = MakeProbeConnInfo(options, target);
  ProbeConnection connection(plugin);
  if (!connection.Connect(info, nullptr)) return kExitRefused;

  int exitCode = connection.Await(options.timeoutMs, ProbeNeeds::kObject);
  if (exitCode == kExitConnected) {
    IIPCamXObject* object = connection.Object();
    Target t{object, 0, 0};
    ChannelOfToken(options.token, t.channel, t.stream);
    if (options.stream >= 0) t.stream = static_cast<uint32_t>(options.stream);
    DeviceCapability capability{};
    object->m_pConnection->GetIPCamInfo(&capability, 0);
    std::fprintf(ProbeOut(), "device name: %s\n",
                 FieldText(capability.szDeviceName, sizeof(capability.szDeviceName)).c_str());
    PrintConfig(t);
    if (!options.changes.empty()) {
      for (const ConfigChange& change : options.changes) {
        const uint64_t mark = PluginLog().Mark();
        const bool ok = Apply(t, change);
        std::fprintf(ProbeOut(), "set %s %s: %s\n", change.setting.c_str(), change.value.c_str(),
                     ok ? "ok" : "failed");
        if (!ok) {
          exitCode = kExitRefused;
          std::fputs(FormatReason(ExplainRefusal("the plug-in refused to set " + change.setting +
                                                     " to " + change.value,
                                                 PluginLog().LinesSince(mark)))
                         .c_str(),
                     ProbeOut());
        }
      }
      std::fprintf(ProbeOut(), "read back:\n");
      PrintConfig(t);
    }
  }
  std::fflush(ProbeOut());
  connection.Close();
  std::fprintf(ProbeOut(), "disconnect: done\n");
  std::fflush(ProbeOut());
  simulator.Stop();
  return exitCode;
}
