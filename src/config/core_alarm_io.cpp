// Alarm inputs and outputs of the connection: the input map, enabling
// inputs, switching outputs and the I/O description for the host.
#include <algorithm>
#include <cstring>
#include <vector>

#include "api/api_call.h"
#include "api/parse_text.h"
#include "core/kestrion_core.h"
#include "ipcamx/device_capability.h"
#include "platform/debug_output.h"
#include "platform/text.h"

// The parser accepts new input indexes below kMaxAlarmInputs, so the build stops if that limit and
// the size of the input states ever differ.
static_assert(kMaxAlarmInputs == kInputStateCount);

namespace {

// Masks hold 32 bits; inputs or outputs past that have no bit.
uint32_t Bit(size_t i) {
  // Shifting a 32-bit value by 32 or more is undefined, hence the test. The 0 returned instead
  // changes nothing when it is or-ed into a mask.
  return i < 32 ? (uint32_t{1} << i) : 0;
}

}  // namespace

bool CKestrionCore::GetIOInfo() {
  const ApiAnswer answer = StandardApiCall(HttpClient(), "GetIOInfo", HttpTimeout(), m_csrfToken,
                                           m_cookie, L"/API/AlarmConfig/IO/Get", std::string());
  if (!answer.ok) return false;
  std::lock_guard<std::recursive_mutex> guard(m_ioLock);
  return GetIOInfoResponse(answer.body, m_IOChannelMap) == 1;
}

void CKestrionCore::StoreAlarmInput(const std::string& name, int32_t newIndex,
                                    const std::string& alarmType) {
  std::lock_guard<std::recursive_mutex> guard(m_ioLock);
  StoreAlarmInputEntry(m_IOChannelMap, name, newIndex, alarmType);
}

bool CKestrionCore::FindAlarmInput(int32_t index, IOChannelEntry& out) {
  std::lock_guard<std::recursive_mutex> guard(m_ioLock);
  const IOChannelEntry* entry = FindAlarmInputEntry(m_IOChannelMap, index);
  if (entry == nullptr) return false;
  // Copied while the lock is held, so the caller keeps no pointer into a map that another call may
  // change.
  out = *entry;
  return true;
}

size_t CKestrionCore::AlarmInputCount() {
  std::lock_guard<std::recursive_mutex> guard(m_ioLock);
  return m_IOChannelMap.size();
}

uint32_t CKestrionCore::IOEnableMask() {
  std::lock_guard<std::recursive_mutex> guard(m_ioLock);
  return m_dwIOEnableMask;
}

void CKestrionCore::SetIOEnableMask(uint32_t mask) {
  std::lock_guard<std::recursive_mutex> guard(m_ioLock);
  m_dwIOEnableMask = mask;
}

// Builds the mask from the map after trying to refresh it. A failed refresh is logged and the
// entries already held are used, so the result is true either way. With three inputs of which 0
// and 2 are enabled, the mask is 5.
bool CKestrionCore::GetEnabled(uint32_t* mask) {
  if (!GetIOInfo()) {
    platform::DebugOutputW(
        ">>NorIPCamKestrion<< CKestrionCore::GetEnabled GetIOInfo failed, using previous IO "
        "settings");
  }
  std::lock_guard<std::recursive_mutex> guard(m_ioLock);
  uint32_t enabled = 0;
  // The mask has 32 bits, so larger maps are cut to that; inputs whose index is not below count
  // are left out.
  const size_t count = std::min<size_t>(m_IOChannelMap.size(), 32);
  const std::vector<const IOChannelEntry*> byIndex = AlarmInputsByIndex(m_IOChannelMap, count);
  for (size_t i = 0; i < count; ++i) {
    const IOChannelEntry* entry = byIndex[i];
    if (entry != nullptr && entry->enabled != 0) enabled |= Bit(i);
  }
  if (mask != nullptr) *mask = enabled;
  return true;
}

