#include "probe_options.h"

#include <charconv>
#include <limits>

namespace {

bool ParseNumber(const std::string& text, uint64_t max, uint64_t& out) {
  if (text.empty()) return false;
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || value > max) return false;
  out = value;
  return true;
}

bool IsConfigSetting(const std::string& setting) {
  for (const char* known :
       {"res", "fps", "bitrate", "color", "motion", "output", "record", "name"}) {
    if (setting == known) return true;
  }
  return false;
}

}  // namespace

const char* ProbeUsage() {
  return "usage: ipcamx-probe connect [--host H --port P] [--user U] [--password W]\n"
         "                            [--token CH1_0] [--mode 6|7] [--type N]\n"
         "                            [--timeout-ms N] [--http-timeout-ms N] [--debug]\n"
         "                            [--plugin PATH] [--simulator PATH] [--model NAME]\n"
         "       ipcamx-probe events [the options of connect] [--seconds N] [--mask M]\n"
         "       ipcamx-probe profiles [--host H --port P] [--user U] [--password W]\n"
         "                             [--camera N]\n"
         "       ipcamx-probe capabilities [the options of connect] [--camera N]\n"
         "       ipcamx-probe config [the options of connect] [--stream 0|1]\n"
         "                           [--set-res WxH] [--set-fps N] [--set-bitrate N]\n"
         "                           [--set-color B,C,H,S,SH] [--set-motion on|off|C0,C1,R0,R1]\n"
         "                           [--set-output PIN=0|1] [--set-record on|off]\n"
         "                           [--set-name TEXT]\n"
         "       ipcamx-probe video [the options of connect] [--seconds N] [--sub]\n"
         "                          [--snapshot FILE.png] [--rtp-extension HEX] [--break-at N]\n"
         "       ipcamx-probe ptz [the options of connect] --action A [--param N]\n"
         "         A: up down left right up-left up-right down-left down-right zoom-in\n"
         "            zoom-out focus-near focus-far iris-open iris-close (each then stops),\n"
         "            preset-set N, preset-go N, cruise on|off\n"
         "       ipcamx-probe talk [the options of connect] [--seconds N] [--tone]\n"
         "       ipcamx-probe check [the options of connect] [--seconds N] [--channels N]\n"
         "                          [--report FILE.html] [--json FILE.json] [--active]\n"
         "       ipcamx-probe capture [the options of check] --out FILE.json [--anonymize]\n"
         "Without --host the bundled recorder simulator is started on loopback; events\n"
         "then changes its state now and then so that the records show, and video can\n"
         "ask it for header-extension bytes and for a stream break after N seconds.\n"
         "profiles asks what a host's setup page shows without connecting; capabilities\n"
         "prints a camera's stream capability text. check runs every capability in turn\n"
         "and prints one row per check; --channels limits the channels whose streams\n"
         "are received (0: all).\n";
}

