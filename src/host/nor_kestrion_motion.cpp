#include "host/nor_kestrion_motion.h"

#include <cstring>

#include "core/kestrion_core.h"
#include "host/host_call_guard.h"
#include "host/nor_kestrion_object.h"
#include "platform/debug_output.h"

CKestrionCore* CNorKestrionMotion::Core() const {
  return m_pRoot != nullptr ? m_pRoot->Core() : nullptr;
}

bool CNorKestrionMotion::GetMotionInfo(MotionInfo* out, int32_t, int32_t) {
  return GuardHostCall(m_pRoot, false, [&] {
    CKestrionCore* core = Core();
    if (core == nullptr || out == nullptr) return false;
    std::memset(m_byReadRegion, 0, sizeof(m_byReadRegion));
    int32_t on = 0;
    int32_t sensitivity = 0;
    if (!core->GetMotionSetting(&on, &sensitivity, m_byReadRegion)) return false;
    if (on == 0) {
      out->flags = 0;
      platform::DebugOutputW(">>VARuvuzEzu<< CNorKestrionMotion::GetMotionInfo motion disabled\n");
      return true;
    }
    out->flags = MotionInfo::kDetectionOn;
    MotionRegionToZones(m_byReadRegion, sensitivity, out);
    platform::DebugPrintW(">>VARuvuzEzu<< CNorKestrionMotion::GetMotionInfo enable_zone(0x%x)\n",
                          static_cast<unsigned>(out->flags));
    return true;
  });
}

bool CNorKestrionMotion::SetMotionInfo(const MotionInfo* info, int32_t, int32_t) {
  return GuardHostCall(m_pRoot, false, [&] {
    CKestrionCore* core = Core();
    if (core == nullptr || info == nullptr) return false;
    const bool on = (info->flags & MotionInfo::kDetectionOn) != 0;
    int32_t sensitivity = info->zone[0].sensitivity;
    if (on) {
      MotionZonesToRegion(*info, m_byWriteRegion);
    } else {
      // Switching off writes the recorder's region and sensitivity back as
      // they are.
      int32_t scratchSwitch = 0;
      if (!core->GetMotionSetting(&scratchSwitch, &sensitivity, m_byReadRegion)) {
        platform::DebugOutputW(
            ">>VARuvuzEzu<< CNorKestrionMotion::SetMotionInfo return false "
            "ERROR-1(GetMotionSetting failed)\n");
        return false;
      }
      std::memcpy(m_byWriteRegion, m_byReadRegion, sizeof(m_byWriteRegion));
    }
    if (!core->SetMotionSetting(m_byWriteRegion, on, sensitivity)) {
      platform::DebugOutputW(
          ">>VARuvuzEzu<< CNorKestrionMotion::SetMotionInfo return false "
          "ERROR-2(SetMotionSetting request failed)\n");
      return false;
    }
    return true;
  });
}
