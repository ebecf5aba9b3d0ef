// Pieces of the simulator that need no network: RTSP address mapping, digest arithmetic,
// bundled models and the program's options.

#include <gtest/gtest.h>

#include <set>

#include "command_line.h"
#include "http_auth.h"
#include "model.h"
#include "rtsp_path.h"
#include "sim_test_support.h"

namespace {

// One address split at the '?', the number of CH channels of the recorder, and the path expected
// back.
struct PathCase {
  const char* abspath;
  const char* query;
  int chCount;
  const char* mapped;
};

// Query addresses become "/chNN/S" or "/ipNN/S"; with 16 CH channels, 18 becomes IP channel 2. A
// "/stream=0" that a client appends for SETUP is carried over whether it stands after the path or
// after the query. What cannot be mapped comes back as the plain path without its query.
TEST(SimRtspPath, MapsQueryFormToPathForm) {
  const PathCase cases[] = {
      {"/ch01/0", "", 8, "/ch01/0"},
      {"/rtsp/streaming", "channel=01&subtype=0", 8, "/ch01/0"},
      {"/rtsp/streaming", "channel=3&subtype=1", 8, "/ch03/1"},
      {"/rtsp/streaming", "subtype=1&channel=12", 16, "/ch12/1"},
      {"/rtsp/streaming", "channel=18&subtype=0", 16, "/ip02/0"},  // IP channels follow CH
      {"/rtsp/streaming", "channel=01&subtype=0/stream=0", 8, "/ch01/0/stream=0"},
      {"/rtsp/streaming/stream=0", "channel=01&subtype=0", 8, "/ch01/0/stream=0"},
      {"/rtsp/streaming", "channel=01&subtype=0/", 8, "/ch01/0/"},
      {"/rtsp/streaming", "channel=01&subtype=2", 8, "/rtsp/streaming"},  // no such stream
      {"/rtsp/streaming", "channel=0&subtype=0", 8, "/rtsp/streaming"},
      {"/rtsp/streaming", "channel=x1&subtype=0", 8, "/rtsp/streaming"},
      {"/rtsp/streaming", "", 8, "/rtsp/streaming"},
      {"/rtsp/streamingX", "channel=01&subtype=0", 8, "/rtsp/streamingX"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(sim::MapRtspPath(c.abspath, c.query, c.chCount), c.mapped)
        << c.abspath << "?" << c.query;
  }
  EXPECT_EQ(sim::MountPath(false, 1, 0), "/ch01/0");
  EXPECT_EQ(sim::MountPath(true, 20, 1), "/ip20/1");
  // Numbers are padded to at least two digits, and longer ones are not cut.
  EXPECT_EQ(sim::MountPath(false, 100, 0), "/ch100/0");
}

TEST(SimHttpAuth, DigestArithmeticMatchesTheRfcExample) {
  EXPECT_EQ(sim::Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  // The response is the MD5 of HA1:nonce:nc:cnonce:qop:HA2, where HA1 hashes user:realm:password
  // and HA2 hashes method:uri.
  const std::string ha1 = sim::Md5Hex("Mufasa:testrealm@host.com:Circle Of Life");
  const std::string ha2 = sim::Md5Hex("GET:/dir/index.html");
  EXPECT_EQ(sim::Md5Hex(ha1 + ":dcd98b7102dd2f0e8b11d0f600bfb0c093:00000001:0a4f113b:auth:" + ha2),
            "6629fae49393a05397450978507c4ef1");
  std::string decoded;
  // The 13 bytes of "admin:secret1" are four groups of three and one byte over, hence 4 * 4 + 4 =
  // 20 characters with "==" at the end.
  ASSERT_TRUE(sim::Base64Decode("YWRtaW46c2VjcmV0MQ==", decoded));
  EXPECT_EQ(decoded, "admin:secret1");
  // '!' is not in the Base64 alphabet, so the decoder must refuse the text and not skip the
  // character.
  EXPECT_FALSE(sim::Base64Decode("YW!t", decoded));
}

TEST(SimModel, BundledModelsAreConsistent) {
  const std::vector<std::string> names = sim::BundledModels(SIM_TEST_MODELS_DIR);
  ASSERT_GE(names.size(), 8u);
  std::set<std::string> macs;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const sim::Model m = sim::LoadModel(name, SIM_TEST_MODELS_DIR);
    ASSERT_FALSE(m.channels.empty());
    EXPECT_TRUE(m.hasStream[sim::kMainStream]);
    // insert reports false when the set already holds the address, which catches a model file
    // copied without changing it.
    EXPECT_TRUE(macs.insert(m.macAddr).second) << "MAC addresses differ per model";
    int ch = 0, ip = 0;
    for (const sim::ChannelModel& c : m.channels) {
      // CH channels come first, each kind numbered from 1.
      EXPECT_EQ(c.key, (c.ip ? "IP_CH" : "CH") + std::to_string(c.ip ? ++ip : ++ch));
      if (c.ip) {
        // By the first IP channel the CH count must be complete; a CH channel listed later would
        // make it fall short here.
        EXPECT_EQ(ch, m.chCount());
      }
    }
    // Zero switches this check off for the model.
    if (m.analogChannelNum != 0) {
      EXPECT_EQ(m.chCount(), m.analogChannelNum);
    }
    // max allows one channel for a model whose channelNum is 0.
    EXPECT_LE(static_cast<int>(m.channels.size()), std::max(m.channelNum, 1));
  }
}

// In order, the texts have no channel group, no main stream, an unknown kind, an unknown
// rtsp_form, settings for CH2 where only CH1 exists, and codecs given as a plain string. Each must
// be valid JSON: ParseJsonText turns a syntax error into null, and the test would then no longer
// reach the intended rule.
TEST(SimModel, RejectsBrokenModels) {
  const char* broken[] = {
      R"({"streams":{"main":{}},"channel_groups":[]})",
      R"({"streams":{},"channel_groups":[{"kind":"CH","count":1}]})",
      R"({"streams":{"main":{}},"channel_groups":[{"kind":"XX","count":1}]})",
      R"({"streams":{"main":{}},"channel_groups":[{"kind":"CH","count":1}],"rtsp_form":"odd"})",
      R"({"streams":{"main":{}},"channel_groups":[{"kind":"CH","count":1}],
          "channels":[{"key":"CH2"}]})",
      R"({"streams":{"main":{"codecs":"H.264"}},"channel_groups":[{"kind":"CH","count":1}]})",
  };
  for (const char* text : broken) {
    EXPECT_THROW(sim::ParseModel(simtest::ParseJsonText(text), "broken"), std::runtime_error)
        << text;
  }
  EXPECT_THROW(sim::LoadModel("no-such-model", SIM_TEST_MODELS_DIR), std::runtime_error);
}

