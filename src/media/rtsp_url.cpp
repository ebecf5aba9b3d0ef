/*
 * Turns a profile token such as "CH03_1" into a stream URL. The last two characters select the
 * stream, the rest gives the channel kind and number, and the device facts decide the URL form,
 * the port and any channel shift.
 */
#include "media/rtsp_url.h"

#include <cctype>

#include "platform/debug_output.h"

namespace {

// Like atoi: leading blanks and a sign, then digits; 0 without digits.
int64_t LeadingNumber(const std::string& text, size_t from) {
  // A start beyond the end of the text skips every loop and gives 0.
  size_t pos = from;
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  int64_t value = 0;
  while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
    // Digits past this bound are consumed but ignored, which keeps the value at or below
    // 9999999999, well within 64 bits.
    if (value < 1000000000) value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  return negative ? -value : value;
}

}  // namespace

// Only the ending "_1" gives 1; other endings and short tokens give 0.
int32_t StreamDigitOf(const std::string& token) {
  if (token.size() >= 2 && token.compare(token.size() - 2, 2, "_1") == 0) return 1;
  return 0;
}

std::string MakeRtspUrl(const std::string& token, const RtspUrlFacts& facts) {
  const int32_t stream = StreamDigitOf(token);
  std::string head = token.size() >= 2 ? token.substr(0, token.size() - 2) : std::string();
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  bool ip = false;
  int64_t channel = 1;
  if (head.rfind("ch", 0) == 0) {
    channel = LeadingNumber(head, 2);
  } else if (head.rfind("ip", 0) == 0) {
    ip = true;
    // Skips five characters, so "ipcam04" gives 4.
    channel = LeadingNumber(head, 5);
  } else {
    platform::DebugOutputW(platform::Format(
        ">>VARuvuzEzu<< StartVideoStreaming parse cam ID failed(%s)\n", token.c_str()));
  }

  const char* address = facts.address.c_str();
  if (facts.rtspFormat == 1) {
    uint32_t port = facts.nrtSeries ? facts.rtspPort : facts.cmdPort;
    if (ip && !facts.nrtSeries) {
      // IP channels are numbered after the analog ones: with 16 analog inputs, channel 4 becomes
      // 20. The reported count is used only when the model's count is 0.
      channel += facts.modelAnalogCount != 0 ? facts.modelAnalogCount : facts.reportedAnalogCount;
    }
    return platform::Format("rtsp://%s:%d/rtsp/streaming?channel=%.2d&subtype=%d", address,
                            static_cast<int>(port), static_cast<int>(channel), stream);
  }
  return platform::Format(ip ? "rtsp://%s:%d/ip%.2d/%d" : "rtsp://%s:%d/ch%.2d/%d", address,
                          static_cast<int>(facts.rtspPort), static_cast<int>(channel), stream);
}
