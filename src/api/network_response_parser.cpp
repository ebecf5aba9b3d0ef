// Parsers of the network configuration and network state answers.

#include "api/json_lookup.h"
#include "api/kestrion_http_parser.h"
#include "api/parse_text.h"
#include "api/response_envelope.h"

bool CKestrionHttpParser::GetNetworkConfigResponse(std::string_view text, uint32_t* format,
                                                   uint32_t* port) {
  // Any answer that reaches the parser clears the format first.
  if (format != nullptr) *format = 0;
  Json::Value root;
  if (!json::Parse(text, root) || !CheckResult(root)) return false;

  if (const Json::Value* services = json::FindArray(root, {"data", "port"}); services != nullptr) {
    for (const Json::Value& service : *services) {
      std::string name;
      if (!json::ReadString(service, {"service"}, name)) continue;
      if (parse_text::Lower(name) != "rtsp") continue;
      int32_t internalPort = 0;
      // The last matching service decides.
      if (json::ReadInt(service, {"internal_port"}, internalPort) && port != nullptr) {
        *port = static_cast<uint32_t>(internalPort);
      }
    }
  }
  std::string url;
  if (json::ReadString(root, {"data", "rtsp_url"}, url) && parse_text::Contains(url, "rtsp:") &&
      format != nullptr) {
    *format = 1;
  }
  return true;
}

bool CKestrionHttpParser::GetNetworkStateResponse(std::string_view text, uint32_t* port) {
  Json::Value root;
  if (!json::Parse(text, root) || !CheckResult(root)) return false;
  std::string rtsp;
  if (!json::ReadString(root, {"data", "port", "rtsp"}, rtsp)) return false;

  // "<port>,<...>": only a port text of one to five characters is taken.
  const size_t comma = rtsp.find(',');
  if (comma == std::string::npos || comma == 0 || comma > 5) return true;
  const int32_t value = parse_text::ToInt(std::string_view(rtsp).substr(0, comma));
  if (port != nullptr)
    *port = static_cast<uint32_t>(value) > 65535u ? 554u : static_cast<uint32_t>(value);
  return true;
}
