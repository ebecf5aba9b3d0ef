// Runs the body of a host interface operation so that no exception reaches
// the host: an escaping one turns into the operation's failure result.
#pragma once

#include <utility>

#include "core/core_use.h"

// The connection's core is in use for as long as the operation runs (the
// root object's Core() takes the use).
template <typename Result, typename Body>
Result GuardHostCall(Result failure, Body&& body) noexcept {
  try {
    HostCallScope scope;
    return std::forward<Body>(body)();
  } catch (...) {
    return failure;
  }
}
