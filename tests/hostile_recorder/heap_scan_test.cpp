// After a connect and disconnect against a recorder that asks for Digest,
// no copy of the password is left anywhere in the process's writable
// memory: not in the plug-in's own strings, not in libcurl's, not in freed
// blocks. The recorder runs as a child process, so its copies are not ours.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "conn_info_builder.h"
#include "entry/ipcam_app.h"
#include "outcome_waiter.h"

extern char** environ;

namespace {

constexpr size_t kPasswordLength = 24;
constexpr size_t kTail = 12;  // a freed block loses its first 16 bytes, not the rest

// The test's own copies of the password live only here, so the scan can
// leave them out.
struct Secrets {
  char password[kPasswordLength + 1];
  wchar_t widePassword[kPasswordLength + 1];
};

class SecretsPage {
 public:
  SecretsPage() {
    void* page =
        mmap(nullptr, sizeof(Secrets), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    secrets_ = page == MAP_FAILED ? nullptr : static_cast<Secrets*>(page);
  }
  ~SecretsPage() {
    if (secrets_ != nullptr) munmap(secrets_, sizeof(Secrets));
  }
  SecretsPage(const SecretsPage&) = delete;
  SecretsPage& operator=(const SecretsPage&) = delete;
  Secrets* get() const { return secrets_; }
  bool Holds(uintptr_t address) const {
    const auto start = reinterpret_cast<uintptr_t>(secrets_);
    return address >= start && address < start + sizeof(Secrets);
  }

 private:
  Secrets* secrets_ = nullptr;
};

// The recorder simulator, its password handed over without a copy in this
// process's heap (posix_spawn copies argv into the child only).
struct Simulator {
  pid_t pid = -1;
  uint16_t port = 0;
  ~Simulator() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  bool Start(char* password) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    char program[] = AURELCAST_SIMULATOR;
    char modelsOption[] = "--models-dir";
    char models[] = AURELCAST_MODELS_DIR;
    char authOption[] = "--auth";
    char auth[] = "digest";
    char passwordOption[] = "--password";
    char holdOption[] = "--event-hold-ms";
    char hold[] = "300";
    char* argv[] = {program,        modelsOption, models,     authOption, auth,
                    passwordOption, password,     holdOption, hold,       nullptr};
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
      pid = -1;
      close(fds[0]);
      return false;
    }
    // "recorder-sim ready index=0 model=... http=127.0.0.1:PORT rtsp=..."
    std::string line;
    pollfd readable{fds[0], POLLIN, 0};
    char c = 0;
    while (line.find('\n') == std::string::npos && poll(&readable, 1, 15000) == 1 &&
           read(fds[0], &c, 1) == 1) {
      line += c;
    }
    close(fds[0]);
    const size_t at = line.find("http=127.0.0.1:");
    if (at == std::string::npos) return false;
    port = static_cast<uint16_t>(std::strtoul(line.c_str() + at + 15, nullptr, 10));
    return port != 0;
  }
};

struct Found {
  std::string where;
  const char* what;
};

// Every writable mapping of this process, searched for each needle.
std::vector<Found> Scan(const SecretsPage& page,
                        const std::vector<std::pair<const char*, std::string_view>>& needles) {
  std::vector<Found> found;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, path;
    fields >> range >> perms >> offset >> device >> inode;
    std::getline(fields, path);
    if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w') continue;
    if (path.find("[vvar]") != std::string::npos || path.find("[vsyscall]") != std::string::npos) {
      continue;
    }
    const uintptr_t start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
    const uintptr_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
    for (const auto& [what, needle] : needles) {
      const char* at = reinterpret_cast<const char*>(start);
      size_t left = end - start;
      while (const void* hit = memmem(at, left, needle.data(), needle.size())) {
        const auto address = reinterpret_cast<uintptr_t>(hit);
        if (!page.Holds(address)) {
          char where[128];
          std::snprintf(where, sizeof(where), "%s+0x%zx of 0x%zx",
                        path.empty() ? "anon" : path.c_str(), static_cast<size_t>(address - start),
                        static_cast<size_t>(end - start));
          found.push_back({where, what});
        }
        at = static_cast<const char*>(hit) + 1;
        left = end - (address + 1);
      }
    }
  }
  return found;
}

TEST(HeapScanTest, NoCopyOfThePasswordOutlivesTheConnection) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' own allocator keeps freed blocks whole in quarantine
  // and maps shadow memory that cannot be read: not the process's heap.
  GTEST_SKIP() << "the heap scan needs the C library's own allocator";
#endif
  SecretsPage page;
  ASSERT_NE(page.get(), nullptr);
  Secrets& s = *page.get();
  static const char kChars[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::random_device random;
  for (size_t i = 0; i < kPasswordLength; ++i) {
    s.password[i] = kChars[random() % (sizeof(kChars) - 1)];
    s.widePassword[i] = static_cast<wchar_t>(s.password[i]);
  }
  s.password[kPasswordLength] = '\0';
  s.widePassword[kPasswordLength] = L'\0';

  Simulator simulator;
  ASSERT_TRUE(simulator.Start(s.password));
  {
    IPCamXConnInfo info = MakeConnInfo(simulator.port);
    std::memcpy(info.szPassword, s.password, kPasswordLength + 1);
    CIPCam_KestrionApp app;
    OutcomeWaiter callback;
    IIPCamXObject* root = nullptr;
    const int32_t index = app.Connect(&info, &callback, &root);
    explicit_bzero(info.szPassword, sizeof(info.szPassword));
    ASSERT_EQ(callback.Wait(), 0) << "connected with the password";
    app.Disconnect(index);
  }

  const std::string_view utf8(s.password, kPasswordLength);
  const std::string_view wide(reinterpret_cast<const char*>(s.widePassword),
                              kPasswordLength * sizeof(wchar_t));
  const std::vector<Found> found = Scan(
      page,
      {{"password", utf8},
       {"end of the password", utf8.substr(kPasswordLength - kTail)},
       {"wide password", wide},
       {"end of the wide password", wide.substr((kPasswordLength - kTail) * sizeof(wchar_t))}});
  for (const Found& f : found) ADD_FAILURE() << f.what << " at " << f.where;
}

}  // namespace
