// The sound library's one export the plug-in calls. This library hands out
// no sound handles of its own, so freeing one only clears the caller's
// pointer; a pointer it never made is never passed to the allocator.
#include "ipcamx/sound.h"

#if defined(_WIN32)
#define NRD_EXPORT __declspec(dllexport)
#else
#define NRD_EXPORT __attribute__((visibility("default")))
#endif

extern "C" NRD_EXPORT void NorDSound_FreeDSound(void** handle) {
  if (handle == nullptr) return;
  *handle = nullptr;
}
