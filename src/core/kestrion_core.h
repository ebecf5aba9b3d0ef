// The device session of one connection.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "api/device_session.h"  // device session
#include "api/ks_http_client.h"
#include "config/alarm_io_parser.h"
#include "core/core_use.h"
#include "core/locked_text.h"
#include "core/worker_thread.h"
#include "events/event_state.h"
#include "ipcamx/callbacks.h"
#include "ipcamx/conn_info.h"
#include "platform/event.h"
#include "platform/mutex.h"
#include "ptz/ks_ptz.h"

class CNorKestrionObject;

class CKestrionCore {
 public:
  static constexpr size_t kObjInfoSize = 2976;
  static constexpr uint32_t kHandshakeWaitMs = 500;
  static constexpr uint32_t kWorkerStopWaitMs = 30000;
  static constexpr uint32_t kPtzStopWaitMs = 45000;
  static constexpr uint32_t kForcedExitCode = 5555;

  CKestrionCore();
  ~CKestrionCore();
  CKestrionCore(const CKestrionCore&) = delete;
  CKestrionCore& operator=(const CKestrionCore&) = delete;

  bool Init(const IPCamXConnInfo* connInfo, int32_t index, IIPCamXConnCallback* connCallback);
  int32_t Connect();
  int32_t Release();
  bool Disconnect();
  // Releases the core and frees it once nothing runs on it any more; from a
  // thread running inside the core this returns at once and the release
  // thread finishes the job.
  static void ReleaseAndDestroy(CKestrionCore* core);
  // The threads running inside this core (worker, event reports, host calls
  // that report to the host).
  CoreUseTracker& Uses() { return m_uses; }
  // Cores allocated in the process (for tests: a release frees its core).
  static int32_t LiveCores();

  // False while a thread of this core still runs after Release gave up
  // waiting; such a core must stay allocated.
  bool SafeToDestroy() const;

  CNorKestrionObject* MainObject() const { return m_pMainObj; }
  const IPCamXConnInfo& ConnInfo() const { return m_conn_info; }
  const char* ProfileToken() const { return m_szProfileToken; }
  int32_t Index() const { return m_nIndex; }
  uint32_t EventRegistrationMode() const { return m_nAP; }
  int32_t PictureMode() const { return m_nPictureMode; }
  bool NullToken() const { return m_bNullToken != 0; }
  CKSHttpClient* HttpClient() const { return m_pHttpClient.get(); }
  CKSWorkerThread* WorkerThread() const { return m_pWorkerThread.get(); }
  bool Connected() const;
  bool Releasing() const { return m_bReleaseCore != 0; }

  // Login state (empty until a login succeeds, emptied on disconnect).
  // A relogin replaces them while other threads send requests.
  LockedText m_csrfToken;
  LockedText m_cookie;

  // Device session
  // m_ObjInfo: the host's capability record, the channel block behind it
  // and room the host never reads.
  struct KSObjInfo {
    DeviceCapability stCapability;
    DeviceChannelBlock stChannelBlock;
    uint8_t byReserved[136];
  };
  static_assert(sizeof(KSObjInfo) == kObjInfoSize);
  static_assert(offsetof(KSObjInfo, stChannelBlock) == sizeof(DeviceCapability));

  static constexpr uint32_t kLoginTimeoutMs = 50000;
  // How much longer than its own time-out a release lets a login in flight
  // finish before cutting it.
  static constexpr uint32_t kLoginGraceMs = 2000;
  // The whole logout at release, so that no recorder can hold the host's
  // disconnect (its time-out alone bounds only each wait for a byte).
  static constexpr uint32_t kReleaseLogoutDeadlineMs = 3000;

  // Login: 0 logged in, 1 failed, 3 password refused.
  int32_t Login();
  bool IsFirstLogin();
  bool Logout();
  bool KeepAlive();
  // Logs in again when responseText says the login has lapsed.
  bool TryRegetLoginToken(const std::string& responseText);
  static bool ParseTokenAndCookie(const std::wstring& headers, std::wstring& token,
                                  std::wstring& cookie);
  // True while a login request is out (its answer may still come).
  bool LoginInFlight();
  // Lets a login in flight finish within its own time-out (plus
  // kLoginGraceMs), then closes it; the release's second half calls it.
  void FinishLogin();
  // Frees what the device session holds: profile list, channel table, login
  // session. Release calls it once the core's threads have ended.
  void ReleaseDeviceSession();

  // Device and channel information: GetSystemInfo 1 ok / 0 failed, the
  // others 0 ok / 1 failed.
  int32_t GetSystemInfo();
  int32_t GetDeviceInfo();
  int32_t GetChannelInfo();
  bool CompleteCapabilityRecord(const std::string& macText);

