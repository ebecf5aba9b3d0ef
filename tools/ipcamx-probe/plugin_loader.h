// Loads the plug-in by path, as a host does, and looks up its exports.
#pragma once

#include <string>

#include "ipcamx/exports.h"

class PluginLoader {
 public:
  PluginLoader() = default;
  // The library stays loaded: threads of a connection the plug-in could not
  // stop may still run its code.
  ~PluginLoader() = default;
  PluginLoader(const PluginLoader&) = delete;
  PluginLoader& operator=(const PluginLoader&) = delete;

  // False with error set when the file cannot be loaded or lacks an export.
  bool Load(const std::string& path, std::string& error);

  IPCamXConnectFn connect = nullptr;
  IPCamXDisconnectFn disconnect = nullptr;
  IPCamXSetInfoFn setInfo = nullptr;
  ONVIFSetInfoFn onvifSetInfo = nullptr;

 private:
  void* handle_ = nullptr;
};

// The staged plug-in relative to the probe's own file: ../plugin/Aurelcast_1.so.
std::string DefaultPluginPath();
// The folder that holds the probe's own file.
std::string OwnFolder();
