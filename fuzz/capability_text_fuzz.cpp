// The stream capability text from the main and sub stream range answers.
// Input: one control byte (bit 0: the sub stream's answer parsed, bit 1: an
// IP channel, the rest: the channel number), two bytes of the main answer's
// length (little-endian), the main answer, then the sub answer.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/json_lookup.h"
#include "fuzz_input.h"
#include "query/stream_capability_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const uint8_t control = input.Byte();
  size_t mainLength = input.Byte();
  mainLength |= static_cast<size_t>(input.Byte()) << 8;
  const std::string_view rest = input.Rest();
  if (mainLength > rest.size()) mainLength = rest.size();

  Json::Value mainRoot;
  Json::Value subRoot;
  // An answer that does not parse leaves its root null, as the query hands it on.
  json::Parse(rest.substr(0, mainLength), mainRoot);
  const bool subParsed = (control & 1) != 0 && json::Parse(rest.substr(mainLength), subRoot);
  const std::string key =
      std::string((control & 2) != 0 ? "IP_CH" : "CH") + std::to_string((control >> 2) + 1);

  const std::optional<std::string> text =
      BuildStreamCapabilityText(mainRoot, subParsed ? &subRoot : nullptr, key);
  // The text goes into a host buffer as one NUL-terminated string of lines:
  // no recorder text may end it early or break a line.
  if (text) {
    for (const char c : *text) {
      const auto byte = static_cast<unsigned char>(c);
      if ((byte < 0x20 && c != '\n') || byte == 0x7F) __builtin_trap();
    }
  }
  AspectName(std::string(rest.substr(0, 32)));
  return 0;
}
