// Stand-alone device queries that run without a connection: a recorder's
// stream profiles, one camera's profile names, its video source count and
// its model name, for the host's setup pages.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/kestrion_http_parser.h"
#include "ipcamx/query_records.h"
#include "ipcamx/stream_profile.h"
#include "query/query_login.h"

class CKSHttpClient;

class CVMSCommand {
 public:
  static constexpr uint32_t kReuseMs = 10000;
  static constexpr uint32_t kHttpTimeoutMs = 50000;

  CVMSCommand();
  ~CVMSCommand();
  CVMSCommand(const CVMSCommand&) = delete;
  CVMSCommand& operator=(const CVMSCommand&) = delete;

  // The export commands. Each runs whole under the object's lock, so two
  // host threads never share the profile list or device facts mid-query.
  // A command that names a query record stores it first.
  int32_t ProfileCommand(const ProfileQueryInfo* query, ProfileEntry* entries, uint32_t capacity);
  int32_t ProfileNameCommand(const ProfileQueryInfo* query, char* names, uint32_t maxNames,
                             uint32_t slotSize);
  int32_t VideoSourceCommand(const ProfileQueryInfo* query);
  int32_t ModelNameCommand(char* buffer);

  // The operations; callers hold the lock (the commands above take it).
  void SetQueryInfo(const ProfileQueryInfo* query);
  int32_t GetDeviceProfileData();
  int32_t GetProfile(ProfileEntry* entries, uint32_t capacity);
  int32_t VMSGetProfileName(char* names, uint32_t camIndex, uint32_t maxNames, uint32_t slotSize);
  int32_t GetVideoSourceNum();
  int32_t GetModelName(char* buffer);

 private:
  // What one query learns about the recorder.
  struct DeviceFacts {
    uint16_t m_num_camera = 0;
    uint16_t wAnalogCount = 0;
    uint16_t wAlarmInCount = 0;
    uint16_t wAlarmOutCount = 0;
    uint16_t wTalkBack = 0;
    uint32_t m_nStreamCount = 0;
    uint32_t dwStreamBits = 0;
    std::string strMacAddress;
    uint32_t dwAudioMask = 0;
    char szDeviceType[CKestrionHttpParser::kDeviceTypeSize] = {};
  };

  int32_t Login();
  int32_t Logout();
  int32_t GetDeviceInfo(DeviceFacts& facts);
  int32_t GetStreamConfig(const DeviceFacts& facts, std::vector<StreamProfile>& profileList,
                          uint32_t& audioMask);
  bool ReuseLastQuery() const;

  std::mutex m_commandLock;
  CKestrionHttpParser m_parser{0};
  std::unique_ptr<CKSHttpClient> m_pHttpClient;
  uint32_t m_dwLastQueryTick = 0;
  bool m_bHaveQuery = false;      // a query record was stored
  bool m_bHaveLastQuery = false;  // a query completed
  ProfileQueryInfo m_QueryInfo{};
  ProfileQueryInfo m_LastQueryInfo{};
  CQueryLogin m_login{CQueryLogin::Owner::kProfileQuery};
  uint32_t m_dwHttpTimeout = kHttpTimeoutMs;
  std::vector<StreamProfile> m_PList;
  DeviceFacts m_facts;
};