  // Stream profile list.
  bool GetStreamConfig();
  // The key under which the recorder files camera c (CH3 of CH3_0); empty
  // when the list has no such camera.
  std::string GetChannelKey(uint32_t camera) const;

  // Network information: the RTSP address form and port.
  int32_t GetNetworkState();
  void QueryRtspFormatAndPort();

  DeviceCapability& Capability() { return m_ObjInfo.stCapability; }
  DeviceChannelBlock& ChannelBlock() { return m_ObjInfo.stChannelBlock; }
  KSObjInfo& ObjInfo() { return m_ObjInfo; }
  StreamProfile* Profiles() const { return m_pProfiles.get(); }
  uint32_t ProfileCount() const { return m_nProfileCount; }
  KSChannelTable* ChannelTable() const { return m_pSNVR.get(); }
  uint32_t StreamBits() const { return m_dwStreamBits; }
  uint32_t StreamsPerChannel() const { return m_dwStreamsPerChannel; }
  uint32_t IPChannelCount() const { return m_dwIPChannelCount; }
  uint16_t AnalogChannelCount() const { return m_wAnalogChannelCount; }
  uint16_t ChannelTotal() const { return m_wChannelTotal; }
  // The profile list's own counts: channels it names, analog, network cameras.
  uint16_t ProfileChannelTotal() const { return m_wProfileChannelTotal; }
  uint16_t ProfileChannelAnalog() const { return m_wProfileChannelAnalog; }
  uint16_t ProfileChannelNetwork() const { return m_wProfileChannelNetwork; }
  uint32_t HybridAnalogCount() const { return m_dwHybridAnalogCount; }
  uint32_t AudioChannelMask() const { return m_dwAudioChannelMask; }
  uint32_t RtspFormat() const { return m_ulRTSPFormat; }
  uint32_t RtspPort() const { return m_ulRtspPort; }
  uint32_t SeriesFlag1() const { return m_dwSeriesFlag1; }
  uint32_t SeriesFlag2() const { return m_dwSeriesFlag2; }
  const std::string& DeviceTypeText() const { return m_strDeviceType; }
  const std::string& MacAddressText() const { return m_strMacAddress; }
  CKestrionHttpParser& Parser() { return m_parser; }

 private:
  friend struct DeviceSessionTestAccess;

