#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/common/deadline.h"
#include "platform/secret.h"
#include "platform/thread.h"

namespace platform {

// Shared by the Thread object and the running thread, so either may go first.
struct Thread::State {
  std::mutex mutex;
  std::condition_variable cond;
  std::function<uint32_t()> fn;
  pthread_t handle{};
  bool started = false;  // pthread_create succeeded
  bool joined = false;   // handle joined or detached
  bool ended = false;
  uint32_t id = 0;
  uint32_t exitCode = 0;
  size_t stackSize = 0;
};

namespace {

void* ThreadMain(void* arg) {
  // The thread owns one reference for as long as it runs.
  std::shared_ptr<Thread::State>* holder = static_cast<std::shared_ptr<Thread::State>*>(arg);
  std::shared_ptr<Thread::State> state = std::move(*holder);
  delete holder;
  std::function<uint32_t()> fn;
  {
    std::lock_guard<std::mutex> guard(state->mutex);
    state->id = CurrentThreadId();
    fn = std::move(state->fn);
    state->cond.notify_all();
  }
  uint32_t code = 0;
  try {
    if (fn) code = fn();
  } catch (...) {
    // Nothing leaves a thread; an escaped exception ends it with code 0.
  }
  // The C library keeps a finished thread's stack for the next one.
  ScrubStack(state->stackSize / 2);
  fn = nullptr;
  {
    std::lock_guard<std::mutex> guard(state->mutex);
    state->exitCode = code;
    state->ended = true;
    state->cond.notify_all();
  }
  return nullptr;
}

// Detaches a started thread that nobody joined; never waits.
void Abandon(Thread::State& state) {
  std::lock_guard<std::mutex> guard(state.mutex);
  if (state.started && !state.joined) {
    pthread_detach(state.handle);
    state.joined = true;
  }
}

}  // namespace

void NameCurrentThread(const char* name) {
  if (name == nullptr) return;
  char cut[16] = {};
  for (size_t i = 0; i + 1 < sizeof(cut) && name[i] != '\0'; ++i) cut[i] = name[i];
  pthread_setname_np(pthread_self(), cut);
}

Thread::Thread() = default;

Thread::~Thread() {
  if (state_) Abandon(*state_);
}

bool Thread::Start(std::function<uint32_t()> fn, size_t stackSize) {
  if (Running()) return false;
  if (state_) Abandon(*state_);
  auto state = std::make_shared<State>();
  state->fn = std::move(fn);
  state->stackSize = stackSize;

  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  if (stackSize < static_cast<size_t>(PTHREAD_STACK_MIN)) {
    stackSize = static_cast<size_t>(PTHREAD_STACK_MIN);
  }
  bool ok = pthread_attr_setstacksize(&attr, stackSize) == 0;
  auto* holder = new std::shared_ptr<State>(state);
  {
    // Held across creation so the new thread sees handle and started set.
    std::unique_lock<std::mutex> lock(state->mutex);
    ok = ok && pthread_create(&state->handle, &attr, ThreadMain, holder) == 0;
    pthread_attr_destroy(&attr);
    if (!ok) {
      lock.unlock();
      delete holder;
      return false;
    }
    state->started = true;
    // Id() is meaningful from the moment Start returns.
    state->cond.wait(lock, [&] { return state->id != 0; });
  }
  state_ = std::move(state);
  return true;
}

JoinResult Thread::Join(uint32_t timeoutMs) {
  if (!state_) return JoinResult::kFailed;
  State& state = *state_;
  std::unique_lock<std::mutex> lock(state.mutex);
  if (!state.started) return JoinResult::kFailed;
  const detail::Deadline deadline(timeoutMs);
  if (!deadline.WaitFor(state.cond, lock, [&] { return state.ended; })) {
    return JoinResult::kTimedOut;
  }
  if (!state.joined) {
    state.joined = true;
    const pthread_t handle = state.handle;
    lock.unlock();
    // The thread has left its function; this only waits for its last return.
    if (pthread_join(handle, nullptr) != 0) return JoinResult::kFailed;
  }
  return JoinResult::kEnded;
}

bool Thread::Running() const {
  if (!state_) return false;
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->started && !state_->ended;
}

uint32_t Thread::ExitCode() const {
  if (!state_) return 0;
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->ended ? state_->exitCode : 0;
}

bool Thread::Terminate(uint32_t /*exitCode*/) {
  // No thread is killed here: owners abort what the thread waits on instead.
  return false;
}

uint32_t Thread::Id() const {
  if (!state_) return 0;
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->id;
}

void SleepMs(uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint32_t CurrentThreadId() {
  return static_cast<uint32_t>(::syscall(SYS_gettid));
}

}  // namespace platform
