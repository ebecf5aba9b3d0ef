// The simulator's capture-file loader: the file's checks, the model built
// from its answers and the replay's answer table, fed hostile files.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "capture_file.h"
#include "capture_model.h"
#include "fuzz_input.h"
#include "replay_answers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const std::string text(input.Rest());
  try {
    const sim::Capture capture = sim::ParseCapture(text, "fuzz.json");
    sim::ReplayAnswers answers(capture);
    for (const sim::CaptureExchange& x : capture.exchanges) {
      answers.Find(x.path, x.requestBody);
      sim::RewritePorts(x.answerBody, capture.httpPort, 554, 1, 2);
    }
    answers.NextEvent();
    sim::CapturedRtspPort(capture);
    sim::ModelFromCapture(capture);
  } catch (const std::runtime_error&) {
    // a refused file is the expected outcome for most inputs
  }
  return 0;
}
