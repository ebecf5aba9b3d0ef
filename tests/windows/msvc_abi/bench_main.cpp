// Many connections from one 32-bit host process of the Windows vendor
// compiler's ABI: connects CONNECTIONS over the given recorders (the
// profile tokens of the nvr8-dual model in turn), waits for every outcome,
// and prints what a 2 GiB address space and the thread count show.
//
// Usage: msvc_bench.exe PLUGIN_DLL PORT,PORT,... CONNECTIONS
// Prints "FIGURE name value" lines; the exit code is 0 when all connected.
#include "host_objects.h"
#include "out_line.h"
#include "win32_min.h"

namespace {

// Sizes of the arrays below. A larger connection count is cut to the first limit, and ports past
// the second are not read.
constexpr int kMaxConnections = 1024;
constexpr int kMaxRecorders = 256;
// One bound for all connections together, counted from before the first connect.
constexpr unsigned long kOutcomeWaitMs = 180000;
const char* const kTokens[] = {"CH1_0", "CH1_1", "CH2_0", "CH2_1", "CH3_0", "CH3_1",
                               "CH4_0", "CH4_1", "CH5_0", "CH5_1", "CH6_0", "CH6_1",
                               "CH7_0", "CH7_1", "CH8_0", "CH8_1"};
constexpr int kTokenCount = sizeof(kTokens) / sizeof(kTokens[0]);

// The plug-in is handed pointers to these records and callback objects, so they stay in place
// until the process ends. An index of -1 marks a slot without a connection.
uint32_t g_ports[kMaxRecorders];
IPCamXConnInfo g_info[kMaxConnections];
HostConnCallback* g_conn[kMaxConnections];
HostCallbackCtrl* g_ctrl[kMaxConnections];
int32_t g_index[kMaxConnections];

// Reads "9001,9002" into the first two slots and returns 2. Anything but a comma after a number
// ends the list, and an empty text gives 0, which HostMain refuses.
int ParsePorts(const wchar_t* text) {
  int count = 0;
  while (*text != 0 && count < kMaxRecorders) {
    const wchar_t* end = text;
    g_ports[count++] = ParseNumber(text, &end);
    if (*end != L',') break;
    text = end + 1;
  }
  return count;
}

int32_t ThreadCount() {
  void* snapshot = CreateToolhelp32Snapshot(win32::kSnapThread, 0);
  // The snapshot call reports failure as the handle value -1, not as null.
  if (snapshot == reinterpret_cast<void*>(-1)) return -1;
  win32::ThreadEntry32 entry;
  FillBytes(&entry, 0, sizeof(entry));
  // Thread32First fails unless the record's size is filled in first.
  entry.dwSize = sizeof(entry);
  const unsigned long self = GetCurrentProcessId();
  int32_t count = 0;
  for (int ok = Thread32First(snapshot, &entry); ok != 0; ok = Thread32Next(snapshot, &entry)) {
    // The snapshot lists the threads of the whole system, so those of other processes are left out
    // here.
    if (entry.th32OwnerProcessID == self) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

// Address space in MiB: every allocation that holds a committed page, whole
// (so a thread stack counts with its reserve). Allocations without one are
// left out: Wine keeps large reserved placeholders it carves allocations from.
void AddressSpaceKiB(int32_t* usedKiBOut, int32_t* committedKiBOut) {
  // Sums are kept in KiB so that they fit 32 bits: a full 4 GiB is 4194304 KiB.
  uint32_t usedKiB = 0;
  uint32_t committedKiB = 0;
  const void* base = nullptr;
  uint32_t allocationKiB = 0;
  bool allocationCommitted = false;
  const uint8_t* address = nullptr;
  win32::MemoryBasicInformation info;
  for (;;) {
    const bool more = VirtualQuery(address, &info, sizeof(info)) == sizeof(info);
    // One allocation can span several regions with the same base. Its total is closed when the
    // base changes, at free space, or when the walk ends, so the last allocation is counted too. A
    // 256 KiB stack with 8 KiB committed adds 256 to used and 8 to committed.
    if (!more || info.State == win32::kMemFree || info.AllocationBase != base) {
      if (allocationCommitted) usedKiB += allocationKiB;
      base = more ? info.AllocationBase : nullptr;
      allocationKiB = 0;
      allocationCommitted = false;
    }
    if (!more) break;
    const uint32_t kib = static_cast<uint32_t>(info.RegionSize >> 10);
    if (info.State != win32::kMemFree) allocationKiB += kib;
    if (info.State == win32::kMemCommit) {
      allocationCommitted = true;
      committedKiB += kib;
    }
    const uint8_t* next = static_cast<const uint8_t*>(info.BaseAddress) + info.RegionSize;
    // Past the top of the address space the sum wraps to a low address; without this check the
    // walk would start over.
    if (next <= address) break;
    address = next;
  }
  *usedKiBOut = static_cast<int32_t>(usedKiB);
  *committedKiBOut = static_cast<int32_t>(committedKiB);
}

void AddressSpace(int32_t* usedMiB, int32_t* committedMiB) {
  AddressSpaceKiB(usedMiB, committedMiB);
  *usedMiB >>= 10;
  *committedMiB >>= 10;
}

void Figure(const char* name, int32_t value) {
  OutLine().Text("FIGURE ").Text(name).Text(" ").Number(value);
}

// The wait has a limit, so the thread ends by itself even if the event is never set.
unsigned long __stdcall Idle(void* stop) {
  WaitForSingleObject(stop, 60000);
  return 0;
}

// The reference: what one idle thread with the plug-in's 256 KiB stack
// reserve costs this process in address space, in KiB.
int32_t ThreadReferenceKiB() {
  constexpr int kThreads = 16;
  // The second argument makes this a manual-reset event, so a single SetEvent lets all 16 threads
  // go.
  void* stop = CreateEventW(nullptr, 1, 0, nullptr);
  void* threads[kThreads];
  int32_t before = 0;
  int32_t committed = 0;
  AddressSpaceKiB(&before, &committed);
  // The flag makes 256 KiB the stack's reserve; without it the size would be the initial commit.
  for (void*& thread : threads) {
    thread =
        CreateThread(nullptr, 256 * 1024, &Idle, stop, win32::kStackSizeIsReservation, nullptr);
  }
  // Gives the threads time to start, so that memory taken at their start is in the second reading.
  Sleep(200);
  int32_t after = 0;
  AddressSpaceKiB(&after, &committed);
  SetEvent(stop);
  // Waiting for each thread keeps the reference threads out of the threads_before figure that
  // follows.
  for (void* thread : threads) {
    if (thread == nullptr) continue;
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
  }
  CloseHandle(stop);
  return (after - before) / kThreads;
}

}  // namespace

int HostMain(int argc, wchar_t** argv) {
  if (argc < 4) {
    OutLine().Text("usage: msvc_bench PLUGIN_DLL PORT,PORT,... CONNECTIONS");
    return 2;
  }
  const int recorders = ParsePorts(argv[2]);
  int connections = static_cast<int>(ParseNumber(argv[3]));
  if (connections > kMaxConnections) connections = kMaxConnections;
  Plugin plugin;
  if (recorders == 0 || !LoadPlugin(argv[1], plugin) || plugin.connect == nullptr) {
    OutLine().Text("cannot load the plug-in or no recorder given");
    return 1;
  }
  // Taken with the plug-in already loaded, so its own image does not count towards the cost per
  // connection.
  int32_t baseUsed = 0;
  int32_t baseCommitted = 0;
  AddressSpace(&baseUsed, &baseCommitted);
  Figure("thread_reference_kib", ThreadReferenceKiB());
  Figure("threads_before", ThreadCount());
  Figure("address_space_before_mib", baseUsed);

  const unsigned long start = GetTickCount();
  int made = 0;
  // After an early break, made counts only the finished slots, and the later loops never touch the
  // one that was given up.
  for (; made < connections; ++made) {
    const int i = made;
    // Goes through the recorders first, then the tokens: with 3 recorders, connections 0 to 2 use
    // CH1_0 and 3 to 5 use CH1_1. After 48 the pairs repeat.
    FillConnInfo(g_info[i], g_ports[i % recorders], 0, kTokens[(i / recorders) % kTokenCount]);
    g_conn[i] = new HostConnCallback;
    g_ctrl[i] = new HostCallbackCtrl;
    g_index[i] = -1;
    if (g_conn[i] == nullptr || g_ctrl[i] == nullptr) break;  // the host's own memory ran out
    IIPCamXObject* object = nullptr;
    g_index[i] = plugin.connect(&g_info[i], g_conn[i], &object);
    if (object != nullptr) object->SetCallbackCtrl(g_ctrl[i]);
    if ((i + 1) % 128 == 0) {
      int32_t soFar = 0;
      int32_t soFarCommitted = 0;
      AddressSpace(&soFar, &soFarCommitted);
      OutLine()
          .Text("# ")
          .Number(i + 1)
          .Text(" connects: address space MiB ")
          .Number(soFar)
          .Text(", threads ")
          .Number(ThreadCount());
    }
  }
  int32_t connected = 0;
  int32_t indexed = 0;
  for (int i = 0; i < made; ++i) {
    if (g_index[i] < 0) continue;
    ++indexed;
    const unsigned long spent = GetTickCount() - start;
    // What remains of the shared bound: 50000 ms spent leaves 130000. Once it is used up, the
    // remaining connections are asked with a wait of 0. The unsigned subtraction above also holds
    // when the tick count wraps.
    const unsigned long left = spent < kOutcomeWaitMs ? kOutcomeWaitMs - spent : 0;
    if (!g_conn[i]->Wait(left)) {
      OutLine().Text("# connection ").Number(i).Text(": no outcome");
    } else if (g_conn[i]->result_ == 0) {
      ++connected;
    } else {
      OutLine().Text("# connection ").Number(i).Text(": outcome ").Number(g_conn[i]->result_);
    }
  }
  const unsigned long connectMs = GetTickCount() - start;
  int32_t used = 0;
  int32_t committed = 0;
  AddressSpace(&used, &committed);
  Figure("connections", connections);
  Figure("connections_attempted", made);
  Figure("connections_indexed", indexed);
  Figure("connections_connected", connected);
  Figure("connect_all_ms", static_cast<int32_t>(connectMs));
  Figure("threads", ThreadCount());
  Figure("address_space_mib", used);
  // The growth is in whole MiB, so it is scaled first: 100 MiB over 512 connections gives 200 KiB
  // each.
  Figure("address_space_per_connection_kib", made > 0 ? (used - baseUsed) * 1024 / made : 0);
  Figure("committed_mib", committed);

  const unsigned long releaseStart = GetTickCount();
  // Each connection with an index is released, including those that failed or gave no outcome.
  for (int i = 0; i < made; ++i) {
    if (g_index[i] >= 0) plugin.disconnect(g_index[i]);
  }
  Figure("release_all_ms", static_cast<int32_t>(GetTickCount() - releaseStart));
  Figure("threads_after", ThreadCount());
  // Compared with the number asked for, not the number made, so a run that stopped early fails.
  return connected == connections ? 0 : 1;
}
