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

  // The loaded plug-in's version line ("Aurelcast_1 <version> (<build kind>)"):
  // its Aurelcast_Version symbol on Linux, its version resource on Windows;
  // empty when it carries none.
  std::string Version() const;

  IPCamXConnectFn connect = nullptr;
  IPCamXDisconnectFn disconnect = nullptr;
  IPCamXSetInfoFn setInfo = nullptr;
  ONVIFSetInfoFn onvifSetInfo = nullptr;

 private:
  // Looks up the four exports through lookup(name), which answers a function
  // pointer of the generic type void (*)() or null.
  template <typename Lookup>
  bool ResolveExports(Lookup lookup, std::string& error) {
    return Resolve(lookup, "IPCamXConnect", connect, error) &&
           Resolve(lookup, "IPCamXDisconnect", disconnect, error) &&
           Resolve(lookup, "IPCamXSetInfo", setInfo, error) &&
           Resolve(lookup, "ONVIFSetInfo", onvifSetInfo, error);
  }
  template <typename Lookup, typename Fn>
  static bool Resolve(Lookup lookup, const char* name, Fn& out, std::string& error) {
    void (*symbol)() = lookup(name);
    if (symbol == nullptr) {
      error = std::string("the plug-in has no export ") + name;
      return false;
    }
    out = reinterpret_cast<Fn>(symbol);
    return true;
  }

  void* handle_ = nullptr;
};

// The staged plug-in relative to the probe's own file: ../plugin/Aurelcast_1.so.
std::string DefaultPluginPath();
// The folder that holds the probe's own file.
std::string OwnFolder();