  // A login settles the host's time-out in the record while host threads
  // send requests with it.
  std::atomic_ref<uint32_t> HttpTimeoutField() {
    return std::atomic_ref<uint32_t>(m_conn_info.ulHttpTimeOut);
  }
  uint32_t HttpTimeout() const {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(m_conn_info.ulHttpTimeOut)).load();
  }
  int32_t EvaluateLogin(bool sent, uint32_t status, const std::string& body,
                        const std::wstring& headers);
  void DropLoginSession();

  std::unique_ptr<platform::HttpSession> m_pLoginSession;
  std::unique_ptr<platform::HttpRequest> m_pLoginRequest;
  std::atomic<int32_t> m_bLoginRequestOpen{0};
  platform::RecursiveTimedMutex m_loginSessionLock;
  platform::RecursiveTimedMutex m_loginSendLock;
  platform::RecursiveTimedMutex m_reloginLock;
  std::mutex m_loginRequestGuard;  // hands the request pointer to FinishLogin
  std::condition_variable m_loginRequestEnded;
  // The login in flight's time-out and kLoginGraceMs; set before it is sent.
  std::atomic<uint32_t> m_loginWaitMs{kLoginTimeoutMs + kLoginGraceMs};

  uint32_t m_dwStreamBits = 0;  // bit 0 main, 1 sub, 2 mobile
  uint32_t m_dwStreamsPerChannel = 0;
  uint32_t m_dwIPChannelCount = 0;
  uint16_t m_wAnalogChannelCount = 0;
  uint16_t m_wChannelTotal = 0;
  uint16_t m_wProfileChannelTotal = 0;
  uint16_t m_wProfileChannelAnalog = 0;
  uint16_t m_wProfileChannelNetwork = 0;
  uint32_t m_dwHybridAnalogCount = 0;
  uint32_t m_dwAudioChannelMask = 0;
  CKSNetworkConfig m_networkConfig;
  uint32_t m_nProfileCount = 0;
  std::unique_ptr<StreamProfile[]> m_pProfiles;
  std::unique_ptr<KSChannelTable> m_pSNVR;
  std::string m_strMacAddress;
  CKestrionHttpParser m_parser{CKestrionHttpParser::kDeviceKindCore};
  uint32_t m_ulRTSPFormat = 0;
  uint32_t m_dwSeriesFlag1 = 0;  // families nr-thd, nr-tah, nr-tkat
  uint32_t m_dwSeriesFlag2 = 0;  // family twmt276
  std::string m_strDeviceType;

 public:
  // end device session

 private:
  // Connect sequence steps.
  std::string AddressText() const;
  unsigned CoreAddress() const;
  void ChooseChannel(const char* notFoundLine);
  void ReportConnectResult(int32_t result);
  bool AbandonedByRelease();
  bool MarkConnectedUnlessReleasing();
  void RegisterWithEventHandler();
  void FillRtspUrls();
  struct RtspUrlFacts RtspFacts() const;
  void ApplyModelAdjustments();
  void ApplyAlarmIO();

  uint32_t WorkerProcedure();
  void HandleWorkerMessage(uint32_t message);
  void StopWorker();
  void AbortRequests();
  // Release in two halves: what stops new work and may run anywhere, and
  // the waits and undo steps, which run on a thread the core does not use.
  void BeginRelease();
  void FinishRelease();
  void StopStreamsForDisconnect();
  void EndSession();
  static void SetDefaultConnInfo(IPCamXConnInfo& info);

  IPCamXConnInfo m_conn_info{};
  static_assert(offsetof(IPCamXConnInfo, ulHttpTimeOut) %
                    std::atomic_ref<uint32_t>::required_alignment ==
                0);
  int32_t m_nPictureMode = 0;
  // Chosen by the connect while a forced report may already read it.
  std::atomic<int32_t> m_ipcam_index{0};
  char m_szProfileToken[256] = {};
  // Cleared by Disconnect on another thread while the connect may read it.
  std::atomic<IIPCamXConnCallback*> m_pConnCallback{nullptr};
  int32_t m_nIndex = 0;
  KSObjInfo m_ObjInfo{};
  uint32_t m_ulRtspPort = 554;
  CNorKestrionObject* m_pMainObj = nullptr;

  platform::RecursiveTimedMutex m_releaseLock;
  platform::RecursiveTimedMutex m_connectLock;
  std::atomic<int32_t> m_bConnect{0};
  std::atomic<int32_t> m_bReleaseCore{0};
  std::atomic<int32_t> m_bWorkerRunning{0};
  std::unique_ptr<CKSWorkerThread> m_pWorkerThread;
  platform::AutoResetEvent m_handshake;
  std::unique_ptr<CKSHttpClient> m_pHttpClient;
  std::unique_ptr<CKSHttpClient> m_pKeepAliveClient;

  // Written by host threads, read by the event thread.
  std::atomic<uint32_t> m_dwEventBitMask{0xFFFF};
  uint32_t m_bNullToken = 0;
  uint32_t m_nAP = 0;
  CKSPTZ m_ptz;
  std::atomic<bool> m_bThreadsLeftRunning{false};
  std::atomic<bool> m_bReleaseBegun{false};
  // Set by Init before the worker starts, cleared once the connect writes
  // no more of m_ObjInfo (before its outcome reaches the host); a reader
  // that finds it clear sees what the connect wrote.
  std::atomic<bool> m_bCapabilityPending{false};
  // Guards the creation of the keep-alive client against a release.
  std::mutex m_clientLock;
  CoreUseTracker m_uses;

  // Host objects
 public:
  // What the host objects read of the connection.
  int32_t CameraIndex() const;
  uint32_t EventBitMask() const;
  // The channel and alarm output counts of the capability record; 0 while
  // the connect still writes it. Reports made on other threads read these
  // instead of the record.
  uint32_t SettledCameraCount();
  uint16_t SettledAlarmOutCount();

  // Operations only the host objects call.
  bool EnableEvent(const void* data);
  bool GetAnalogCamCount(uint32_t* count);
  bool GetProfileList(uint32_t* count, struct StreamProfile** profiles);
  // Hands the current event states to a new callback-control object.
  void ForceEventCallback();
  int32_t ForceEventCallbackIO();

  // The eleven values of one stream write, in request order.
  struct StreamConfigParams {
    int32_t camera_index;
    int32_t stream;  // 0 main, 1 sub
    int32_t codec;   // 2 MJPEG, 3 H.264, 4 H.265
    int32_t width;
    int32_t height;
    int32_t fps;           // 0 leaves it unchanged
    int32_t gop;           // 0 leaves it unchanged
    int32_t rate_control;  // 1 constant, 2 variable
    int32_t custom_bitrate;
    int32_t bitrate;
    int32_t quality;  // 1 highest .. 5 lowest
  };

  // Operations other areas answer; until they land they report failure.
  bool GetVideoSetting(struct VideoSetting* setting, int32_t* bitrateOut, int32_t* modeOut);
  bool SetVideoSetting(const struct VideoSetting* wanted);
  bool GetCameraRes2(struct CamRes2Info* info);
  bool SetStreamConfig(StreamConfigParams params);
  bool InvalidateStreamData(int32_t stream);
  bool GetCameraAttribute(int32_t camera, struct ColorAttribute* attribute, uint32_t* mask,
                          bool raw);
  bool SetCameraAttribute(int32_t camera, struct ColorAttribute attribute, bool raw);
  bool RegetKeyFrame();
  bool GetMotionSetting(int32_t* on, int32_t* sensitivity, uint8_t* region);
  bool SetMotionSetting(const uint8_t* region, bool on, int32_t sensitivity);
  bool GetEnabled(uint32_t* mask);
  bool SetInputEnable(uint32_t mask);
  bool SetOutputPinValue(int32_t pin, int32_t value);
  void BuildIOInfo(struct IOInfo* info, uint32_t* changed);
  size_t AlarmInputCount();
  bool GetRecordConfig(int32_t camera, uint32_t* recordSwitch, uint32_t* streamMode,
                       uint8_t* prerecord);
  bool SetRecordConfig(int32_t camera, uint32_t monitor);
  bool SetDeviceName(const char* name);
  // GetRecordConfig that also hands back the answer text for the relogin check.
  bool ReadRecordConfig(int32_t camera, uint32_t* recordSwitch, uint32_t* streamMode,
                        uint8_t* prerecord, std::string* responseText);
  bool GetStreamSetting(void* request);
  bool GetPTZInfo(struct PTZInfo* info, int32_t nIndex);
  bool PTZCommand(const struct PTZAction* action);
  bool StartAudioSending();
  bool StopAudioSending();
  static bool AudioSessionTableExists();
  bool StartVideoStreaming(int32_t camera);
  // The video object's stream holder: stop, release and unload the client,
  // then destroy the media callback.
  static bool CloseStreamHolder(struct RtspClient* client, class ipcam_object_callback* callback);
  static bool StreamPictureOutput(struct RtspClient* client, class ipcam_object_callback* callback,
                                  bool on);
  static bool StreamSetFlag(struct RtspClient* client, int32_t flag);
  static bool StreamSetOption(struct RtspClient* client, int32_t option, void* value);
  static bool StreamAudioForwarding(class ipcam_object_callback* callback, int32_t on);

  // Set by the connection's command 368, used when a stream is opened.
  uint32_t m_dwRtspOptionFlag = 0;
  uint32_t m_dwRtspOptionValue = 0;
  // Audio on/off of the audio object; handed to every new stream.
  std::atomic<uint32_t> m_dwAudioDelivery{0};
  // end host objects

  // Events and alarm I/O
 public:
  // Hands one status record to the host's 9th operation: 1 delivered, 0 when
  // the connection has no root object or no callback-control object yet.
  int32_t EventCallback(cbInfo* record);
  // The current video-loss state of every channel, sent when a stream starts.
  void ReportStreamStartVideoLoss();
  // The 0x80B2 report after an accepted heartbeat.
  void ReportHeartbeat();

  // Alarm inputs: refreshes the map from the recorder; true when the answer parsed.
  bool GetIOInfo();
  // Adds or updates the map entry of a recorder member name ("Local<-1"); a
  // new entry takes newIndex. The device data file restores entries here.
  void StoreAlarmInput(const std::string& name, int32_t newIndex, const std::string& alarmType);
  // The entry whose input_index is index.
  bool FindAlarmInput(int32_t index, IOChannelEntry& out);
  // Alarm outputs in the high 16 bits, inputs in the low 16; also the last
  // I/O state word reported to the host.
  uint32_t IOEnableMask();
  void SetIOEnableMask(uint32_t mask);

  // What the event handler keeps per connection: the last event state of
  // every channel, guarded by the event-state lock.
  std::recursive_mutex& EventStateLock() { return m_eventStateLock; }
  KSCameraStateArray& EventState() { return m_EventState; }
  // Set by the event thread once the states beyond the channels its answers
  // can name are known to be zero (under the event-state lock).
  bool& EventTailZero() { return m_eventTailZero; }
  // Channel names of the recorder in the form the event answers use ("CH3").
  void BuildEventChannelTable(KSEventChannelTable& table);
  uint32_t AlarmInCountForEvents();

 private:
  friend class KSEventsTestAccess;

  std::recursive_mutex m_eventStateLock;
  KSCameraStateArray m_EventState{};
  bool m_eventTailZero = false;
  std::recursive_mutex m_ioLock;  // the map and the I/O state word
  IOChannelMap m_IOChannelMap;
  uint32_t m_dwIOEnableMask = 0;
  // end events and alarm I/O

  // Device data
 public:
  // Saves what this connection learned to its recorder's device data file:
  // 1 written, 0 not.
  int32_t SaveDeviceData();
  // Restores the device data from that file in place of the device queries:
  // 1, or a negative code (the queries then run).
  int32_t LoadDeviceData();
  // The file's full path.
  std::string DeviceDataFilePath() const;
  // end device data
};
