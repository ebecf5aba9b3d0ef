/*
 * Formats the records a connection delivers as indented text, and reads two values from a
 * connection through Extend. Character fields go through FieldText, and counts taken from a record
 * are capped at the size of their table before a loop uses them. ReadModelName and
 * ReadVideoSourceCount each pass a zeroed buffer with a command number and pick the value out at a
 * fixed offset.
 */
#include "device_report.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <sstream>

namespace {

// Connection command 287: the model name, at 0x3C of the host's record.
constexpr int32_t kCmdModelName = 287;
// The name ends at 60 + 64 = 124, well inside the 256-byte buffer of ReadModelName.
constexpr size_t kModelNameOffset = 0x3C;
constexpr size_t kModelNameSize = 64;
// Connection command 388: the video source count, a u32 at offset 4.
constexpr int32_t kCmdVideoSourceCount = 388;

}  // namespace

// strnlen stops at size, so a field filled to its last byte without a NUL is not read past its
// end: four bytes "ABCD" give all four characters.
std::string FieldText(const char* field, size_t size) {
  return std::string(field, strnlen(field, size));
}

std::string Hex32(uint32_t value) {
  std::ostringstream out;
  // Width holds for the next output only, hex and fill until changed; 0x1F comes out as
  // 0x0000001f.
  out << "0x" << std::hex << std::setw(8) << std::setfill('0') << value;
  return out.str();
}

namespace {

// The quotes make an empty field or trailing spaces visible in the report.
std::string Quoted(const char* field, size_t size) {
  return "\"" + FieldText(field, size) + "\"";
}

}  // namespace

std::string DescribeCapability(const DeviceCapability& cap) {
  std::ostringstream out;
  out << "device:\n";
  out << "  name:          " << Quoted(cap.szDeviceName, sizeof(cap.szDeviceName)) << "\n";
  out << "  manufacturer:  " << Quoted(cap.szManufacturer, sizeof(cap.szManufacturer)) << "\n";
  out << "  firmware:      " << cap.dwFirmwareVersion << "\n";
  out << "  MAC:           " << MacText(cap.byMacAddress) << "\n";
  out << "  cameras:       " << cap.num_camera << "\n";
  out << "  talk-back:     " << (cap.wTalkBack != 0 ? "yes" : "no") << "\n";
  out << "  one-way audio: " << cap.wAudio1Way << "\n";
  out << "  alarm inputs:  " << cap.wAlarmInCount << " (enabled mask " << Hex32(cap.wAlarmInEnabled)
      << ")\n";
  // The line above prints the count as delivered, while the loop stops at the names the record has
  // room for.
  const size_t names = std::min<size_t>(cap.wAlarmInCount, DeviceCapability::kAlarmNames);
  for (size_t i = 0; i < names; ++i) {
    out << "    " << i << ": " << Quoted(cap.szAlarmInName[i], sizeof(cap.szAlarmInName[i]))
        << "\n";
  }
  out << "  alarm outputs: " << cap.wAlarmOutCount << " (mask " << Hex32(cap.wAlarmOutMask)
      << ")\n";
  const size_t channels = std::min<size_t>(cap.num_camera, DeviceCapability::kChannelEntries);
  out << "  channel names:\n";
  for (size_t i = 0; i < channels; ++i) {
    // The label printed is the entry's own channel number, which need not equal its index i.
    const DeviceChannelEntry& entry = cap.channel[i];
    out << "    " << entry.dwChannel << ": " << Quoted(entry.szName, sizeof(entry.szName)) << "\n";
  }
  return out.str();
}

std::string DescribeChannelBlock(const DeviceChannelBlock& block) {
  std::ostringstream out;
  out << "channel block:\n";
  out << "  channel mask:  " << Hex32(block.dwChannelMask) << "\n";
  out << "  PTZ mask:      " << Hex32(block.dwPTZChannelMask) << "\n";
  out << "  talk mask:     " << Hex32(block.dwTalkChannelMask) << "\n";
  out << "  one-way audio: " << block.wAudio1Way << "\n";
  return out.str();
}

std::string DescribeChannelTable(const NVRChannelTable& table) {
  std::ostringstream out;
  // Caps the rows only; the heading still shows dwTotalCam as delivered. Without an entry table
  // the heading is all that is returned.
  const uint32_t total = std::min<uint32_t>(table.dwTotalCam, NVRChannelTable::kMaxChannels);
  out << "channels: " << table.dwTotalCam << "\n";
  if (table.pEntries == nullptr) return out.str();
  for (uint32_t i = 0; i < total; ++i) {
    const NVRChannelEntry& e = table.pEntries[i];
    // setw must be repeated for each column, but left and right stay in force, hence the switch
    // back after the name. A name longer than 24 is not cut; it pushes the rest of its row to the
    // right.
    out << "  " << std::setw(3) << i << "  " << std::left << std::setw(24)
        << Quoted(e.szName, sizeof(e.szName)) << std::right << " video " << e.dwHaveVideo
        << "  ptz " << e.dwHavePTZ << "  audio " << e.dwHaveAudio << "  talk " << e.dwTalk << "\n";
  }
  return out.str();
}

std::string DescribeProfiles(std::span<const StreamProfile> profiles) {
  std::ostringstream out;
  out << "profiles: " << profiles.size() << "\n";
  for (const StreamProfile& p : profiles) {
    out << "  " << std::left << std::setw(10) << FieldText(p.profile_token, sizeof(p.profile_token))
        << std::right << " " << std::left << std::setw(5)
        << FieldText(p.codec_name, sizeof(p.codec_name)) << std::right << " " << p.width << "x"
        << p.height << "  fps " << p.fps << "  bitrate " << p.bitrate << "  gop " << p.gop
        << "  position " << p.channel_position << "\n";
    const std::string url = FieldText(p.rtsp_url, sizeof(p.rtsp_url));
    out << "             " << (url.empty() ? "(no RTSP address)" : url) << "\n";
  }
  return out.str();
}

std::string MacText(const uint8_t* bytes) {
  std::ostringstream out;
  out << std::hex << std::setfill('0');
  for (int i = 0; i < 6; ++i) {
    if (i > 0) out << ':';
    // Without the cast a uint8_t would be written as a character. Width 2 with the '0' fill turns
    // 0x0A into "0a".
    out << std::setw(2) << static_cast<unsigned>(bytes[i]);
  }
  return out.str();
}

std::optional<std::string> ReadModelName(IIPCamXConnection* connection) {
  alignas(8) uint8_t model[256] = {};
  // A refused command gives nullopt, while an accepted one with an empty name gives an empty
  // string, so callers can tell the two apart.
  if (!connection->Extend(kCmdModelName, model, 0)) return std::nullopt;
  return FieldText(reinterpret_cast<char*>(model + kModelNameOffset), kModelNameSize);
}

uint32_t ReadVideoSourceCount(IIPCamXConnection* connection) {
  alignas(8) uint8_t sources[16] = {};
  // The return value is not looked at: the buffer starts zeroed, so a call that writes nothing
  // yields a count of 0.
  connection->Extend(kCmdVideoSourceCount, sources, 0);
  uint32_t count = 0;
  // Copied rather than read through a cast pointer, which keeps clear of the aliasing rules for a
  // byte buffer.
  std::memcpy(&count, sources + 4, sizeof(count));
  return count;
}
