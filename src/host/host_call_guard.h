// Runs the body of a host interface operation so that no exception reaches
// the host: an escaping one turns into the operation's failure result.
#pragma once

#include <utility>

template <typename Result, typename Body>
Result GuardHostCall(Result failure, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return failure;
  }
}
