/*
 * Tracks each connection thread in a list entry guarded by one mutex. A thread cannot join itself,
 * so it marks its entry done and a later Spawn reaps it, while Stop joins what is left.
 */
#include "connection_threads.h"

#include <sys/socket.h>
#include <unistd.h>

namespace sim {

ConnectionThreads::~ConnectionThreads() {
  Stop();
}

void ConnectionThreads::ReapLocked() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->done) {
      it->thread.join();
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

void ConnectionThreads::Spawn(int fd, std::function<void(int fd)> serve) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopped_) {
    ::close(fd);
    return;
  }
  ReapLocked();
  entries_.emplace_back();
  Entry* entry = &entries_.back();
  entry->fd = fd;
  entry->thread = std::thread([this, entry, fd, serve = std::move(serve)] {
    try {
      serve(fd);
    } catch (...) {
    }
    // Closing and clearing fd under the mutex keeps Stop from shutting down a descriptor number
    // that is already reused.
    std::lock_guard<std::mutex> guard(mutex_);
    ::close(fd);
    entry->fd = -1;
    entry->done = true;
  });
}

void ConnectionThreads::Stop() {
  std::list<Entry> joining;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    for (Entry& e : entries_) {
      if (e.fd >= 0) ::shutdown(e.fd, SHUT_RDWR);
    }
    // Splicing keeps the entries' addresses valid for their threads, which need the mutex free to
    // finish.
    joining.splice(joining.end(), entries_);
  }
  for (Entry& e : joining) e.thread.join();
}

}  // namespace sim
