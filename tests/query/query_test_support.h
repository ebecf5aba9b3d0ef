// A loopback recorder that answers the stand-alone queries, and the host's
// query record for it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "ipcamx/query_records.h"
#include "platform/clock.h"
// Ok, Body, the log capture and the loopback recorder.
#include "session_test_support.h"

inline constexpr char kLoginPath[] = "/API/Web/Login";
inline constexpr char kLogoutPath[] = "/API/Web/Logout";
inline constexpr char kDeviceInfoPath[] = "/API/Login/DeviceInfo/Get";
inline constexpr char kMainGetPath[] = "/API/StreamConfig/MainStream/Get";
inline constexpr char kSubGetPath[] = "/API/StreamConfig/SubStream/Get";
inline constexpr char kMainRangePath[] = "/API/StreamConfig/MainStream/Range";
inline constexpr char kSubRangePath[] = "/API/StreamConfig/SubStream/Range";
inline constexpr char kBothStreams[] = R"(["MainStream","SubStream"])";

inline fixture::Answer LoginAnswer(const std::string& token = "tok",
                                   const std::string& cookie = "sid=1") {
  fixture::Answer a;
  a.headers = {{"X-csrftoken", token}, {"Set-Cookie", cookie + "; path=/"}};
  a.body = Ok("{}");
  return a;
}

inline std::string DeviceData(int channels, int analog, const std::string& type,
                              const std::string& streams = kBothStreams) {
  return R"({"channel_num":)" + std::to_string(channels) + R"(,"analog_channel_num":)" +
         std::to_string(analog) + R"(,"device_type":")" + type + R"(","stream_profile":{"items":)" +
         streams + "}}";
}

// "channel_info" with CH1..CHn, each with the given codec and resolution.
inline std::string StreamData(int channels, const std::string& codec,
                              const std::string& resolution) {
  std::string members;
  for (int i = 1; i <= channels; ++i) {
    if (!members.empty()) members += ",";
    members += "\"CH" + std::to_string(i) + R"(":{"video_encode_type":")" + codec +
               R"(","resolution":")" + resolution + R"(","fps":25})";
  }
  return Ok(R"({"channel_info":{)" + members + "}}");
}

// A recorder of `channels` cameras with a main stream (H.265 1920x1080) and
// a sub stream (H.264 704x576), logins accepted.
inline void ServeRecorder(fixture::RecorderFixture& recorder, int channels,
                          const std::string& type = "NR-X",
                          const std::string& streams = kBothStreams) {
  recorder.SetAnswer(kLoginPath, LoginAnswer());
  recorder.SetAnswer(kLogoutPath, Body(Ok("{}")));
  recorder.SetAnswer(kDeviceInfoPath, Body(Ok(DeviceData(channels, 0, type, streams))));
  recorder.SetAnswer(kMainGetPath, Body(StreamData(channels, "H.265", "1920x1080")));
  recorder.SetAnswer(kSubGetPath, Body(StreamData(channels, "H.264", "704x576")));
}

inline ProfileQueryInfo QueryFor(uint16_t port, uint32_t camIndex = 0,
                                 const char* password = "secret") {
  ProfileQueryInfo q;
  std::memset(&q, 0, sizeof(q));
  q.dwCamIndex = camIndex;
  std::strcpy(q.szIP, "127.0.0.1");
  q.dwPort = port;
  std::strcpy(q.szUserName, "admin");
  std::strcpy(q.szPassword, password);
  return q;
}

// Drives the tick count the reuse window is measured with.
class ManualTicks {
 public:
  ManualTicks() {
    platform::SetTickSourceForTest([this] { return now_.load(); });
  }
  ~ManualTicks() { platform::SetTickSourceForTest(nullptr); }
  ManualTicks(const ManualTicks&) = delete;
  ManualTicks& operator=(const ManualTicks&) = delete;
  void Advance(uint32_t ms) { now_ += ms; }

 private:
  std::atomic<uint32_t> now_{1000};
};
