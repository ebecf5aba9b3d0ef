/*
 * Checks the RTSP address that MakeRtspUrl composes from a channel token and the recorder's facts.
 * The host and both ports are fixed, so a row varies only the token, the format, the series flag
 * and the two analog counts.
 */
#include "media/rtsp_url.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct UrlCase {
  const char* token;
  uint32_t format;
  bool nrt;
  uint32_t modelAnalog;
  uint16_t reportedAnalog;
  const char* url;
};

std::ostream& operator<<(std::ostream& os, const UrlCase& c) {
  return os << c.token << " format " << c.format;
}

class RtspUrlTest : public testing::TestWithParam<UrlCase> {};

TEST_P(RtspUrlTest, ComposesTheAddressOfAToken) {
  const UrlCase& c = GetParam();
  RtspUrlFacts facts;
  facts.address = "10.0.0.5";
  facts.cmdPort = 80;
  facts.rtspPort = 554;
  facts.rtspFormat = c.format;
  facts.nrtSeries = c.nrt;
  facts.modelAnalogCount = c.modelAnalog;
  facts.reportedAnalogCount = c.reportedAnalog;
  EXPECT_EQ(MakeRtspUrl(c.token, facts), c.url);
}

// In format 1 an IP channel is numbered after the analog ones: IP_CH2 with a model count of 16
// becomes 18, although 4 are reported; with a model count of 0 the reported 4 make it 6. The
// series flag drops that offset and takes port 554 in place of 80. A token of no known form falls
// back to ch01/0, while CHx_0 gives channel 00.
INSTANTIATE_TEST_SUITE_P(
    Table, RtspUrlTest,
    testing::Values(
        UrlCase{"CH3_1", 0, false, 0, 0, "rtsp://10.0.0.5:554/ch03/1"},
        UrlCase{"CH3_1", 1, false, 0, 0, "rtsp://10.0.0.5:80/rtsp/streaming?channel=03&subtype=1"},
        UrlCase{"CH3_1", 1, true, 0, 0, "rtsp://10.0.0.5:554/rtsp/streaming?channel=03&subtype=1"},
        UrlCase{"IP_CH2_0", 1, false, 16, 4,
                "rtsp://10.0.0.5:80/rtsp/streaming?channel=18&subtype=0"},
        UrlCase{"IP_CH2_0", 1, false, 0, 4,
                "rtsp://10.0.0.5:80/rtsp/streaming?channel=06&subtype=0"},
        UrlCase{"IP_CH2_0", 1, true, 16, 4,
                "rtsp://10.0.0.5:554/rtsp/streaming?channel=02&subtype=0"},
        UrlCase{"IP_CH2_0", 0, false, 16, 4, "rtsp://10.0.0.5:554/ip02/0"},
        UrlCase{"CH128_0", 0, false, 0, 0, "rtsp://10.0.0.5:554/ch128/0"},
        UrlCase{"ch7_1", 0, false, 0, 0, "rtsp://10.0.0.5:554/ch07/1"},
        UrlCase{"ip_ch12_1", 1, false, 8, 0,
                "rtsp://10.0.0.5:80/rtsp/streaming?channel=20&subtype=1"},
        UrlCase{"xyz", 0, false, 0, 0, "rtsp://10.0.0.5:554/ch01/0"},
        UrlCase{"CH5_x", 0, false, 0, 0, "rtsp://10.0.0.5:554/ch05/0"},
        UrlCase{"CHx_0", 0, false, 0, 0, "rtsp://10.0.0.5:554/ch00/0"}));

}  // namespace
