// Short forms of scripted recorder answers.
#pragma once

#include <string>

#include "recorder_fixture.h"

inline fixture::Answer Reply(std::string body, int status = 200) {
  fixture::Answer a;
  a.status = status;
  a.body = std::move(body);
  return a;
}

// Sets only the mode; status and body keep the values a default Answer starts with.
inline fixture::Answer Behave(fixture::Answer::Mode mode) {
  fixture::Answer a;
  a.mode = mode;
  return a;
}
