#include <windows.h>

#include <mutex>
#include <utility>

#include "platform/secret.h"
#include "platform/thread.h"

namespace platform {

// Shared by the Thread object and the running thread, so either may go first.
struct Thread::State {
  ~State() {
    if (handle != nullptr) CloseHandle(handle);
  }
  std::mutex mutex;
  std::function<uint32_t()> fn;
  HANDLE handle = nullptr;
  DWORD id = 0;
  size_t stackSize = 0;
};

namespace {

DWORD WINAPI ThreadMain(LPVOID arg) {
  // The thread owns one reference for as long as it runs.
  auto* holder = static_cast<std::shared_ptr<Thread::State>*>(arg);
  std::shared_ptr<Thread::State> state = std::move(*holder);
  delete holder;
  std::function<uint32_t()> fn;
  {
    std::lock_guard<std::mutex> guard(state->mutex);
    fn = std::move(state->fn);
  }
  uint32_t code = 0;
  try {
    if (fn) code = fn();
  } catch (...) {
    // Nothing leaves a thread; an escaped exception ends it with code 0.
  }
  // The C library keeps a finished thread's stack for the next one.
  ScrubStack(state->stackSize / 2);
  return code;
}

}  // namespace

void NameCurrentThread(const char* name) {
  if (name == nullptr) return;
  // SetThreadDescription exists from Windows 10 1607 on; older systems keep
  // their threads unnamed.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  const auto set = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  if (set == nullptr) return;
  wchar_t wide[64] = {};
  for (size_t i = 0; i + 1 < 64 && name[i] != '\0'; ++i) {
    wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(name[i]));
  }
  set(GetCurrentThread(), wide);
}

Thread::Thread() = default;

// The handle is closed with the last reference; the thread itself goes on.
Thread::~Thread() = default;

bool Thread::Start(std::function<uint32_t()> fn, size_t stackSize) {
  if (Running()) return false;
  auto state = std::make_shared<State>();
  state->fn = std::move(fn);
  state->stackSize = stackSize;
  auto* holder = new std::shared_ptr<State>(state);
  DWORD id = 0;
  const HANDLE handle =
      CreateThread(nullptr, stackSize, ThreadMain, holder, STACK_SIZE_PARAM_IS_A_RESERVATION, &id);
  if (handle == nullptr) {
    delete holder;
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(state->mutex);
    state->handle = handle;
    state->id = id;
  }
  state_ = std::move(state);
  return true;
}

JoinResult Thread::Join(uint32_t timeoutMs) {
  if (!state_ || state_->handle == nullptr) return JoinResult::kFailed;
  switch (WaitForSingleObject(state_->handle, timeoutMs)) {
    case WAIT_OBJECT_0:
      return JoinResult::kEnded;
    case WAIT_TIMEOUT:
      return JoinResult::kTimedOut;
    default:
      return JoinResult::kFailed;
  }
}

bool Thread::Running() const {
  if (!state_ || state_->handle == nullptr) return false;
  return WaitForSingleObject(state_->handle, 0) == WAIT_TIMEOUT;
}

uint32_t Thread::ExitCode() const {
  if (!state_ || state_->handle == nullptr) return 0;
  DWORD code = 0;
  if (!GetExitCodeThread(state_->handle, &code) || code == STILL_ACTIVE) return 0;
  return code;
}

bool Thread::Terminate(uint32_t exitCode) {
  if (!state_ || state_->handle == nullptr) return false;
  return TerminateThread(state_->handle, exitCode) != FALSE;
}

uint32_t Thread::Id() const {
  return state_ ? state_->id : 0;
}

void SleepMs(uint32_t ms) {
  Sleep(ms);
}

uint32_t CurrentThreadId() {
  return GetCurrentThreadId();
}

}  // namespace platform
