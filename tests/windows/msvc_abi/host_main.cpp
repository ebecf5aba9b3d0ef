// A video-management host as the Windows vendor compiler builds one: it
// loads the staged plug-in, hands it callback objects of that compiler's
// layout, calls the plug-in's interfaces by that compiler's table entries,
// and prints one CHECK line per finding for scripts/check-windows.
//
// Usage: msvc_host.exe PLUGIN_DLL PORT [RTSP_STANDIN_DLL [MODES]]
// With the stand-in library (the one the plug-in finds in NorCodecLib) the
// mode 0 connection also streams ("-": none). MODES: the connect modes as
// digits (067).
// The recorder at 127.0.0.1:PORT is recorder-sim with the nvr8-dual model
// whose CH1 is named "Entrée", the default account and motion on CH1; Wine
// runs with the ANSI code page 1252 (LC_ALL=en_US.UTF-8).
#include "host_objects.h"
#include "ipcamx/ipcamx.h"
#include "out_line.h"
#include "rtsp_standin_report.h"
#include "win32_min.h"

namespace {

constexpr unsigned long kConnectWaitMs = 30000;
// The event thread's stop bound: under Wine, closing a WinINet request from
// another thread does not cut a receive in progress short, so a release
// waits for the event poll the recorder holds.
constexpr unsigned long kReleaseBoundMs = 30000;
constexpr unsigned long kStreamWaitMs = 20000;
constexpr unsigned long kEventWaitMs = 20000;

int g_failures = 0;

void Check(const char* name, bool passed, const char* detail = nullptr, int32_t value = 0) {
  OutLine line;
  line.Text("CHECK ").Text(name).Text(passed ? " PASS" : " FAIL");
  if (detail != nullptr) line.Text(" ").Text(detail).Text(" ").Number(value);
  if (!passed) ++g_failures;
}

uint32_t Bits(uint32_t value) {
  uint32_t n = 0;
  for (; value != 0; value &= value - 1) ++n;
  return n;
}

// Kept out of the stack frames: no stack probes without a C runtime.
DeviceCapability g_capability;
DeviceCapability g_savedCapability;
DeviceChannelBlock g_block;
DeviceChannelBlock g_extendBlock;
IOInfo g_ioInfo;
uint8_t g_scratch[512];

const char kToken[] = "CH1_0";

// The device checks against the nvr8-dual model.
void CheckDevice(const char* mode, IIPCamXObject* object, HostConnCallback& conn) {
  OutLine().Text("# device checks, mode ").Text(mode);
  const DeviceCapability& cap = conn.capability_;
  Check("callback: reserved argument 0", conn.reserved_ == 0);
  Check("callback: capability record given", conn.hadCapability_);
  Check("capability: num_camera 8", cap.num_camera == 8, "got", cap.num_camera);
  Check("capability: fixed word 401", cap.dwFixed004 == 401, "got", cap.dwFixed004);
  Check("capability: 4 alarm inputs", cap.wAlarmInCount == 4, "got", cap.wAlarmInCount);
  Check("capability: 2 alarm outputs", cap.wAlarmOutCount == 2, "got", cap.wAlarmOutCount);
  Check("capability: device name", SameText(cap.szDeviceName, "NVR 8"));
  // The recorder's UTF-8 "Entrée" in the ANSI code page 1252.
  Check("capability: channel 1 name in the ANSI code page", SameText(cap.channel[0].szName,
                                                                     "Entr\xE9"
                                                                     "e"));

  IIPCamXConnection* connection = object->m_pConnection;
  Check("root: connection interface", connection != nullptr);
  Check("root: reserved pointer null", object->m_pReserved == nullptr);
  Check("root: every area interface",
        object->m_pVideo != nullptr && object->m_pAudio != nullptr &&
            object->m_pIOCtrl != nullptr && object->m_pMotion != nullptr &&
            object->m_pPTZ != nullptr && object->m_pNetwork != nullptr &&
            object->m_pAccount != nullptr && object->m_pExtend != nullptr);
  if (connection == nullptr) return;

  FillBytes(&g_capability, 0xEE, sizeof(g_capability));
  Check("GetIPCamInfo returns true", connection->GetIPCamInfo(&g_capability, 0));
  Check("GetIPCamInfo: the callback's record",
        SameBytes(&g_capability, &cap, sizeof(g_capability)));

  FillBytes(&g_block, 0xEE, sizeof(g_block));
  Check("channel block returns true", connection->GetChannelBlock(&g_block, 0));
  Check("channel block: 8 channels", g_block.dwChannelMask == 0xFF, "mask", g_block.dwChannelMask);
  Check("channel block: PTZ on channels 1 and 2", g_block.dwPTZChannelMask == 0x3, "mask",
        g_block.dwPTZChannelMask);
  FillBytes(&g_extendBlock, 0, sizeof(g_extendBlock));
  Check("Extend 65 returns true", connection->Extend(65, &g_extendBlock, 0));
  Check("Extend 65: the same block", SameBytes(&g_block, &g_extendBlock, sizeof(g_block)));

  FillBytes(g_scratch, 0, sizeof(g_scratch));
  Check("Extend 287 (model name) returns true", connection->Extend(287, g_scratch, 0));
  Check("Extend 287: device type", SameText(reinterpret_cast<char*>(g_scratch + 0x3C), "NVR-8D"));
  FillBytes(g_scratch, 0, sizeof(g_scratch));
  Check("Extend 388 returns true", connection->Extend(388, g_scratch, 0));
  uint32_t sources = 0;
  CopyBytes(&sources, g_scratch + 4, sizeof(sources));
  Check("Extend 388: 8 video sources", sources == 8, "got", sources);
  Check("Extend of an unknown command is false", !connection->Extend(9999, g_scratch, 0));
  Check("keep-alive request returns true", connection->KeepAlive(0));
  Check("connection entry 7 returns true", connection->Reserved7(0));

  FillBytes(&g_ioInfo, 0, sizeof(g_ioInfo));
  Check("GetIOInfo returns true", object->m_pIOCtrl->GetIOInfo(&g_ioInfo, 0, 0));
  Check("GetIOInfo: 4 inputs, 2 outputs", g_ioInfo.input_count == 4 && g_ioInfo.output_count == 2,
        "inputs", g_ioInfo.input_count);
  uint32_t mask = 0;
  uint32_t enabled = 0;
  Check("GetEnabled (inputs) returns true",
        object->m_pIOCtrl->GetEnabled(1, &mask, &enabled, 0, 0));
  Check("GetEnabled: 4 inputs enabled", Bits(enabled) == 4, "mask", enabled);
  Check("video entry 8 returns false", !object->m_pVideo->Reserved8(0, 0, 0));
  Check("video entry 5 returns true", object->m_pVideo->Reserved5(0, 0, 0));
  Check("network entry 3 returns true", object->m_pNetwork->Reserved3(0, 0, 0));
  Check("extend object returns true", object->m_pExtend->Extend(0, nullptr, 0));
}

bool StartsWith(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    if (*text != *prefix) return false;
  }
  return true;
}

