#include "host/nor_kestrion_ptz.h"

#include <cstring>
#include <string>

#include "core/kestrion_core.h"
#include "host/host_call_guard.h"
#include "host/nor_kestrion_object.h"
#include "platform/debug_output.h"

CKestrionCore* CNorKestrionPTZ::Core() const {
  return m_pRoot != nullptr ? m_pRoot->Core() : nullptr;
}

bool CNorKestrionPTZ::GetPTZInfo(PTZInfo* out, int32_t nIndex, int32_t) {
  return GuardHostCall(m_pRoot, true, [&] {
    CKestrionCore* core = Core();
    if (core != nullptr && out != nullptr) core->GetPTZInfo(out, nIndex);
    return true;
  });
}

bool CNorKestrionPTZ::PTZCommand(int32_t, const PTZAction* action, int32_t kind, int32_t) {
  return GuardHostCall(m_pRoot, false, [&] {
    CKestrionCore* core = Core();
    if (kind != kActionKind || core == nullptr || !core->Connected()) return false;
    return core->PTZCommand(action);
  });
}

bool CNorKestrionPTZ::GetPTZPresetName(int32_t presetIndex, char* out, int32_t nIndex, int32_t) {
  return GuardHostCall(m_pRoot, true, [&] {
    platform::DebugPrintW(
        ">>VARUVuzEzu<< CNorKestrionPTZ::GetPTZPresetName nPresetIndex(%d) nIndex(%d) \n",
        presetIndex, nIndex);
    if (out != nullptr) {
      const std::string name =
          platform::Format("Preset %lld", static_cast<long long>(presetIndex) + 1);
      std::memcpy(out, name.c_str(), name.size() + 1);
    }
    return true;
  });
}
