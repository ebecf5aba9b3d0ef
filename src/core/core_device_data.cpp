// The core's side of the device data file: what it saves and what a load
// restores.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/device_data_file.h"
#include "core/kestrion_core.h"
#include "platform/debug_output.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

std::string AddressOf(const IPCamXConnInfo& info) {
  return platform::FieldText(info.szIP);
}

}  // namespace

// Used for the log line in Connect, so it passes false and does not create the ConnectInfo folder;
// saving and loading build the same path with true.
std::string CKestrionCore::DeviceDataFilePath() const {
  return devicedata::FilePath(AddressOf(m_conn_info), m_conn_info.wCmdPort, false);
}

// Returns 1 once the file is written and 0 on any failure. Without a channel table nothing is
// written. It gathers the core's values in a Source, lets Encode turn that into bytes, and writes
// them in one go.
int32_t CKestrionCore::SaveDeviceData() {
  try {
    const KSChannelTable* table = m_pSNVR.get();
    if (table == nullptr) {
      platform::DebugOutputW(">>VARuvuzEzu<< SaveDeviceData() return FALSE-1 m_pSNVR == NULL\n");
      return 0;
    }

    devicedata::Source source;
    devicedata::Header& h = source.header;
    h.streamPresence = m_dwStreamBits;
    h.streamsPerChannel = m_dwStreamsPerChannel;
    h.rtspPort = m_ulRtspPort;
    h.ipChannelCount = m_dwIPChannelCount;
    h.analogChannelCount = m_wAnalogChannelCount;
    h.channelTotal = m_wChannelTotal;
    h.profileChannelTotal = m_wProfileChannelTotal;
    h.profileChannelAnalog = m_wProfileChannelAnalog;
    h.profileChannelNetwork = m_wProfileChannelNetwork;
    h.audioChannelMask = m_dwAudioChannelMask;
    h.hybridAnalogCount = m_dwHybridAnalogCount;
    h.eventBitMask = m_dwEventBitMask;
    h.macAddress = m_strMacAddress;
    h.rtspOptionFlag = m_dwRtspOptionFlag;
    h.rtspOptionValue = m_dwRtspOptionValue;
    h.audioDeliveryFlag = m_dwAudioDelivery;
    h.rtspFormat = m_ulRTSPFormat;
    h.firstSeriesFlag = m_dwSeriesFlag1;
    h.secondSeriesFlag = m_dwSeriesFlag2;
    h.deviceType = m_strDeviceType;
    // Both records go into the file as raw bytes, so a change to either struct's layout also
    // changes the file format.
    std::memcpy(&source.capability, &Capability(), sizeof(DeviceCapability));
    std::memcpy(&source.channelBlock, &ChannelBlock(), sizeof(DeviceChannelBlock));
    // This refers to the core's own list instead of copying it, so the list must stay in place
    // until Encode has returned.
    if (m_pProfiles) source.profiles = {m_pProfiles.get(), m_nProfileCount};
    source.totalCam = table->dwTotalCam;
    source.channels = table->entries;

    // One consistent view of the map, indexed once.
    std::vector<IOChannelEntry> inputs;
    {
      std::lock_guard<std::recursive_mutex> guard(m_ioLock);
      // The count is the size of the map, even if some positions turn out to have no entry. Encode
      // relies on it to keep a zero record for each gap.
      source.alarmInputCount = m_IOChannelMap.size();
      for (const IOChannelEntry* entry :
           AlarmInputsByIndex(m_IOChannelMap, source.alarmInputCount)) {
        // Entries are copied while m_ioLock is held, because the pointers lead into the map.
        // Encoding and the file write then run without the lock.
        if (entry != nullptr) inputs.push_back(*entry);
      }
    }
    source.alarmInputs = inputs;

    std::vector<uint8_t> file;
    // Running out of memory is caught here to get its own log line; other exceptions go to the
    // outer handler, which returns 0 silently.
    try {
      file = devicedata::Encode(source);
    } catch (const std::bad_alloc&) {
      platform::DebugOutputW(">>VARuvuzEzu<< SaveDeviceData() return FALSE-2 new data failed\n");
      return 0;
    }

    const std::string path =
        devicedata::FilePath(AddressOf(m_conn_info), m_conn_info.wCmdPort, true);
    if (!platform::WriteBinaryFile(path, file.data(), file.size())) {
      platform::DebugOutputW(platform::Format(
          ">>VARuvuzEzu<< SaveDeviceData() return FALSE-3 create file failed(%s)\n", path.c_str()));
      return 0;
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

// Works in two stages: Decode fills restored without touching the core, then the parts it found
// are copied in. The result is Decode's code unless a step here fails, and Connect takes only a
// value above zero as success.
int32_t CKestrionCore::LoadDeviceData() {
  devicedata::Restored restored;
  int32_t result = devicedata::kCannotOpen;
  try {
    const std::string path =
        devicedata::FilePath(AddressOf(m_conn_info), m_conn_info.wCmdPort, true);
    // A file larger than any real recorder's data is not read at all.
    const std::optional<std::vector<uint8_t>> file =
        platform::ReadBinaryFile(path, devicedata::kMaxFileSize);
    if (!file) return devicedata::kCannotOpen;
    result = devicedata::Decode(*file, restored);
  } catch (const std::bad_alloc&) {
    return devicedata::kNoBuffer;
  } catch (...) {
    return devicedata::kCannotOpen;
  }

  // What was restored before a failure keeps its restored value.
  try {
    // A part that Decode did not reach is absent here, and the core keeps its current value for
    // it.
    if (restored.header) {
      const devicedata::Header& h = *restored.header;
      m_dwStreamBits = h.streamPresence;
      m_dwStreamsPerChannel = h.streamsPerChannel;
      m_ulRtspPort = h.rtspPort;
      m_dwIPChannelCount = h.ipChannelCount;
      m_wAnalogChannelCount = h.analogChannelCount;
      m_wChannelTotal = h.channelTotal;
      m_wProfileChannelTotal = h.profileChannelTotal;
      m_wProfileChannelAnalog = h.profileChannelAnalog;
      m_wProfileChannelNetwork = h.profileChannelNetwork;
      m_dwAudioChannelMask = h.audioChannelMask;
      m_dwHybridAnalogCount = h.hybridAnalogCount;
      m_dwEventBitMask = h.eventBitMask;
      m_strMacAddress = h.macAddress;
      m_dwRtspOptionFlag = h.rtspOptionFlag;
      m_dwRtspOptionValue = h.rtspOptionValue;
      m_dwAudioDelivery = h.audioDeliveryFlag;
      m_ulRTSPFormat = h.rtspFormat;
      m_dwSeriesFlag1 = h.firstSeriesFlag;
      m_dwSeriesFlag2 = h.secondSeriesFlag;
      m_strDeviceType = h.deviceType;
    }
    if (restored.capability) {
      std::memcpy(&Capability(), &*restored.capability, sizeof(DeviceCapability));
    }
    if (restored.channelBlock) {
      std::memcpy(&ChannelBlock(), &*restored.channelBlock, sizeof(DeviceChannelBlock));
    }
    // Three cases: no count leaves the current list alone, a count with entries replaces it, and a
    // count of zero clears list and count together.
    if (restored.profileCount) {
      if (restored.profiles && !restored.profiles->empty()) {
        const std::vector<StreamProfile>& profiles = *restored.profiles;
        try {
          // The new array is filled before it replaces the old one. If the allocation fails, the
          // old list and its count still belong together.
          auto list = std::make_unique<StreamProfile[]>(profiles.size());
          std::memcpy(list.get(), profiles.data(), profiles.size() * sizeof(StreamProfile));
          m_pProfiles = std::move(list);
          m_nProfileCount = static_cast<uint32_t>(profiles.size());
        } catch (const std::bad_alloc&) {
          return devicedata::kNoProfileArray;
        }
      } else {
        m_pProfiles.reset();
        m_nProfileCount = 0;
      }
    }
    if (restored.needsChannelTable) {
      // An existing table is reused, so entries beyond the restored channels keep what they held.
      if (!m_pSNVR) {
        try {
          m_pSNVR = std::make_unique<KSChannelTable>();
        } catch (const std::bad_alloc&) {
          return devicedata::kNoChannelTable;
        }
      }
      if (restored.totalCam) m_pSNVR->dwTotalCam = *restored.totalCam;
      for (size_t i = 0; i < restored.channels.size() && i < NVRChannelTable::kMaxChannels; ++i) {
        m_pSNVR->entries[i] = restored.channels[i];
      }
    }
    // Inputs go through StoreAlarmInput under their name, with the type word worked out again from
    // the stored flags: an entry with enabled 0 is stored as "Off".
    for (const IOChannelEntry& entry : restored.alarmInputs) {
      const std::string name = platform::FieldText(entry.input_name);
      StoreAlarmInput(name, entry.input_index, devicedata::AlarmType(entry));
    }
  } catch (...) {
    return devicedata::kNoBuffer;
  }
  // This can be a failure code even though parts were applied above.
  return result;
}
