/*
 * Loads the plug-in once into this process and observes it from outside, through the log file it
 * appends to and the kernel's list of threads. One log path, fixed per process, is shared by the
 * loader and the log windows; a window is just a start offset into that growing file. Simulator
 * threads are told apart by name, so the simulator has to be started through the named starter
 * thread.
 */
#include "staged_host.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace staged_host {
namespace {

std::string LogPath() {
  static const std::string path = (std::filesystem::temp_directory_path() /
                                   ("recorder-faults-" + std::to_string(::getpid()) + ".log"))
                                      .string();
  return path;
}

uint64_t LogSize() {
  std::error_code ignored;
  const auto size = std::filesystem::file_size(LogPath(), ignored);
  // A file not yet written counts as empty, so an early window starts at offset 0.
  return ignored ? 0 : size;
}

}  // namespace

PluginLoader& Plugin() {
  static PluginLoader* loader = [] {
    // Read once, at the plug-in's first line.
    ::setenv("AURELCAST_DEBUG_LOG", LogPath().c_str(), 1);
    auto* l = new PluginLoader;  // stays loaded: see PluginLoader
    std::string error;
    if (!l->Load(AURELCAST_PLUGIN, error)) throw std::runtime_error(error);
    return l;
  }();
  return *loader;
}

LogWindow::LogWindow() : start_(LogSize()) {}

std::string LogWindow::Text() const {
  std::ifstream in(LogPath(), std::ios::binary);
  in.seekg(static_cast<std::streamoff>(start_));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool LogWindow::Contains(const std::string& part) const {
  return Text().find(part) != std::string::npos;
}

size_t LogWindow::Count(const std::string& part) const {
  const std::string text = Text();
  size_t n = 0;
  // The search resumes one character on, so overlapping matches count too.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

int HostThreads() {
  int n = 0;
  std::error_code ignored;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (!std::getline(comm, name)) continue;  // ended meanwhile
    if (name.rfind("sim-", 0) != 0) ++n;
  }
  return n;
}

void RunAsSimulator(const std::function<void()>& fn) {
  std::exception_ptr failure;
  std::thread starter([&] {
    ::pthread_setname_np(::pthread_self(), "sim-start");
    try {
      fn();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  starter.join();
  // An exception cannot leave its thread, so it is carried over and thrown again here, after the
  // join.
  if (failure) std::rethrow_exception(failure);
}

}  // namespace staged_host
