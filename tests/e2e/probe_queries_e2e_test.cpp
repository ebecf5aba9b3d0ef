// The probe's stand-alone queries against the bundled simulator models.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "probe_run.h"

namespace {

namespace fs = std::filesystem;

using probe_run::BundledModels;
using probe_run::ClosedPort;
using probe_run::Has;
using probe_run::Probe;

// The value after "name: " up to the line's end, or empty.
std::string LineValue(const std::string& out, const std::string& name) {
  // For "profiles of camera 0: 4" the name has 20 characters and the separator 2, so the value
  // starts 22 after the match.
  const size_t at = out.find(name + ": ");
  if (at == std::string::npos) return std::string();
  const size_t from = at + name.size() + 2;
  // On a last line without a newline find gives npos; the length is then huge and substr stops at
  // the end of the text.
  return out.substr(from, out.find('\n', from) - from);
}

// Looks for the quoted key in the raw text without parsing the JSON. A file that cannot be read
// yields empty text and so counts as having no sub stream.
bool HasSubStream(const std::string& model) {
  std::ifstream in(fs::path(AURELCAST_MODELS_DIR) / (model + ".json"));
  std::stringstream text;
  text << in.rdbuf();
  return Has(text.str(), "\"sub\"");
}

TEST(ProbeQueriesE2ETest, ProfilesAndCapabilitiesOfEveryBundledModel) {
  if (std::string(AURELCAST_SIMULATOR).empty()) GTEST_SKIP() << "recorder-sim is not built";
  const std::vector<std::string> models = BundledModels();
  ASSERT_FALSE(models.empty());
  for (const std::string& model : models) {
    SCOPED_TRACE(model);
    const ChildResult profiles = Probe({"profiles", "--model", model});
    EXPECT_EQ(profiles.exitCode, 0) << profiles.out << profiles.err;
    const std::string count = LineValue(profiles.out, "profiles of camera 0");
    // Empty means the line was not printed, "0" that the recorder listed nothing; either one
    // fails.
    EXPECT_FALSE(count.empty() || count == "0") << profiles.out;
    // Every profile the page lists is named by the name query too.
    const std::string names = LineValue(profiles.out, "profile names of camera 0");
    EXPECT_TRUE(Has(profiles.out, "  CH1_0 ")) << profiles.out;
    EXPECT_TRUE(Has(names, "CH1_0")) << profiles.out;
    EXPECT_NE(LineValue(profiles.out, "video sources"), "0") << profiles.out;
    EXPECT_NE(LineValue(profiles.out, "model"), "(none)") << profiles.out;

    const ChildResult caps = Probe({"capabilities", "--model", model});
    if (!HasSubStream(model)) {
      // The recorder refuses the sub stream's range request, which fails the query.
      EXPECT_EQ(caps.exitCode, 1) << caps.out << caps.err;
      EXPECT_TRUE(Has(caps.out, "capability text: none\n")) << caps.out;
      // The lines checked below belong to a successful query, and this model has none of them to
      // show.
      continue;
    }
    EXPECT_EQ(caps.exitCode, 0) << caps.out << caps.err;
    // The newline in front ties each key to the start of a line. Where the pattern stops after "="
    // or "H", the rest may differ from model to model.
    EXPECT_TRUE(Has(caps.out, "\nnCam=")) << caps.out;
    EXPECT_TRUE(Has(caps.out, "\nStreamTotal=2\n")) << caps.out;
    EXPECT_TRUE(Has(caps.out, "\nStream00.CodecType=H")) << caps.out;
    EXPECT_TRUE(Has(caps.out, "\nStream00.GOP=")) << caps.out;
    EXPECT_TRUE(Has(caps.out, "\nCBR.FPS.LAYER=30\n")) << caps.out;
    EXPECT_TRUE(Has(caps.out, "\nStream01.CodecType=H")) << caps.out;
  }
}

TEST(ProbeQueriesE2ETest, TheCapabilityQueryRunsThroughTheVideoInterface) {
  if (std::string(AURELCAST_SIMULATOR).empty()) GTEST_SKIP() << "recorder-sim is not built";
  const ChildResult r = Probe({"capabilities", "--model", "nvr8-dual", "--camera", "1", "--debug"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // Matched as one string, so the stream total must come directly after the camera count.
  EXPECT_TRUE(Has(r.out, "\nnCam=8\nStreamTotal=2\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "\nStream01.CodecType=")) << r.out;
  // Standard output alone would not show which path the query took; the plug-in's own log line,
  // printed with --debug, does.
  EXPECT_TRUE(Has(r.err, "<GET_INI> AF NR_T Series Get ProfileINI IP(127.0.0.1) Ret(1)")) << r.err;
}

TEST(ProbeQueriesE2ETest, AnUnreachableRecorderAnswersNothing) {
  // ClosedPort starts a fixture, notes its port and stops it, so the number was in use a moment
  // ago but nothing listens there.
  const std::string port = std::to_string(ClosedPort());
  const ChildResult r = Probe({"profiles", "--host", "127.0.0.1", "--port", port});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_FALSE(r.timedOut);
  // Each query still prints its line, with its own form of nothing: 0, none or (none). The failure
  // itself shows in the exit code.
  EXPECT_TRUE(Has(r.out, "profiles of camera 0: 0\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "profile names of camera 0: none\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "video sources: 0\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "model: (none)\n")) << r.out;
}

TEST(ProbeQueriesE2ETest, TheCameraOptionBelongsToTheQueries) {
  const ChildResult other = Probe({"connect", "--camera", "1"});
  // The same option gives two different errors: connect does not know it at all, while profiles
  // knows it and refuses the value.
  EXPECT_EQ(other.exitCode, 2);
  EXPECT_TRUE(Has(other.err, "unknown option --camera")) << other.err;
  const ChildResult bad = Probe({"profiles", "--camera", "first"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_TRUE(Has(bad.err, "invalid value 'first' for --camera")) << bad.err;
}

}  // namespace