bool EndsWith(const char* text, const char* suffix) {
  size_t n = 0;
  size_t m = 0;
  while (text[n] != '\0') ++n;
  while (suffix[m] != '\0') ++m;
  return n >= m && SameText(text + n - m, suffix);
}

// The stand-in library the plug-in loads from NorCodecLib, loaded here too so
// that its report outlives the plug-in's unloading of it.
StandinReport* g_standin = nullptr;

void CheckStream(IIPCamXObject* object, HostCallbackCtrl& ctrl) {
  OutLine().Text("# streaming through the RTSP client library of the same ABI");
  const StandinReport& report = *g_standin;
  const int32_t startsBefore = report.starts;
  const int32_t releasesBefore = report.releases;
  IIPCamXVideo* video = object->m_pVideo;
  Check("GetStream start returns true", video->GetStream(1, 0, 0));
  Check("the library's client started once", report.starts == startsBefore + 1, "starts",
        report.starts);
  { OutLine().Text("# Start url ").Text(report.url); }
  Check("Start: the channel's address",
        StartsWith(report.url, "rtsp://127.0.0.1:") && EndsWith(report.url, "/ch01/0"));
  Check("Start: the account", SameText(report.user, "admin") && report.passwordMatches == 1);
  Check("Start: 1, 0 and 10 around the stream parameter",
        report.one == 1 && report.zero == 0 && report.ten == 10);
  Check("Start: a media callback object", report.callbackGiven == 1);
  Check("options set before the start", report.options > 0 && report.callbackOption == 1, "options",
        report.options);

  const bool frame = ctrl.WaitFrame(kStreamWaitMs);
  Check("video frames reach the host", frame, "frames", ctrl.Count(2));
  Check("frame records intact", Load(&ctrl.badFrames_) == 0, "bad", ctrl.badFrames_);
  Check("first frame is a key frame", Load(&ctrl.firstKey_) == 1);
  // Decoded pictures: the plug-in asks the library (PictureOn, SetFlag) and
  // passes the pictures on.
  const int32_t flagsBefore = report.flags;
  Check("picture output on returns true", video->SetPictureOutput(1, 0, 0));
  Check("PictureOn and SetFlag reach the library",
        report.pictureOns > 0 && report.flags > flagsBefore, "picture ons", report.pictureOns);
  const bool picture = ctrl.WaitPicture(kStreamWaitMs);
  Check("pictures reach the host", picture, "pictures", ctrl.Count(3));
  OutLine()
      .Text("# the library delivered ")
      .Number(report.frames)
      .Text(" frames and ")
      .Number(report.pictures)
      .Text(" pictures so far");
  Check("picture records intact", Load(&ctrl.badPictures_) == 0, "bad", ctrl.badPictures_);
  Check("picture output off returns true", video->SetPictureOutput(0, 0, 0));
  // The stream option goes to the open client as option 14.
  Check("stream option returns true", video->SetStreamOption(0, 0, 77, 0));
  Check("stream option reaches the library", report.streamOption == 77, "value",
        report.streamOption);

  Check("GetStream stop returns true", video->GetStream(0, 0, 0));
  Check("the client stopped and was released",
        report.stops > 0 && report.releases == releasesBefore + 1, "releases", report.releases);
  Check("the library stopped within its bound", report.stopTimeouts == 0);
  Check("the placeholder entry never called", report.placeholderCalls == 0);
  const int32_t frames = ctrl.Count(2);
  Sleep(200);
  Check("no frame after the stop", ctrl.Count(2) == frames, "frames", frames);
}

