#include "host/nor_kestrion_io.h"

#include "core/kestrion_core.h"
#include "host/host_call_guard.h"
#include "host/nor_kestrion_object.h"
#include "platform/debug_output.h"

CKestrionCore* CNorKestrionIO::Core() const {
  return m_pRoot != nullptr ? m_pRoot->Core() : nullptr;
}

bool CNorKestrionIO::GetEnabled(uint8_t bInput, uint32_t* mask, uint32_t* out, int32_t, int32_t) {
  return GuardHostCall(m_pRoot, false, [&] {
    uint32_t value = mask != nullptr ? *mask : 0;
    bool result = true;
    if (bInput != 0) {
      CKestrionCore* core = Core();
      result = core != nullptr && core->GetEnabled(&value);
    } else {
      value = 1;
    }
    if (mask != nullptr) *mask = value;
    if (out != nullptr) *out = value;
    platform::DebugPrintW(">>VARUvuzEzu<< GetEnabled bRet(%d) bInput(%d) enable_bitmask(%d)\n",
                          result ? 1 : 0, static_cast<int>(bInput), static_cast<int>(value));
    return result;
  });
}

bool CNorKestrionIO::SetEnabled(uint8_t bInput, uint32_t pin_bitmask, uint32_t enable_bitmask,
                                int32_t, int32_t) {
  return GuardHostCall(m_pRoot, false, [&] {
    platform::DebugPrintW(
        ">>VARUvuzEzu<< SetEnabled bInput(%d) pin_bitmask(%d) enable_bitmask(%d)\n",
        static_cast<int>(bInput), static_cast<int>(pin_bitmask), static_cast<int>(enable_bitmask));
    if (bInput == 0) return enable_bitmask != 0;
    CKestrionCore* core = Core();
    if (core == nullptr || core->AlarmInputCount() == 0) return false;
    return core->SetInputEnable(enable_bitmask);
  });
}

bool CNorKestrionIO::ReportIOState(int32_t, int32_t) {
  return GuardHostCall(m_pRoot, false, [&] {
    CKestrionCore* core = Core();
    return core != nullptr && core->ForceEventCallbackIO() != 0;
  });
}

bool CNorKestrionIO::SetOutputPinValue(int32_t pin, int32_t value, int32_t, int32_t) {
  return GuardHostCall(m_pRoot, false, [&] {
    platform::DebugPrintW(">>VARUvuzEzu<< SetOutputPinValue pin(%d) value(%d)\n", pin, value);
    if (pin > kMaxOutputPin) return false;
    // The host is told the switch was made whatever the recorder answered.
    if (CKestrionCore* core = Core()) core->SetOutputPinValue(pin, value);
    return true;
  });
}

bool CNorKestrionIO::GetIOInfo(IOInfo* out, int32_t, int32_t) {
  return GuardHostCall(m_pRoot, false, [&] {
    CKestrionCore* core = Core();
    if (core == nullptr || out == nullptr) return false;
    uint32_t changed = 0;
    core->BuildIOInfo(out, &changed);
    return true;
  });
}
