/*
 * Places each new connection's core in a fixed table and gives the host its index, which later
 * names the connection to Disconnect. Connect claims a slot under m_connectionLock but runs Init
 * outside it, so a slow connection does not hold up the others. Disconnect takes the core out with
 * an atomic exchange and leaves its release and destruction to CKestrionCore. SetInfo and
 * OnvifSetInfo do not touch the table: they turn the host's raw arguments into typed pointers and
 * pass them to m_query.
 */
#include "entry/ipcam_app.h"

#include <new>

#include "core/kestrion_core.h"
#include "host/nor_kestrion_object.h"
#include "ipcamx/query_records.h"
#include "platform/debug_output.h"

namespace {

// A core whose thread outlived Release stays allocated: freeing it would
// pull memory from under that thread.
void DestroyCore(CKestrionCore* core) {
  if (core != nullptr && core->SafeToDestroy()) delete core;
}

}  // namespace

CIPCam_KestrionApp::CIPCam_KestrionApp() {
  // Null marks a free slot.
  for (auto& entry : m_cores) entry = nullptr;
}

// Cores the host left open are not released here: the host disconnects
// every connection before it unloads the library.
CIPCam_KestrionApp::~CIPCam_KestrionApp() = default;

int32_t CIPCam_KestrionApp::Connect(const IPCamXConnInfo* connInfo, IIPCamXConnCallback* callback,
                                    IIPCamXObject** out) {
  int32_t index = -1;
  CKestrionCore* core = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(m_connectionLock);
    // The lowest free index wins, so with 0 and 2 in use the next connection gets 1, even if 1
    // belonged to an earlier one.
    for (int32_t i = 0; i < kMaxConnections; ++i) {
      if (m_cores[i] == nullptr) {
        index = i;
        break;
      }
    }
    if (index < 0) {
      platform::DebugOutputW(
          ">>KestrionIPCam<< IPCamXConnect Create object failed...max ipcam object\n");
      return -1;
    }
    core = new (std::nothrow) CKestrionCore();
    // Storing the core before the lock is dropped reserves the index while Init runs. If the
    // allocation failed, this stores null and the slot simply stays free.
    m_cores[index] = core;
  }
  if (core == nullptr) {
    platform::DebugOutputW(
        ">>KestrionIPCam<< IPCamXConnect Create object failed...NULL main object\n");
    return -1;
  }

  if (core->Init(connInfo, index, callback) && core->MainObject() != nullptr) {
    CNorKestrionObject* root = core->MainObject();
    // The interfaces are published before the host receives the object or the index.
    root->PublishInterfaces();
    if (out != nullptr) *out = root;
    return index;
  }

  platform::DebugOutputW(">>KestrionIPCam<< IPCamXConnect Create object failed...\n");
  // Release runs before the lock is taken again, for the same reason as in Disconnect, and before
  // DestroyCore, which asks whether the core's thread has ended.
  core->Release();
  std::lock_guard<std::recursive_mutex> guard(m_connectionLock);
  DestroyCore(core);
  m_cores[index] = nullptr;
  if (out != nullptr) *out = nullptr;
  return -1;
}

void CIPCam_KestrionApp::Disconnect(int32_t index) {
  if (index < 0) {
    platform::DebugOutputW(">>IPCAMKestrion<< IPCamXDisconnect.. nIndex<0\n");
    return;
  }
  // Taken out of the table at once: a second disconnect of the index, from
  // another thread or from inside a callback, finds nothing to release.
  CKestrionCore* core = index < kMaxConnections ? m_cores[index].exchange(nullptr) : nullptr;
  if (core == nullptr) {
    platform::DebugOutputW(
        platform::Format(">>IPCAMKestrion<< IPCamXDisconnect..failed index(%d)\n", index));
    return;
  }
  // Outside the connection lock: the release waits for the core's threads.
  CKestrionCore::ReleaseAndDestroy(core);
}

namespace {

const ProfileQueryInfo* QueryRecord(uintptr_t pointer) {
  return reinterpret_cast<const ProfileQueryInfo*>(pointer);
}

}  // namespace

int32_t CIPCam_KestrionApp::SetInfo(int32_t command, void* request) {
  if (command != 366 && command != 367) return 0;
  if (request == nullptr) return 0;
  // The command alone decides which structure request points to. Its pointer fields are stored as
  // integers and are cast back here.
  if (command == 366) {
    auto* record = static_cast<SetInfoProfileRequest*>(request);
    return m_query.ProfileCommand(QueryRecord(record->query_info),
                                  reinterpret_cast<ProfileEntry*>(record->entries),
                                  static_cast<uint32_t>(record->capacity));
  }
  auto* record = static_cast<SetInfoProfileNameRequest*>(request);
  // max_names carries the array's capacity in and the command's result out: a host that passes 8
  // and reads back 3 got 3 from ProfileNameCommand. The return value is 1 whatever that result is.
  record->max_names = static_cast<uint32_t>(m_query.ProfileNameCommand(
      QueryRecord(record->query_info), reinterpret_cast<char*>(record->names),
      static_cast<uint32_t>(record->max_names), static_cast<uint32_t>(record->slot_size)));
  return 1;
}

int32_t CIPCam_KestrionApp::OnvifSetInfo(int32_t command, intptr_t a1, intptr_t a2, intptr_t a3,
                                         intptr_t a4) {
  // a4 is only reinterpreted here, not read, so commands that ignore it may pass anything.
  const ProfileQueryInfo* query = QueryRecord(static_cast<uintptr_t>(a4));
  // a3 is the output buffer where a command has one. a1 is its capacity in entries, and a2 is the
  // size of one name slot, used by command 4 alone.
  switch (command) {
    case 1:
      return m_query.ModelNameCommand(reinterpret_cast<char*>(a3));
    case 4:
      return m_query.ProfileNameCommand(query, reinterpret_cast<char*>(a3),
                                        static_cast<uint32_t>(a1), static_cast<uint32_t>(a2));
    case 5:
      return m_query.VideoSourceCommand(query);
    case 7:
      return m_query.ProfileCommand(query, reinterpret_cast<ProfileEntry*>(a3),
                                    static_cast<uint32_t>(a1));
    default:
      return 0;
  }
}

CKestrionCore* CIPCam_KestrionApp::CoreAt(int32_t index) const {
  if (index < 0 || index >= kMaxConnections) return nullptr;
  // The caller gets a plain pointer without ownership; a later Disconnect of the index can free
  // the core behind it.
  return m_cores[index];
}
