// The four functions a host finds by name.
#include "ipcamx/exports.h"
#include "entry/ipcam_app.h"
#include "platform/debug_output.h"
#include "version/version.h"

#if defined(_WIN32)
#define AURELCAST_EXPORT
#else
// Keeps the four functions visible to the host's symbol lookup even when the library is built with
// hidden visibility by default.
#define AURELCAST_EXPORT __attribute__((visibility("default")))
#endif

namespace {

// The local static is built once, on the first call, so an export works even if it is reached
// before kAppConstructed is initialized.
CIPCam_KestrionApp& App() {
  static CIPCam_KestrionApp app;
  return app;
}

// Constructed when the library is loaded, like the host expects; the log's
// first line names the build, so a log sent in says what produced it.
const bool kAppConstructed =
    (platform::DebugPrintW(">>KestrionIPCam<< %s loaded\n", aurelcast::kVersionLine), App(), true);

}  // namespace

extern "C" {

AURELCAST_EXPORT int32_t IPCamXConnect(IPCamXConnInfo* connInfo, IIPCamXConnCallback* callback,
                                       IIPCamXObject** out) {
  // No C++ exception may cross the C interface. A caught one becomes -1, the value Connect itself
  // returns on failure.
  try {
    return App().Connect(connInfo, callback, out);
  } catch (...) {
    return -1;
  }
}

AURELCAST_EXPORT void IPCamXDisconnect(int32_t index) {
  try {
    App().Disconnect(index);
  } catch (...) {
  }
}

AURELCAST_EXPORT int32_t IPCamXSetInfo(int32_t command, void* request) {
  // An exception gives 0, the same answer as for an unknown command.
  try {
    return App().SetInfo(command, request);
  } catch (...) {
    return 0;
  }
}

AURELCAST_EXPORT int32_t ONVIFSetInfo(int32_t command, intptr_t a1, intptr_t a2, intptr_t a3,
                                      intptr_t a4) {
  try {
    return App().OnvifSetInfo(command, a1, a2, a3, a4);
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