// One connection in the given mode, from connect to release.
void RunConnection(const Plugin& plugin, uint32_t port, uint32_t mode, bool stream) {
  char modeText[4] = {static_cast<char>('0' + mode), '\0'};
  OutLine().Text("# connect, mode ").Text(modeText);
  IPCamXConnInfo* info = new IPCamXConnInfo;
  FillConnInfo(*info, port, mode, kToken);

  HostConnCallback* conn = new HostConnCallback;
  HostCallbackCtrl* ctrl = new HostCallbackCtrl;
  IIPCamXObject* object = nullptr;
  const int32_t index = plugin.connect(info, conn, &object);
  Check("IPCamXConnect gives an index", index >= 0 && index < 1024, "index", index);
  Check("IPCamXConnect gives the root object", object != nullptr);
  if (index < 0 || object == nullptr) return;
  Check("root: no callback-control object published yet",
        object->m_pPublishedCallbackCtrl == nullptr);
  Check("SetCallbackCtrl returns true", object->SetCallbackCtrl(ctrl));

  const bool called = conn->Wait(kConnectWaitMs);
  Check("connection callback within the bound", called);
  Check("connection outcome 0", called && conn->result_ == 0, "result", conn->result_);
  if (called && conn->result_ == 0) {
    Check("callback: the root object", conn->object_ == object);
    CheckDevice(modeText, object, *conn);
    if (mode == 6) CopyBytes(&g_savedCapability, &conn->capability_, sizeof(g_savedCapability));
    if (mode == 7) {
      Check("mode 7: the record saved by mode 6",
            SameBytes(&g_savedCapability, &conn->capability_, sizeof(g_savedCapability)));
    }
    // The script set motion on CH1 before the host started; the event
    // thread reports it through position 9.
    Check("motion event of camera 0 through position 9", ctrl->WaitMotion(kEventWaitMs),
          "status records", ctrl->Count(8));
    if (stream) CheckStream(object, *ctrl);
  }
  Check("status records well-formed", Load(&ctrl->badStatus_) == 0, "bad", ctrl->badStatus_);
  Check("nothing at the unused positions",
        ctrl->Count(0) + ctrl->Count(1) + ctrl->Count(4) + ctrl->Count(6) + ctrl->Count(7) == 0);

  const unsigned long start = GetTickCount();
  plugin.disconnect(index);
  const unsigned long took = GetTickCount() - start;
  Check("release within the bound", took < kReleaseBoundMs, "ms", static_cast<int32_t>(took));
  Check("connection callback called once", Load(&conn->calls_) == 1, "calls", conn->calls_);
  // The host keeps its objects until the release has returned; nothing may
  // reach them afterwards.
  const int32_t after = ctrl->Count(8) + ctrl->Count(2);
  Sleep(300);
  Check("no callback after the release", ctrl->Count(8) + ctrl->Count(2) == after);
  delete ctrl;
  delete conn;
  delete info;
}

