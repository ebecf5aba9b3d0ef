// A test host: the staged plug-in loaded by path, its debugger output read
// back from the file it appends to, and the threads of this process counted
// apart from the simulator's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "plugin_loader.h"

namespace staged_host {

// Loads the plug-in once per process, after pointing its debugger output at
// a file of the test's own.
PluginLoader& Plugin();

// The plug-in's debugger output from the moment of construction on.
class LogWindow {
 public:
  LogWindow();
  std::string Text() const;
  bool Contains(const std::string& part) const;
  size_t Count(const std::string& part) const;

 private:
  uint64_t start_;
};

// Threads of this process that are not the simulator's (its threads carry
// the name prefix "sim-"): the test's own and the plug-in's.
int HostThreads();

// Runs fn on a thread named "sim-start", so that the threads it starts
// inherit the prefix.
void RunAsSimulator(const std::function<void()>& fn);

}  // namespace staged_host
