// Posts to a loopback server through the Windows platform layer and prints
// what came back, then checks the layer's other services, one "CHECK" line
// each; scripts/check-windows reads the output.
//   platform_check.exe HOST PORT SCRATCH_FOLDER
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "digest_answers.h"
#include "ipcamx/interfaces.h"
#include "platform/debug_output.h"
#include "platform/event.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/memory.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "platform/win32/system_crypto.h"

namespace {

constexpr uint32_t kTimeoutMs = 15000;
const wchar_t kHeaders[] =
    L"Content-Type: application/json\r\nX-csrftoken: tok\r\nCookie: sid=1\r\n"
    L"X-Check: a\nInjected: 1\r\n";

struct Target {
  std::wstring host;
  uint16_t port;
};

std::unique_ptr<platform::HttpRequest> Open(platform::HttpSession& session, const Target& target,
                                            const std::wstring& path, const std::wstring& user,
                                            const std::wstring& password,
                                            std::unique_ptr<platform::HttpConnection>& connection) {
  connection = session.Connect(target.host, target.port, user, password);
  connection->SetTimeouts(kTimeoutMs);
  auto request = connection->OpenPostRequest(path);
  request->SetTimeouts(kTimeoutMs);
  return request;
}

void PrintAnswer(const char* name, platform::HttpRequest& request) {
  std::printf("%s STATUS %u\n", name, request.StatusCode());
  std::printf("%s HEADERS-BEGIN\n%s%s HEADERS-END\n", name,
              platform::WideToUtf8(request.RawHeaders()).c_str(), name);
  std::string body(4096, '\0');
  body.resize(request.ReadBody(body.data(), body.size() - 1));
  std::printf("%s BODY %s\n", name, body.c_str());
}

// A plain request with or without a body.
void Plain(platform::HttpSession& session, const Target& target, const char* name,
           const std::wstring& path, const std::string& body) {
  std::unique_ptr<platform::HttpConnection> connection;
  auto request = Open(session, target, path, L"", L"", connection);
  request->AddHeadersIfNew(kHeaders);
  request->AddHeadersIfNew(L"X-csrftoken: second\r\n");
  if (!request->Send(body)) throw platform::HttpError(platform::kHttpErrInternal);
  PrintAnswer(name, *request);
  request->Close();
}

void Report(const char* name, bool ok) {
  std::printf("CHECK %s %s\n", name, ok ? "PASS" : "FAIL");
}

// A login-style request to a hostile path: the layer's one resend, then
// the status, or the error that ended it.
void Hostile(platform::HttpSession& session, const Target& target, const char* name,
             const std::wstring& path, uint32_t timeoutMs = kTimeoutMs) {
  std::unique_ptr<platform::HttpConnection> connection =
      session.Connect(target.host, target.port, L"admin", L"secret");
  connection->SetTimeouts(timeoutMs);
  auto request = connection->OpenPostRequest(path);
  request->SetTimeouts(timeoutMs);
  const DWORD start = GetTickCount();
  try {
    platform::SendAnsweringChallenge(*request, "{\"data\":{\"oem_type\": 313}}");
    const uint32_t status = request->StatusCode();
    std::string body(200000, '\0');
    while (request->ReadBody(body.data(), body.size()) > 0) {
    }
    std::printf("%s STATUS %u\n", name, status);
  } catch (const platform::HttpError& e) {
    std::printf("%s ERROR %u\n", name, e.code());
  }
  std::printf("%s MS %lu\n", name, static_cast<unsigned long>(GetTickCount() - start));
  request->Close();
}

// The system's hash provider against the fixed table, and the client nonce
// from its random source.
void CheckDigest() {
  bool table = true;
  for (const digest_answers::Case& c : digest_answers::kCases) {
    const std::string value = platform::detail::AuthorizationValue(
        digest_answers::ChallengeOf(c), c.method, c.uri, c.user, c.password, c.cnonce,
        &platform::win32::SystemDigestHex);
    const bool ok = value.find(std::string("response=\"") + c.response + "\"") != std::string::npos;
    if (!ok) std::printf("digest %s: %s\n", c.name, value.c_str());
    table = table && ok;
  }
  Report("digest-table", table);
  const std::string a = platform::win32::RandomClientNonce();
  const std::string b = platform::win32::RandomClientNonce();
  Report("client-nonce", a.size() == 32 && b.size() == 32 && a != b &&
                             a.find_first_not_of("0123456789abcdef") == std::string::npos);
}

// An interface object as the plug-in implements one; its member's
// destructor shows the whole object was destroyed.
struct DestroyCounter {
  int* count;
  ~DestroyCounter() { ++*count; }
};
class CountedExtend final : public ipcamx::TableDestructor<IIPCamXExtend, CountedExtend> {
 public:
  explicit CountedExtend(int* count) : counter_{count} {}
  bool Extend(int32_t, void*, int32_t) override { return true; }

