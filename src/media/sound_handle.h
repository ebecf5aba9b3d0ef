// Release of a sound-library handle.
#pragma once

namespace media {

// Releases *handle through the sound library and nulls it; nothing while
// it is null. No handle is ever opened today, so the library is not linked
// until the audio-sending side brings it.
void FreeSoundHandle(void** handle);

}  // namespace media
