#include "probe_options.h"

#include <charconv>
#include <limits>

namespace {

// Accepts plain decimal digits only: from_chars takes no leading space, no sign for an unsigned
// type and no 0x. "12a" fails because parsing stops before the end, a number beyond 64 bits fails
// through ec, and "70000" with a max of 65535 fails the last test. out is written only on success.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t& out) {
  if (text.empty()) return false;
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || value > max) return false;
  out = value;
  return true;
}

// Takes the name without its "--set-" prefix. A setting missing from this list is reported as an
// unknown option.
bool IsConfigSetting(const std::string& setting) {
  for (const char* known :
       {"res", "fps", "bitrate", "color", "motion", "output", "record", "name"}) {
    if (setting == known) return true;
  }
  return false;
}

// Whether the command takes the option with a value.
bool TakesValue(const std::string& command, const std::string& name) {
  for (const char* common :
       {"--host", "--port", "--user", "--password", "--token", "--mode", "--type", "--timeout-ms",
        "--http-timeout-ms", "--plugin", "--simulator", "--model"}) {
    if (name == common) return true;
  }
  if (name == "--seconds") return command != "connect";
  if (name == "--camera") return command == "profiles" || command == "capabilities";
  if (name == "--mask") return command == "events";
  if (name == "--action" || name == "--param") return command == "ptz";
  if (name == "--snapshot" || name == "--rtp-extension" || name == "--break-at") {
    return command == "video";
  }
  if (name == "--report" || name == "--json" || name == "--channels") return command == "check";
  if (name == "--stream") return command == "config";
  return command == "config" && name.rfind("--set-", 0) == 0 && IsConfigSetting(name.substr(6));
}

}  // namespace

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
      if (name.rfind("--", 0) != 0) {
        error = "unexpected argument " + name;
      } else if (TakesValue(options.command, name)) {
        error = "missing value for " + name;
      } else {
        error = "unknown option " + name + " for " + options.command;
      }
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
      error = "unknown option " + name + " for " + options.command;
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
