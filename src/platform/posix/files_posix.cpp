#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/files.h"

namespace platform {
namespace {

// Closes a descriptor on every path out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Gives up ownership: the destructor then sees -1 and closes nothing.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// write() may accept fewer bytes than asked, so the loop goes on from where it stopped. A size of
// 0 succeeds without touching data.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  // readlink() adds no terminator, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace

std::string ModulePathOf(const void* addr) {
  Dl_info info{};
  if (::dladdr(addr, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
    return ExecutablePath();
  }
  // A library loaded by a relative name reports that name: make it absolute.
  char resolved[PATH_MAX];
  if (::realpath(info.dli_fname, resolved) != nullptr) return resolved;
  return info.dli_fname;
}

std::string CommonAppDataFolder() {
  const char* folder = std::getenv("AURELCAST_COMMON_APPDATA");
  if (folder == nullptr || *folder == '\0') return "/var/lib";
  // Asked for with creation allowed, as on Windows: a named folder that does
  // not exist yet is made with its parents, so the first save finds it.
  const std::string path = folder;
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    ::mkdir(path.substr(0, at).c_str(), 0755);
  }
  ::mkdir(path.c_str(), 0755);
  return path;
}

bool CreateFolder(const std::string& path) {
  if (path.empty()) return false;
  // Only the last path component is created; a missing parent fails. EEXIST may also mean a plain
  // file, which the stat below rules out.
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::vector<uint8_t>> ReadBinaryFile(const std::string& path, size_t maxBytes) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (static_cast<uint64_t>(st.st_size) > maxBytes) return std::nullopt;
  std::vector<uint8_t> data;
  data.reserve(static_cast<size_t>(st.st_size));
  uint8_t chunk[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    // The file may have grown since fstat.
    if (static_cast<size_t>(n) > maxBytes - data.size()) return std::nullopt;
    // data never exceeds maxBytes, so the subtraction above cannot wrap: with a limit of 20000, a
    // first chunk of 16384 leaves room for 3616.
    data.insert(data.end(), chunk, chunk + n);
  }
  return data;
}

bool WriteBinaryFile(const std::string& path, const void* data, size_t size) {
  if (path.empty() || (data == nullptr && size > 0)) return false;
  // Written beside the target and renamed over it: a reader sees the old
  // file or the whole new one, never a part.
  static std::atomic<unsigned> counter{0};
  const std::string temp =
      path + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1));
  // O_EXCL refuses a name already in use, and this early return leaves that file alone.
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (fd.get() < 0) return false;
  const bool written =
      WriteAll(fd.get(), static_cast<const uint8_t*>(data), size) && ::fsync(fd.get()) == 0;
  // Closed by hand because close() can report a late write error; release() keeps the destructor
  // from closing the descriptor twice.
  const bool closed = ::close(fd.release()) == 0;
  if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace platform