std::optional<ProbeOptions> ParseProbeOptions(const std::vector<std::string>& args,
                                              std::string& error) {
  ProbeOptions options;
  if (args.empty()) {
    error = "no command given";
    return std::nullopt;
  }
  options.command = args[0];
  if (options.command == "talk") options.seconds = 3;
  const bool query = options.command == "profiles" || options.command == "capabilities";
  const bool check = options.command == "check";
  if (options.command != "connect" && options.command != "events" && options.command != "config" &&
      options.command != "video" && options.command != "ptz" && options.command != "talk" &&
      !query && !check) {
    error = "unknown command '" + options.command + "'";
    return std::nullopt;
  }
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name == "--debug") {
      options.debug = true;
      continue;
    }
    if (name == "--sub" && options.command == "video") {
      options.sub = true;
      continue;
    }
    if (name == "--tone" && options.command == "talk") {
      options.tone = true;
      continue;
    }
    if (name == "--active" && check) {
      options.active = true;
      continue;
    }
    if (i + 1 >= args.size()) {
      error = (name.rfind("--", 0) == 0 ? "missing value for " : "unexpected argument ") + name;
      return std::nullopt;
    }
    const std::string& value = args[++i];
    uint64_t number = 0;
    auto numeric = [&](uint64_t max) {
      if (ParseNumber(value, max, number)) return true;
      error = "invalid value '" + value + "' for " + name;
      return false;
    };
    if (name == "--host") {
      if (value.empty()) {
        error = "empty value for --host";
        return std::nullopt;
      }
      options.host = value;
    } else if (name == "--port") {
      if (!numeric(65535) || number == 0) {
        if (error.empty()) error = "invalid value '" + value + "' for --port";
        return std::nullopt;
      }
      options.port = static_cast<uint16_t>(number);
      options.portGiven = true;
    } else if (name == "--user") {
      options.user = value;
    } else if (name == "--password") {
      options.password = value;
    } else if (name == "--token") {
      options.token = value;
    } else if (name == "--mode") {
      if (value != "6" && value != "7") {
        error = "--mode takes 6 or 7";
        return std::nullopt;
      }
      options.mode = value == "6" ? 6 : 7;
    } else if (name == "--type") {
      if (!numeric(std::numeric_limits<uint32_t>::max())) return std::nullopt;
      options.type = static_cast<uint32_t>(number);
    } else if (name == "--timeout-ms") {
      if (!numeric(std::numeric_limits<uint32_t>::max())) return std::nullopt;
      options.timeoutMs = static_cast<uint32_t>(number);
    } else if (name == "--http-timeout-ms") {
      if (!numeric(std::numeric_limits<uint32_t>::max())) return std::nullopt;
      options.httpTimeoutMs = static_cast<uint32_t>(number);
    } else if (name == "--plugin") {
      options.plugin = value;
    } else if (name == "--simulator") {
      options.simulator = value;
    } else if (name == "--model") {
      options.model = value;
    } else if (name == "--snapshot" && options.command == "video") {
      options.snapshot = value;
    } else if (name == "--rtp-extension" && options.command == "video") {
      if (value.empty() || value.size() % 2 != 0 || value.size() > 2048 ||
          value.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        error = "--rtp-extension takes pairs of hex digits";
        return std::nullopt;
      }
      options.rtpExtensionHex = value;
    } else if (name == "--break-at" && options.command == "video") {
      if (!numeric(3600)) return std::nullopt;
      options.breakAtSeconds = static_cast<uint32_t>(number);
    } else if (name == "--action" && options.command == "ptz") {
      options.action = value;
      // "preset-go 3", "cruise on": the action's own value may follow it.
      if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
        const std::string& next = args[++i];
        if (next == "on" || next == "off") {
          options.param = next == "on" ? 1 : 0;
        } else if (!ParseNumber(next, 255, number)) {
          error = "invalid value '" + next + "' for --action " + value;
          return std::nullopt;
        } else {
          options.param = static_cast<uint32_t>(number);
        }
        options.paramGiven = true;
      }
    } else if (name == "--param" && options.command == "ptz") {
      if (!numeric(255)) return std::nullopt;
      options.param = static_cast<uint32_t>(number);
      options.paramGiven = true;
    } else if (name == "--seconds" && options.command != "connect") {
      if (!numeric(3600) || number == 0) {
        if (error.empty()) error = "invalid value '" + value + "' for --seconds";
        return std::nullopt;
      }
      options.seconds = static_cast<uint32_t>(number);
    } else if (name == "--report" && check) {
      options.reportHtml = value;
    } else if (name == "--json" && check) {
      options.reportJson = value;
    } else if (name == "--channels" && check) {
      if (!numeric(256)) return std::nullopt;
      options.channels = static_cast<uint32_t>(number);
    } else if (name == "--mask" && options.command == "events") {
      const bool hex = value.rfind("0x", 0) == 0 || value.rfind("0X", 0) == 0;
      const std::string digits = hex ? value.substr(2) : value;
      const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(),
                                             options.mask, hex ? 16 : 10);
      if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size()) {
        error = "invalid value '" + value + "' for --mask";
        return std::nullopt;
      }
      options.maskGiven = true;
    } else if (name == "--camera" && query) {
      if (!numeric(255)) return std::nullopt;
      options.camera = static_cast<uint32_t>(number);
    } else if (name == "--stream" && options.command == "config") {
      if (value != "0" && value != "1") {
        error = "--stream takes 0 or 1";
        return std::nullopt;
      }
      options.stream = value == "1" ? 1 : 0;
    } else if (name.rfind("--set-", 0) == 0 && options.command == "config" &&
               IsConfigSetting(name.substr(6))) {
      options.changes.push_back(ConfigChange{name.substr(6), value});
    } else {
      error = "unknown option " + name;
      return std::nullopt;
    }
  }
  if (options.command == "ptz" && options.action.empty()) {
    error = "ptz needs --action";
    return std::nullopt;
  }
  if (!options.host.empty() && !options.portGiven) {
    error = "--host needs --port";
    return std::nullopt;
  }
  if (options.host.empty() && options.portGiven) {
    error = "--port needs --host";
    return std::nullopt;
  }
  if (!options.host.empty() && (!options.rtpExtensionHex.empty() || options.breakAtSeconds != 0)) {
    error = "--rtp-extension and --break-at apply to the bundled simulator only";
    return std::nullopt;
  }
  if (!options.host.empty() && !options.model.empty()) {
    error = "--model applies to the bundled simulator only";
    return std::nullopt;
  }
  return options;
}
