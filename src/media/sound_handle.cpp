#include "media/sound_handle.h"

#include "ipcamx/sound.h"

namespace media {

void FreeSoundHandle(void** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  NorDSound_FreeDSound(handle);
  *handle = nullptr;
}

}  // namespace media
