/*
 * Copies memory of the own process and reports an unreadable source as false instead of crashing
 * on it. The kernel does the access, first through process_vm_readv and, if that call fails for a
 * reason other than a bad address, through a pipe.
 */
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/memory.h"

namespace platform {

namespace {

// Where process_vm_readv is filtered out (some container sandboxes), a pipe
// does the same check: write() fails with EFAULT on an unreadable source.
bool ReadThroughPipe(const void* address, void* out, size_t size) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  bool ok = true;
  auto* source = static_cast<const char*>(address);
  auto* target = static_cast<char*>(out);
  size_t done = 0;
  while (ok && done < size) {
    // Each step is drained before the next write, so the pipe does not fill up and block: 10000
    // bytes go as 4096, 4096 and 1808.
    const size_t step = std::min<size_t>(size - done, 4096);
    const ssize_t written = write(fds[1], source + done, step);
    if (written <= 0) {
      ok = false;
      break;
    }
    size_t got = 0;
    while (got < static_cast<size_t>(written)) {
      const ssize_t r = read(fds[0], target + done + got, static_cast<size_t>(written) - got);
      if (r <= 0) {
        ok = false;
        break;
      }
      got += static_cast<size_t>(r);
    }
    done += got;
  }
  close(fds[0]);
  close(fds[1]);
  return ok && done == size;
}

}  // namespace

bool ReadOwnMemory(const void* address, void* out, size_t size) {
  if (size == 0) return true;
  if (address == nullptr) return false;
  iovec local{out, size};
  iovec remote{const_cast<void*>(address), size};
  const ssize_t read = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  // A short count means that only the front of the range was readable.
  if (read >= 0) return static_cast<size_t>(read) == size;
  if (errno == EFAULT) return false;
  return ReadThroughPipe(address, out, size);
}

}  // namespace platform