TEST(SimCommandLine, ParsesOptionsAndRejectsBadOnes) {
  // The arguments come without the program name.
  const sim::CommandLine ok = sim::ParseCommandLine(
      {"--model", "dvr4-single", "--http-port", "8080", "--rtsp-port", "8554", "--count", "4",
       "--user", "u", "--password", "p", "--auth", "basic", "--verbose", "--event-hold-ms", "250"});
  EXPECT_TRUE(ok.error.empty()) << ok.error;
  EXPECT_EQ(ok.options.model, "dvr4-single");
  EXPECT_EQ(ok.options.httpPort, 8080);
  EXPECT_EQ(ok.options.rtspPort, 8554);
  EXPECT_EQ(ok.count, 4);
  EXPECT_EQ(ok.options.auth, sim::AuthScheme::kBasic);
  EXPECT_TRUE(ok.options.verbose);
  EXPECT_EQ(ok.options.eventHold.count(), 250);

  // An unknown scheme, a port above 65535, a count of zero, an option without its value, an
  // unknown option, and a number with trailing text, which atoi would have read as 12.
  const std::vector<std::vector<std::string>> bad = {{"--auth", "ntlm"}, {"--http-port", "70000"},
                                                     {"--count", "0"},   {"--count"},
                                                     {"--bogus"},        {"--rtsp-port", "12x"}};
  for (const auto& args : bad) EXPECT_FALSE(sim::ParseCommandLine(args).error.empty()) << args[0];
}

}  // namespace
