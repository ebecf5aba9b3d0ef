// A core attached to a loopback recorder without running its connect
// sequence, so each device operation can be driven on its own.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "conn_info_builder.h"
#include "core/kestrion_core.h"
#include "debug_log_capture.h"
#include "host/nor_kestrion_object.h"
#include "recorder_fixture.h"

// Sets the core's members directly, so a test can start from a chosen state without running the
// connect sequence.
struct DeviceSessionTestAccess {
  static void Attach(CKestrionCore& core, uint16_t port, int32_t index, const char* token) {
    core.m_conn_info = MakeConnInfo(port, nullptr);
    core.m_conn_info.ulType = 4;
    core.m_nIndex = index;
    // Zeroing first and copying at most size - 1 characters keeps the token terminated; a longer
    // one is cut.
    std::memset(core.m_szProfileToken, 0, sizeof(core.m_szProfileToken));
    std::strncpy(core.m_szProfileToken, token, sizeof(core.m_szProfileToken) - 1);
    core.m_pHttpClient = std::make_unique<CKSHttpClient>(index);
    // A recorder that checks the login must be set up with this same user and password.
    core.m_pHttpClient->Init(L"127.0.0.1", port, L"admin", L"secret");
  }
  static void DropApiClient(CKestrionCore& core) { core.m_pHttpClient.reset(); }
  static IPCamXConnInfo& ConnInfo(CKestrionCore& core) { return core.m_conn_info; }
  static void SetCameraIndex(CKestrionCore& core, int32_t index) { core.m_ipcam_index = index; }
  static void SetRtspFormat(CKestrionCore& core, uint32_t format) { core.m_ulRTSPFormat = format; }
  static void SetRtspPort(CKestrionCore& core, uint32_t port) { core.m_ulRtspPort = port; }
  // The previous root object is deleted before it is replaced, so repeated calls do not leak;
  // deleting a null pointer does nothing.
  static void SetRootObject(CKestrionCore& core, IIPCamXCallbackCtrl* ctrl) {
    delete core.m_pMainObj;
    core.m_pMainObj = new CNorKestrionObject(&core);
    core.m_pMainObj->SetCallbackCtrl(ctrl);
  }
};

// JSON answer texts.
inline std::string Ok(const std::string& data) {
  // The data is pasted in unquoted, so it must be a complete JSON value: "{}" gives
  // {"result":"success","data":{}}.
  return R"({"result":"success","data":)" + data + "}";
}

inline fixture::Answer Body(std::string body, int status = 200) {
  fixture::Answer a;
  a.status = status;
  a.body = std::move(body);
  return a;
}

class SessionTest : public testing::Test {
 protected:
  // Shows up in expected log lines, for example as m_nIndex(2).
  static constexpr int32_t kIndex = 2;

  void SetUp() override { DeviceSessionTestAccess::Attach(core, recorder.port(), kIndex, "CH1_0"); }

  // An answer stays in force for its path until another Reply replaces it.
  void Reply(const std::string& path, const std::string& body, int status = 200) {
    recorder.SetAnswer(path, Body(body, status));
  }

  size_t RequestCount(const std::string& path) const { return recorder.RequestsTo(path).size(); }

  // Device information, profile list and channel information, in the order
  // the connect sequence runs them.
  void Describe(const std::string& deviceData, const std::string& mainData,
                const std::string& subData, const std::string& channelData) {
    Reply("/API/Login/DeviceInfo/Get", Ok(deviceData));
    Reply("/API/StreamConfig/MainStream/Get", Ok(mainData));
    Reply("/API/StreamConfig/SubStream/Get", Ok(subData));
    Reply("/API/Login/ChannelInfo/Get", Ok(channelData));
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_EQ(core.GetDeviceInfo(), 0);
    ASSERT_TRUE(core.GetStreamConfig());
    ASSERT_EQ(core.GetChannelInfo(), 0);
  }

  // Members are destroyed in reverse order, so the core goes first, while the recorder and the log
  // capture still exist.
  DebugLogCapture log;
  fixture::RecorderFixture recorder;
  CKestrionCore core;
};

// Raw little-endian reads of a host record.
inline uint32_t U32At(const void* record, size_t offset) {
  // Single bytes are read, so unaligned offsets such as 0x016 work on a host of either byte order.
  // Widening before the shift keeps the top byte out of a signed int.
  const auto* p = static_cast<const uint8_t*>(record) + offset;
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint16_t U16At(const void* record, size_t offset) {
  const auto* p = static_cast<const uint8_t*>(record) + offset;
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline std::string TextAt(const void* record, size_t offset, size_t size) {
  const char* p = static_cast<const char*>(record) + offset;
  // The length is bounded by the field, so a name that fills all its bytes without a terminator
  // does not run into the next field.
  return std::string(p, strnlen(p, size));
}