 private:
  DestroyCounter counter_;
};

// The destructor entry as a host of the vendor compiler calls it: entry 0,
// thiscall, flags 1 to free, 0 to destroy in place; it returns the object.
// GCC takes thiscall only on members: a fastcall pointer with a dummy second
// argument makes the same call (object in ECX, the rest on the stack, popped
// by the callee).
bool CheckTableDestructor() {
  using Entry = void*(__fastcall*)(void* self, void* unused, uint32_t flags);
  int destroyed = 0;
  IIPCamXExtend* freed = new CountedExtend(&destroyed);
  const Entry deleting = reinterpret_cast<Entry>((*reinterpret_cast<void***>(freed))[0]);
  const bool freedOk = deleting(freed, nullptr, 1) == freed && destroyed == 1;

  alignas(CountedExtend) unsigned char storage[sizeof(CountedExtend)];
  IIPCamXExtend* placed = new (storage) CountedExtend(&destroyed);
  const Entry inPlace = reinterpret_cast<Entry>((*reinterpret_cast<void***>(placed))[0]);
  const bool placedOk = inPlace(placed, nullptr, 0) == placed && destroyed == 2;
  // Entry 1 is Extend.
  using ExtendEntry = bool(__fastcall*)(void* self, void* unused, int32_t, void*, int32_t);
  CountedExtend probe(&destroyed);
  const ExtendEntry extend = reinterpret_cast<ExtendEntry>((*reinterpret_cast<void***>(&probe))[1]);
  return freedOk && placedOk && extend(&probe, nullptr, 0, nullptr, 0);
}

// The rest of the layer, in the shape the plug-in uses it.
void CheckLayer(const std::string& scratch) {
  Report("table-destructor", CheckTableDestructor());

  platform::Thread thread;
  platform::AutoResetEvent ran;
  const bool started = thread.Start([&]() -> uint32_t {
    ran.Set();
    return 5555;
  });
  Report("thread", started && ran.Wait(10000) &&
                       thread.Join(10000) == platform::JoinResult::kEnded &&
                       thread.ExitCode() == 5555 && thread.Id() != 0);

  platform::AutoResetEvent a, b;
  b.Set();
  Report("wait-any", platform::WaitAny({&a, &b}, 0) == 1 &&
                         platform::WaitAny({&a, &b}, 10) == platform::kWaitTimeout);

  Report("format", platform::Format("%d|%s|%x|%u|%ld", -5, "ab", 0xBEEFu, 7u, 123456789L) ==
                       "-5|ab|beef|7|123456789");

  const std::string utf8 = "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5";
  Report("utf8", platform::Utf8ToWide(utf8) == L"\u00E9t\u00E9 \u65E5" &&
                     platform::WideToUtf8(platform::Utf8ToWide(utf8)) == utf8);

  // A text at the end of a readable page, then a page that cannot be read.
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  const size_t page = system.dwPageSize;
  auto* pages =
      static_cast<char*>(VirtualAlloc(nullptr, 2 * page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  DWORD old = 0;
  bool guarded = pages != nullptr && VirtualProtect(pages + page, page, PAGE_NOACCESS, &old);
  if (guarded) {
    std::memcpy(pages + page - 6, "CH2_0", 6);
    guarded = platform::ReadOwnText(pages + page - 6, 255) == std::string("CH2_0");
    pages[page - 1] = 'x';  // no NUL before the unreadable page
    guarded = guarded && !platform::ReadOwnText(pages + page - 6, 255).has_value() &&
              !platform::ReadOwnText(pages + page, 255).has_value();
  }
  if (pages != nullptr) VirtualFree(pages, 0, MEM_RELEASE);
  Report("guarded-read", guarded);

  const std::string module = platform::ModulePathOf(reinterpret_cast<const void*>(&Report));
  Report("module-path",
         module.size() > 18 && module.compare(module.size() - 18, 18, "platform_check.exe") == 0);
  Report("appdata", !platform::CommonAppDataFolder().empty());

  const std::string folder = scratch + "\\check";
  const std::string file = folder + "\\R_127.0.0.1_80.dat";
  const std::string data(5032, 'x');
  Report("files", platform::CreateFolder(folder) && platform::CreateFolder(folder) &&
                      platform::WriteBinaryFile(file, data.data(), data.size()) &&
                      platform::ReadBinaryFile(file, 5032) ==
                          std::vector<uint8_t>(data.begin(), data.end()) &&
                      !platform::ReadBinaryFile(file, 5031).has_value());

  // Debugger-output lines also go to the log file, whole, from many threads.
  const std::string log = folder + "\\debug.log";
  SetEnvironmentVariableW(L"AURELCAST_DEBUG_LOG", platform::Utf8ToWide(log).c_str());
  platform::ReloadDebugLogSetting();
  const std::string line = ">>KSIPCAM<< " + utf8 + " " + std::string(200, '.') + "\n";
  std::vector<std::unique_ptr<platform::Thread>> writers;
  for (int t = 0; t < 4; ++t) {
    writers.push_back(std::make_unique<platform::Thread>());
    writers.back()->Start([&line]() -> uint32_t {
      for (int i = 0; i < 50; ++i) {
        platform::DebugOutputW(line);
        platform::DebugOutputA(line);
      }
      return 0;
    });
  }
  for (auto& writer : writers) writer->Join(platform::kInfinite);
  SetEnvironmentVariableW(L"AURELCAST_DEBUG_LOG", nullptr);
  platform::ReloadDebugLogSetting();
  std::string expected;
  for (int i = 0; i < 400; ++i) expected += line;
  const auto written = platform::ReadBinaryFile(log, 1 << 20);
  Report("debug-log",
         written.has_value() && std::string(written->begin(), written->end()) == expected);
  DeleteFileW(platform::Utf8ToWide(log).c_str());
  DeleteFileW(platform::Utf8ToWide(file).c_str());
  RemoveDirectoryW(platform::Utf8ToWide(folder).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: platform_check HOST PORT SCRATCH_FOLDER\n");
    return 2;
  }
  const Target target{platform::Utf8ToWide(argv[1]),
                      static_cast<uint16_t>(std::strtoul(argv[2], nullptr, 10))};
  try {
    auto session = platform::HttpSession::Open(L"Aurelcast_1_7", platform::HttpAccess::kDirect);
    session->SetTimeouts(kTimeoutMs);
    Plain(*session, target, "body", L"/check/body", "{\"data\":{\"oem_type\": 313}}");
    Plain(*session, target, "empty", L"/check/empty", "");
    for (const auto& [name, path] : {std::pair{"stale", L"/check/stale"},
                                     {"sha256", L"/check/sha256"},
                                     {"sha256-basic", L"/check/sha256-basic"},
                                     {"two-in-one", L"/check/two-in-one"},
                                     {"auth-int", L"/check/auth-int"},
                                     {"basic", L"/check/basic"}}) {
      Hostile(*session, target, name, path);
    }
    // Each byte comes within the 1 s time-out; the deadline (2 s) ends it.
    // (Not the head: Wine's close does not cut a send waiting for headers.)
    Hostile(*session, target, "trickle", L"/check/trickle", 1000);

  } catch (const platform::HttpError& e) {
    std::printf("HTTP ERROR %u\n", e.code());
    return 1;
  }
  CheckDigest();
  CheckLayer(argv[3]);
  std::printf("DONE\n");
  return 0;
}
