// A PTZ answer as the controller logs it: one line, the recorder's text cut
// to its bound, whatever the answer holds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "api/log_text.h"
#include "fuzz_input.h"
#include "ptz/ks_ptz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const uint32_t status = input.Byte() * 3u;
  std::string_view answer = input.Rest();
  if (answer.size() > CKSPTZ::kAnswerBufferSize - 1) {
    answer = answer.substr(0, CKSPTZ::kAnswerBufferSize - 1);
  }
  const std::string line = CKSPTZ::AnswerLogLine(status, answer);
  static constexpr std::string_view kHead = ">>NorIPCamKestrion<< CKSPTZ::DoAction responseCode(";
  if (line.compare(0, kHead.size(), kHead) != 0) __builtin_trap();
  if (line.size() < 3 || line.compare(line.size() - 2, 2, ")\n") != 0) __builtin_trap();
  if (line.size() > kHead.size() + 16 + kMaxLoggedText) __builtin_trap();
  return 0;
}