bool CKestrionCore::SetInputEnable(uint32_t mask) {
  if (HttpClient() == nullptr) {
    platform::DebugOutputW(">>VARUvuzEzu<< http NULL error (SetInputEnable)\n");
    return false;
  }
  size_t count = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(m_ioLock);
    count = m_IOChannelMap.size();
  }
  if (count == 0) {
    platform::DebugOutputW(">>VARUvuzEzu<< no input return (SetInputEnable)");
    return false;
  }
  std::string body = "{\"data\": {\"channel_info\":{";
  for (size_t n = 1; n <= count; ++n) {
    if (n > 1) body += ",";
    const bool on = (mask & Bit(n - 1)) != 0;
    body += platform::Format(on ? "\"Local<-%d\":{\"alarm_type\":\"NormallyOpen\"}"
                                : "\"Local<-%d\":{\"alarm_type\":\"Off\"}",
                             static_cast<int>(n));
  }
  body += "}}}";
  const ApiAnswer answer = StandardApiCall(HttpClient(), "SetInputEnable", HttpTimeout(),
                                           m_csrfToken, m_cookie, L"/API/AlarmConfig/IO/Set", body);
  if (!answer.ok) return false;
  return parse_text::Contains(parse_text::Lower(answer.body), "success");
}

bool CKestrionCore::SetOutputPinValue(int32_t pin, int32_t value) {
  const long long number = static_cast<long long>(pin) + 1;
  const std::string body =
      platform::Format(value > 0 ? "{\"version\":\"1.0\",\"data\":{\"Local->%lld\":true}}"
                                 : "{\"version\":\"1.0\",\"data\":{\"Local->%lld\":false}}",
                       number);
  platform::DebugOutputW(platform::Format(
      ">>NorIPCamKestrion<< HTTP request content(SetOutputPinValue) m_nIndex(%d), straContent(%s)",
      m_nIndex, body.c_str()));
  return StandardApiCall(HttpClient(), "SetOutputPinValue", HttpTimeout(), m_csrfToken, m_cookie,
                         L"/API/PreviewChannel/ManualAlarm/Set", body)
      .ok;
}

void CKestrionCore::BuildIOInfo(IOInfo* info, uint32_t* changed) {
  GetIOInfo();
  if (info == nullptr) return;
  std::lock_guard<std::recursive_mutex> guard(m_ioLock);
  std::memset(info, 0, sizeof(*info));
  const size_t count = std::min<size_t>(m_IOChannelMap.size(), UINT16_MAX);
  info->input_count = static_cast<uint16_t>(count);
  if (count == 0) return;

  const std::vector<const IOChannelEntry*> byIndex = AlarmInputsByIndex(m_IOChannelMap, count);

  uint32_t enabled = 0;
  for (size_t i = 0; i < count; ++i) {
    info->input_mask |= Bit(i);
    const IOChannelEntry* entry = byIndex[i];
    if (entry != nullptr) {
      if (entry->enabled != 0) enabled |= Bit(i);
      if (entry->normally_closed != 0) info->normally_closed_mask |= Bit(i);
    }
    if (i < IOInfo::kMaxNames) {
      const std::string name =
          entry != nullptr
              ? platform::Utf8ToAnsi(std::string(
                    entry->input_name, strnlen(entry->input_name, sizeof(entry->input_name))))
              : platform::Format("Local<-%d", static_cast<int>(i));
      platform::CopyToField(info->input_names[i], sizeof(info->input_names[i]), name);
    }
  }

  const uint16_t outputs = SettledAlarmOutCount();
  info->output_count = outputs;
  uint32_t outputMask = 0;
  for (size_t j = 0; j < outputs; ++j) {
    outputMask |= Bit(j);
    if (j < IOInfo::kMaxNames) {
      platform::CopyToField(info->output_names[j], sizeof(info->output_names[j]),
                            platform::Format("Local->%d", static_cast<int>(j)));
    }
  }

  info->state_mask = (outputMask << 16) | enabled;
  if (changed != nullptr) *changed = info->state_mask != m_dwIOEnableMask ? 1 : 0;
  m_dwIOEnableMask = info->state_mask;
}
