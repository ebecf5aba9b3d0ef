// The SDK's connection and talk messages, as its threads hand them to the
// session table: whatever the text, nothing throws back into the SDK and the
// entry's state stays one of the two the table knows.
#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/ks_sdk_dll.h"
#include "fuzz_input.h"
#include "ipcamx/ks_sdk.h"

namespace {

int g_device;
int g_talk;
KSConnectionCallback g_connection = nullptr;
void* g_user = nullptr;

void* CreateDevice() {
  return &g_device;
}
int32_t LoginEx(void* block) {
  const auto* param = static_cast<const KSLoginParam*>(block);
  g_connection = param->connection;
  g_user = param->user;
  return 0;
}
int32_t DeviceType(void*) {
  return 1;
}
uint8_t HasAbility(void*, const char*) {
  return 1;
}
void* StartTalk(void*, const char*, KSTalkCallback, void*) {
  return &g_talk;
}
int32_t Succeed(void*) {
  return 0;
}

const KSSDKApi kApi{CreateDevice, LoginEx, DeviceType, HasAbility,
                    StartTalk,    Succeed, Succeed,    Succeed};

CKSSDKDll& Table() {
  static CKSSDKDll* table = [] {
    auto* made = new CKSSDKDll(kApi);
    made->Init(3, 0);
    made->Login(3, L"127.0.0.1", 443, L"admin", L"secret");
    return made;
  }();
  return *table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CKSSDKDll& table = Table();
  if (g_connection == nullptr || g_user == nullptr) __builtin_trap();
  FuzzInput input(data, size);
  const uint8_t control = input.Byte();
  // The SDK hands a NUL-terminated text; bytes after an inner NUL are unseen.
  const std::string message(input.Rest());
  if ((control & 1) != 0) {
    CKSSDKDll::talk_callback_fun(message.c_str(), nullptr);
  } else {
    g_connection(message.c_str(), g_user);
  }
  const CKSSDKDll::Entry entry = table.Snapshot(3);
  if (entry.connected > 1 || entry.owner != &table) __builtin_trap();
  return 0;
}
