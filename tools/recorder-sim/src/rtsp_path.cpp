/*
 * Translates the query form of an RTSP address into the path form under which streams are mounted.
 * MapRtspPath splits the client's control suffix from the query, reads channel and subtype, and
 * lets MountPath write the result. An address it cannot map comes back as its abspath, without the
 * query.
 */
#include "rtsp_path.h"

#include <cctype>
#include <cstdio>
#include <optional>

namespace sim {
namespace {

constexpr char kQueryPath[] = "/rtsp/streaming";

// Accepts one to four digits and nothing else, so the sum cannot overflow and signs or spaces are
// refused.
std::optional<int> Number(const std::string& text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  int n = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

std::string MountPath(bool ip, int number, int stream) {
  char path[32];
  std::snprintf(path, sizeof path, "/%s%02d/%d", ip ? "ip" : "ch", number, stream);
  return path;
}

std::string MapRtspPath(const std::string& abspath, const std::string& query, int chCount) {
  const std::string base = kQueryPath;
  // The character after the base must be a slash, so "/rtsp/streamingx" is not taken for the query
  // form.
  if (query.empty() || abspath.compare(0, base.size(), base) != 0 ||
      (abspath.size() > base.size() && abspath[base.size()] != '/')) {
    return abspath;
  }
  const std::string before = abspath.substr(base.size());  // e.g. "/stream=0"
  // Clients may append a control to the query: "channel=5&subtype=1/stream=0" splits into the
  // parameters and "/stream=0".
  const size_t slash = query.find('/');
  const std::string params = query.substr(0, slash);
  const std::string after = slash == std::string::npos ? std::string() : query.substr(slash);

  std::optional<int> channel, subtype;
  size_t pos = 0;
  while (pos <= params.size()) {
    size_t end = params.find('&', pos);
    if (end == std::string::npos) end = params.size();
    const std::string pair = params.substr(pos, end - pos);
    const size_t eq = pair.find('=');
    if (eq != std::string::npos) {
      const std::string name = pair.substr(0, eq);
      // A repeated name overrides the earlier one, even with an invalid value.
      if (name == "channel") channel = Number(pair.substr(eq + 1));
      if (name == "subtype") subtype = Number(pair.substr(eq + 1));
    }
    pos = end + 1;
  }
  if (!channel || !subtype || *channel < 1 || *subtype > 1) return abspath;
  // With chCount 4, channel 4 maps to "/ch04" and channel 5 to "/ip01".
  const bool ip = *channel > chCount;
  const std::string path = MountPath(ip, ip ? *channel - chCount : *channel, *subtype);
  return path + before + after;
}

}  // namespace sim