// A wrong password: the challenge is answered, the resend refused, and the
// refusal's text makes the outcome 3.
void RunWrongPassword(const Plugin& plugin, uint32_t port) {
  OutLine().Text("# connect with a wrong password");
  IPCamXConnInfo* info = new IPCamXConnInfo;
  FillConnInfo(*info, port, 0, kToken);
  FillField(info->szPassword, sizeof(info->szPassword), "wrong");
  HostConnCallback* conn = new HostConnCallback;
  IIPCamXObject* object = nullptr;
  const int32_t index = plugin.connect(info, conn, &object);
  Check("wrong password: an index", index >= 0, "index", index);
  if (index >= 0) {
    const bool called = conn->Wait(kConnectWaitMs);
    Check("wrong password: outcome 3", called && conn->result_ == 3, "result", conn->result_);
    Check("wrong password: no root object in the callback", conn->object_ == nullptr);
    plugin.disconnect(index);
  }
  delete conn;
  delete info;
}

}  // namespace

int HostMain(int argc, wchar_t** argv) {
  if (argc < 3) {
    OutLine().Text("usage: msvc_host PLUGIN_DLL PORT [RTSP_STANDIN_DLL [MODES]]");
    return 2;
  }
  const uint32_t port = ParseNumber(argv[2]);
  bool stream = false;
  if (argc > 3 && !(argv[3][0] == L'-' && argv[3][1] == 0)) {
    void* standin = LoadLibraryW(argv[3]);
    GetStandinReportFn report =
        standin != nullptr
            ? reinterpret_cast<GetStandinReportFn>(GetProcAddress(standin, "GetStandinReport"))
            : nullptr;
    g_standin = report != nullptr ? report() : nullptr;
    Check("the stand-in RTSP client library loads", g_standin != nullptr);
    stream = g_standin != nullptr;
  }
  Plugin plugin;
  const bool loaded = LoadPlugin(argv[1], plugin);
  Check("LoadLibrary of the staged plug-in", loaded, "error",
        loaded ? 0 : static_cast<int32_t>(GetLastError()));
  if (!loaded) return 1;
  Check("the four exports by name", plugin.connect != nullptr && plugin.disconnect != nullptr &&
                                        plugin.setInfo != nullptr &&
                                        plugin.onvifSetInfo != nullptr);
  if (plugin.connect == nullptr || plugin.disconnect == nullptr) return 1;
  // The stand-alone queries' dispatch, called across the ABI: commands it
  // does not know answer 0.
  Check("IPCamXSetInfo of an unknown command is 0",
        plugin.setInfo != nullptr && plugin.setInfo(365, g_scratch) == 0);
  Check("ONVIFSetInfo of an unknown command is 0",
        plugin.onvifSetInfo != nullptr && plugin.onvifSetInfo(2, 0, 0, 0, 0) == 0);

  // The connect modes, in order: digits of the fourth argument, else 0, 6, 7.
  const wchar_t* modes = argc > 4 ? argv[4] : L"067";
  for (const wchar_t* m = modes; *m >= L'0' && *m <= L'9'; ++m) {
    const uint32_t mode = static_cast<uint32_t>(*m - L'0');
    RunConnection(plugin, port, mode, stream && mode == 0);
  }
  if (argc <= 4) RunWrongPassword(plugin, port);

  Check("FreeLibrary", FreeLibrary(plugin.module) != 0);
  OutLine().Text(g_failures == 0 ? "DONE" : "DONE with failures");
  return g_failures == 0 ? 0 : 1;
}
