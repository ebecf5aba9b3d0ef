/*
 * Checks the platform layer's thread, event, message queue, recursive mutex and clock wrappers
 * with real threads. Most cases start a worker, steer it through events and read what it left
 * behind only after a join, which makes the plain variables it wrote visible. Waits that could
 * hang on a failure are mostly given a bound of several seconds, while short or zero waits are
 * used where a timeout is the expected result. The clock case swaps in fake sources and puts the
 * real ones back.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/event.h"
#include "platform/message_queue.h"
#include "platform/mutex.h"
#include "platform/thread.h"

namespace {

using platform::AutoResetEvent;
using platform::JoinResult;
using platform::Thread;

TEST(ThreadTest, RunsOnASmallStackAndReportsItsExitCode) {
  Thread thread;
  std::atomic<uint32_t> idInside{0};
  std::atomic<size_t> stackSize{0};
  ASSERT_TRUE(thread.Start([&] {
    idInside = platform::CurrentThreadId();
    pthread_attr_t attr;
    // On failure stackSize stays 0 and the lower bound below fails, so a missing measurement
    // cannot pass unnoticed.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      size_t size = 0;
      pthread_attr_getstacksize(&attr, &size);
      stackSize = size;
      pthread_attr_destroy(&attr);
    }
    return 42u;
  }));
  // Read straight after Start, possibly before the body has run, so the id has to be known by
  // then.
  const uint32_t id = thread.Id();
  EXPECT_EQ(thread.Join(10000), JoinResult::kEnded);
  EXPECT_EQ(thread.ExitCode(), 42u);
  EXPECT_FALSE(thread.Running());
  EXPECT_NE(id, 0u);
  EXPECT_EQ(id, idInside.load());
  EXPECT_NE(id, platform::CurrentThreadId());
  EXPECT_GE(stackSize.load(), platform::kDefaultStackSize);
  EXPECT_LT(stackSize.load(), 1024u * 1024u) << "not the system's default stack";
}

TEST(ThreadTest, JoinIsBoundedAndTerminateKillsNothing) {
  // Shared ownership keeps the event alive for the thread even if a failed assertion ends the test
  // first.
  auto release = std::make_shared<AutoResetEvent>();
  Thread thread;
  ASSERT_TRUE(thread.Start([release] {
    release->Wait(platform::kInfinite);
    return 7u;
  }));
  EXPECT_EQ(thread.Join(20), JoinResult::kTimedOut);
  EXPECT_TRUE(thread.Running());
  // Terminate refuses and leaves the thread alone: 5555 never shows up as exit code, which reads 0
  // while running and 7 once the body returns.
  EXPECT_FALSE(thread.Terminate(5555));
  EXPECT_TRUE(thread.Running());
  EXPECT_EQ(thread.ExitCode(), 0u);
  release->Set();
  EXPECT_EQ(thread.Join(platform::kInfinite), JoinResult::kEnded);
  EXPECT_EQ(thread.ExitCode(), 7u);
  // Joining an ended thread again is allowed and reports the same result.
  EXPECT_EQ(thread.Join(0), JoinResult::kEnded);
}

TEST(ThreadTest, OwnerMayGoWhileTheThreadStillRuns) {
  // Both events are captured by value because the thread outlives its Thread object and may
  // outlive this test.
  auto release = std::make_shared<AutoResetEvent>();
  auto ended = std::make_shared<AutoResetEvent>();
  {
    Thread thread;
    ASSERT_TRUE(thread.Start([release, ended] {
      release->Wait(platform::kInfinite);
      ended->Set();
      return 0u;
    }));
  }  // destroyed while running: must neither block nor break the thread
  release->Set();
  EXPECT_TRUE(ended->Wait(10000));
}

TEST(ThreadTest, ExceptionInsideTheThreadStaysThere) {
  Thread thread;
  // An exception leaving a thread's function would normally end the process, so reaching the join
  // shows that the wrapper caught it.
  ASSERT_TRUE(thread.Start([]() -> uint32_t { throw 1; }));
  EXPECT_EQ(thread.Join(10000), JoinResult::kEnded);
  // A thread that was never started gives kFailed, distinct from a timeout or a normal end.
  Thread never;
  EXPECT_EQ(never.Join(0), JoinResult::kFailed);
}

TEST(ThreadTest, NamesAreCutToWhatThePlatformKeeps) {
  std::string seen;
  platform::Thread thread;
  ASSERT_TRUE(thread.Start([&seen] {
    // Linux keeps 15 characters and a terminator and rejects longer names, so the name must be cut
    // before it is set: 29 characters become "ks-a-name-longe".
    platform::NameCurrentThread("ks-a-name-longer-than-fifteen");
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    seen = name;
    return 0u;
  }));
  ASSERT_EQ(thread.Join(5000), platform::JoinResult::kEnded);
  EXPECT_EQ(seen, "ks-a-name-longe");
}

TEST(EventTest, AutoResetsAndTimesOut) {
  // The argument makes the event start signalled, so the first wait succeeds without a Set.
  AutoResetEvent event(true);
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0)) << "reset by the successful wait";
  EXPECT_FALSE(event.Wait(10));
  event.Set();
  event.Reset();
  EXPECT_FALSE(event.Wait(0));
}

TEST(EventTest, WaitAnyTakesOneSignalledEvent) {
  AutoResetEvent a, b, c;
  EXPECT_EQ(platform::WaitAny({&a, &b, &c}, 10), platform::kWaitTimeout);
  b.Set();
  c.Set();
  // The result is the position in the list. With b and c both signalled the earlier one, index 1,
  // is taken.
  EXPECT_EQ(platform::WaitAny({&a, &b, &c}, 0), 1);
  EXPECT_FALSE(b.Wait(0)) << "the taken event is reset";
  EXPECT_TRUE(c.Wait(0)) << "the others keep their state";

  // An event stays signalled until a wait takes it, so the result is 2 whether Set runs before or
  // during the wait.
  std::thread setter([&] { c.Set(); });
  EXPECT_EQ(platform::WaitAny({&a, &b, &c}, platform::kInfinite), 2);
  setter.join();
}

TEST(EventTest, EachSetWakesExactlyOneOfManyWaiters) {
  AutoResetEvent work, stop, ack;
  std::atomic<int> taken{0};
  std::vector<std::thread> waiters;
  // Stop stands first in the list, so index 1 means work and anything else ends the loop. Each
  // leaving waiter sets stop again, because one Set releases only one of the four.
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      while (platform::WaitAny({&stop, &work}, platform::kInfinite) == 1) {
        ++taken;
        ack.Set();
      }
      stop.Set();  // pass the stop on to the next waiter
    });
  }
  for (int i = 0; i < 200; ++i) {
    work.Set();
    // Without this handshake two Sets could fall together before any waiter woke, count as one
    // signal, and leave taken below 200.
    ASSERT_TRUE(ack.Wait(10000));
  }
  stop.Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(taken.load(), 200);
}

TEST(MessageQueueTest, WaitTakesTheOldestMessageInRange) {
  platform::MessageQueue queue;
  queue.Post(0x0C09, 1, -1);
  queue.Post(0x0100);
  queue.Post(0x0C08, 2);
  queue.Post(0x0C09, 3);
  platform::Message m;
  // The range filters by id but arrival order decides: 0x0C09 comes out before the lower 0x0C08,
  // and 0x0100 is skipped yet stays queued. After two takes, it and the second 0x0C09 remain
  // pending.
  ASSERT_TRUE(queue.Wait(0x0C00, 0x0D00, m, 0));
  EXPECT_EQ(m.id, 0x0C09u);
  EXPECT_EQ(m.wparam, 1u);
  EXPECT_EQ(m.lparam, -1);
  ASSERT_TRUE(queue.Wait(0x0C00, 0x0D00, m, 0));
  EXPECT_EQ(m.id, 0x0C08u);
  EXPECT_EQ(queue.Pending(), 2u);
  EXPECT_FALSE(queue.Wait(0x0E00, 0x0E01, m, 10));

  std::thread poster([&] { queue.Post(0x0E00, 9); });
  ASSERT_TRUE(queue.Wait(0x0E00, 0x0E01, m, platform::kInfinite));
  EXPECT_EQ(m.wparam, 9u);
  poster.join();
}

TEST(MutexTest, RecursiveTimedMutexIsOwnedAndItsWaitsAreBounded) {
  using namespace std::chrono_literals;
  platform::RecursiveTimedMutex mutex;
  // A separate thread is needed because the owner's own attempt would succeed by recursion. The
  // guard releases whatever it got before the join, so a successful probe leaves the mutex as it
  // was.
  auto tryFromAnotherThread = [&](std::chrono::milliseconds wait) {
    bool got = false;
    std::thread other([&] {
      std::unique_lock<platform::RecursiveTimedMutex> guard(mutex, std::defer_lock);
      got = guard.try_lock_for(wait);
    });
    other.join();
    return got;
  };
  std::unique_lock<platform::RecursiveTimedMutex> outer(mutex);
  ASSERT_TRUE(mutex.try_lock_for(0ms)) << "the owner takes it again";
  EXPECT_FALSE(tryFromAnotherThread(20ms));
  // Undoes only the inner lock. The one held by outer remains, so other threads must still be
  // refused.
  mutex.unlock();
  EXPECT_FALSE(tryFromAnotherThread(0ms)) << "still held once";

  // A waiter blocked without bound gets it as soon as the owner lets go.
  AutoResetEvent waiting;
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    // Signalled before locking, as a blocked waiter could not do it. The main thread thus keeps
    // the mutex at least until the waiter has started.
    waiting.Set();
    std::lock_guard<platform::RecursiveTimedMutex> guard(mutex);
    got = true;
  });
  ASSERT_TRUE(waiting.Wait(10000));
  outer.unlock();
  waiter.join();
  EXPECT_TRUE(got.load());
  EXPECT_TRUE(tryFromAnotherThread(0ms));
}

TEST(ClockTest, TestHooksReplaceTheSources) {
  platform::SetTickSourceForTest([] { return 0xFFFFFFF0u; });
  EXPECT_EQ(platform::TickCount(), 0xFFFFFFF0u);
  platform::SetTickSourceForTest(nullptr);
  const uint32_t a = platform::TickCount();
  const uint32_t b = platform::TickCount();
  // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFF0 to 0x10 gives 0x20,
  // not a huge value.
  EXPECT_LE(static_cast<uint32_t>(b - a), 10000u) << "steady and in milliseconds";

  // The fake gives each clock its own year, so a mix-up of the UTC and local paths would show.
  // Passing nullptr brings the real clock back.
  platform::SetTimeSourceForTest([](bool utc) {
    platform::SystemTime t{};
    t.wYear = utc ? 2024 : 2023;
    return t;
  });
  EXPECT_EQ(platform::UtcTime().wYear, 2024);
  EXPECT_EQ(platform::LocalTime().wYear, 2023);
  platform::SetTimeSourceForTest(nullptr);
  const platform::SystemTime now = platform::UtcTime();
  EXPECT_GE(now.wYear, 2024);
  EXPECT_GE(now.wMonth, 1);
  EXPECT_LE(now.wMonth, 12);
  EXPECT_LE(now.wDayOfWeek, 6);
}

}  // namespace
