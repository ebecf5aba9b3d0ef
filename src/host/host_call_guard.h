// Runs the body of a host interface operation so that no exception reaches
// the host: an escaping one turns into the operation's failure result.
#pragma once

#include <utility>

#include "core/core_use.h"

// The connection's core is in use for as long as the operation runs, also
// when the body never asks for it (a stream stop, a stored value): a
// release waits for the operation before it frees the objects it runs in.
// The root object's Core() takes the use.
template <typename Root, typename Result, typename Body>
Result GuardHostCall(const Root* root, Result failure, Body&& body) noexcept {
  try {
    HostCallScope scope;
    if (root != nullptr) static_cast<void>(root->Core());
    return std::forward<Body>(body)();
  } catch (...) {
    return failure;
  }
}
