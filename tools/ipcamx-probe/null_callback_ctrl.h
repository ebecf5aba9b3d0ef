// A host callback-control object that accepts every call and keeps nothing;
// the probe's commands, the tests and the benchmarks override the positions
// they watch.
#pragma once

#include <cstdint>

#include "ipcamx/callbacks.h"

class NullCallbackCtrl : public IIPCamXCallbackCtrl {
 public:
  int32_t Reserved0(void*, intptr_t) override { return 0; }
  int32_t Reserved1(void*, intptr_t) override { return 0; }
  int32_t OnVideoFrame(void*, intptr_t) override { return 0; }
  int32_t OnPicture(void*, intptr_t) override { return 0; }
  int32_t Reserved4(void*, intptr_t) override { return 0; }
  int32_t OnAudio(void*, intptr_t) override { return 0; }
  int32_t Reserved6(void*, intptr_t) override { return 0; }
  int32_t Reserved7(void*, intptr_t) override { return 0; }
  int32_t OnStatus(cbInfo*, intptr_t) override { return 0; }
  int32_t OnExtendData(int32_t, void*, intptr_t) override { return 0; }

 protected:
  ~NullCallbackCtrl() = default;
};
