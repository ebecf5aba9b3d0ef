// The thread that finishes releases which cannot finish where they began: a
// host that disconnects from inside a callback runs the release on a thread
// the release must wait for. Such a release is queued here and the host's
// call returns at once.
#pragma once

#include <functional>

namespace release_thread {

// Runs job on the release thread, after the jobs queued before it.
void Queue(std::function<void()> job);
// Blocks until every job queued so far has run (for tests).
void Drain();

}  // namespace release_thread
