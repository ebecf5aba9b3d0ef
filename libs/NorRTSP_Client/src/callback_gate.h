#pragma once

// Lets callbacks into the plug-in pass until the gate is closed; Close
// returns when none is in flight, so after it no callback can follow. A
// thread that closes the gate from inside one of its own callbacks does not
// wait for itself.

#include <condition_variable>
#include <mutex>

namespace norrtsp {

class CallbackGate {
 public:
  // Held around one callback; false when the gate is closed.
  class Pass {
   public:
    explicit Pass(CallbackGate& gate) : gate_(gate), open_(gate.Enter()) {
      if (open_) {
        previous_ = tInside;
        tInside = &gate;
      }
    }
    ~Pass() {
      if (open_) {
        tInside = previous_;
        gate_.Leave();
      }
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    explicit operator bool() const { return open_; }

   private:
    CallbackGate& gate_;
    const bool open_;
    const CallbackGate* previous_ = nullptr;
  };

  bool InsideCallback() const { return tInside == this; }

  void Close() {
    const int self = InsideCallback() ? 1 : 0;
    std::unique_lock<std::mutex> lock(mutex_);
    closed_ = true;
    idle_.wait(lock, [&] { return active_ <= self; });
  }

 private:
  bool Enter() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return false;
    ++active_;
    return true;
  }

  void Leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    --active_;
    if (closed_) idle_.notify_all();
  }

  inline static thread_local const CallbackGate* tInside = nullptr;

  std::mutex mutex_;
  std::condition_variable idle_;
  int active_ = 0;
  bool closed_ = false;
};

}  // namespace norrtsp
