#include "media/sound_handle.h"

namespace media {

void FreeSoundHandle(void** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  // Nothing opens a handle yet; once the sound library is linked this is
  // NorDSound_FreeDSound(handle).
  *handle = nullptr;
}

}  // namespace media
