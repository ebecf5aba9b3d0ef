// The channel names the event answers use, from the connection's profile
// list: the channel key of every channel ("CH3" of CH3_0).
#include <algorithm>
#include <cstring>

#include "core/kestrion_core.h"
#include "ipcamx/stream_profile.h"

// Fills the table from empty on each call, so names of an earlier profile list can't linger.
void CKestrionCore::BuildEventChannelTable(KSEventChannelTable& table) {
  table.dwCount = 0;
  for (KSEventChannel& entry : table.entries) {
    entry.nPosition = 0;
    std::memset(entry.szName, 0, sizeof(entry.szName));
  }
  const StreamProfile* list = Profiles();
  const uint32_t profiles = list != nullptr ? ProfileCount() : 0;
  const uint32_t streams = StreamsPerChannel();
  const uint32_t total = ProfileChannelTotal();

  const uint32_t count = std::min<uint32_t>(total, kEventChannelCount);
  table.dwCount = count;
  for (uint32_t i = 0; i < count; ++i) {
    KSEventChannel& entry = table.entries[i];
    entry.nPosition = static_cast<int32_t>(i);
    // Channel i starts at list entry i * streams: with 3 streams, channel 2 reads entry 6.
    const uint64_t profile = uint64_t{i} * streams;
    // Past the list a channel keeps its position but has an empty name.
    if (profile >= profiles) continue;
    const char* token = list[profile].profile_token;
    const size_t length = strnlen(token, sizeof(list[profile].profile_token));
    if (length < 2) continue;
    // Drops the token's last two characters; the zeroed buffer supplies the terminator.
    std::memcpy(entry.szName, token, std::min(length - 2, sizeof(entry.szName) - 1));
  }
}
