// ipcamx-probe check against recorder-sim: every row works on each bundled
// model, the simulator's faults fail exactly their rows, no output holds the
// password, and the HTML report renders in a headless browser.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../support/png_image.h"
#include "probe_run.h"
#include "sim_control.h"
#include "simulator_process.h"

namespace {

namespace fs = std::filesystem;
using probe_run::Has;
using probe_run::Probe;

// Goes to the probe on its command line and to the simulators started here as their login, and
// ExpectNoPassword then looks for it as plain text. It has to stay a string that ordinary output
// would not contain by chance, or those searches would fail for no reason.
constexpr char kPassword[] = "Vq7-check-secret";

// A file that cannot be opened reads as empty text, so a report the probe did not write shows up
// as a failed search for its expected content.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The result column of each printed row, by check name.
std::map<std::string, std::string> Results(const std::string& out) {
  std::map<std::string, std::string> results;
  std::istringstream lines(out);
  bool inTable = false;
  for (std::string line; std::getline(lines, line);) {
    // Lines before the heading are ignored, so text printed ahead of the table cannot be taken for
    // a row.
    if (line.rfind("check ", 0) == 0) {
      inTable = true;
      continue;
    }
    // Indented lines, such as the quoted "    log: " ones, belong to the row above them, and the
    // line with " checks: " is no row either.
    if (!inTable || line.empty() || line[0] == ' ' || Has(line, " checks: ")) continue;
    // The two blanks on both sides keep a word such as "fails" inside a sentence of the detail
    // text from matching. A line with none of the four results is left out of the map, which is
    // why the tests ask for count() before at().
    for (const char* result : {"  works  ", "  partial  ", "  fails  ", "  not offered  "}) {
      const size_t at = line.find(result);
      if (at == std::string::npos) continue;
      std::string name = line.substr(0, at);
      while (!name.empty() && name.back() == ' ') name.pop_back();
      std::string value = result;
      // Cuts the two blanks off each end: "  fails  " has 9 characters, so substr(2, 5) gives
      // "fails". If a name is printed twice, the later row wins.
      results[name] = value.substr(2, value.size() - 4);
      break;
    }
  }
  return results;
}

// A plain text search for the quoted key, without parsing the JSON; a model file that cannot be
// read counts as having no sub stream.
bool HasSubStream(const std::string& model) {
  return Has(ReadText(fs::path(AURELCAST_MODELS_DIR) / (model + ".json")), "\"sub\"");
}

// The process id keeps test processes running at the same time apart. A folder that already exists
// is accepted and keeps its content.
fs::path TestFolder(const std::string& name) {
  const fs::path folder =
      fs::temp_directory_path() / ("check-e2e-" + name + "-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  return folder;
}

// Has to run before the test removes the folder. It reads the files directly inside it, so in the
// loop over the models the reports of earlier models are searched again.
void ExpectNoPassword(const ChildResult& run, const fs::path& folder) {
  EXPECT_FALSE(Has(run.out, kPassword));
  EXPECT_FALSE(Has(run.err, kPassword));
  for (const auto& item : fs::directory_iterator(folder)) {
    EXPECT_FALSE(Has(ReadText(item.path()), kPassword)) << item.path();
  }
}

TEST(SimCheckModels, EveryCheckWorksOnEachBundledModel) {
  const fs::path folder = TestFolder("models");
  const std::vector<std::string> models = probe_run::BundledModels();
  // With no models the loop below would run zero times and the test would pass without checking
  // anything.
  ASSERT_FALSE(models.empty());
  for (const std::string& model : models) {
    SCOPED_TRACE(model);
    const fs::path json = folder / (model + ".json");
    const fs::path html = folder / (model + ".html");
    const ChildResult run =
        Probe({"check", "--model", model, "--seconds", "1", "--channels", "1", "--password",
               kPassword, "--json", json.string(), "--report", html.string()});
    const auto results = Results(run.out);
    // Without a sub stream the recorder refuses the range request the
    // capability text needs: that row fails, and only that one.
    const bool single = !HasSubStream(model);
    // One failing row is enough to make the exit code 1, so a model without a sub stream cannot
    // end with 0.
    EXPECT_EQ(run.exitCode, single ? 1 : 0) << run.out << run.err;
    // These rows must be printed and must work. The loop after this one judges only rows that are
    // present, so it would not notice a missing one.
    for (const char* name :
         {"login", "device", "profiles", "network", "events", "config: stream settings",
          "config: colour", "config: motion zones", "config: recording", "config: I/O",
          "query: profiles", "query: names", "query: video sources", "query: model",
          "video CH1 main", "connect cost"}) {
      EXPECT_EQ(results.count(name) != 0 ? results.at(name) : "missing", "works") << name << "\n"
                                                                                  << run.out;
    }
    for (const auto& [name, result] : results) {
      if (single && name == "query: capability text") {
        EXPECT_EQ(result, "fails") << run.out;
        continue;
      }
      EXPECT_TRUE(result == "works" || result == "not offered") << name << "\n" << run.out;
    }
    EXPECT_TRUE(Has(run.out, "; authentication Digest;") || Has(run.out, "; authentication Basic;"))
        << run.out;
    const std::string jsonText = ReadText(json);
    EXPECT_TRUE(Has(jsonText, "\"name\": \"video CH1 main\", \"result\": \"works\"")) << jsonText;
    EXPECT_TRUE(Has(ReadText(html), "data:image/png;base64,iVBORw0K"));
    ExpectNoPassword(run, folder);
  }
  fs::remove_all(folder);
}

// A recorder of our own, so the faults can be set before the probe connects.
TEST(SimCheckFaults, EachFaultFailsItsRowAndTheRestStillRun) {
  const fs::path folder = TestFolder("faults");
  SimulatorProcess simulator;
  SimulatorProcess::Settings settings;
  settings.program = AURELCAST_SIMULATOR;
  settings.user = "admin";
  settings.password = kPassword;
  std::string error;
  // The control requests need the port of a running simulator, so nothing further can be tested if
  // the start fails.
  ASSERT_TRUE(simulator.Start(settings, error)) << error;
  const uint16_t port = simulator.HttpPort();
  // Stream 1 is the sub stream and 0 the main one, so this refusal belongs to the row "video CH1
  // sub". Each control request must answer 200, otherwise the probe would run without the fault
  // that the expectations below rely on.
  ASSERT_EQ(PostSimControl(port, "/sim/rtsp/refuse", "{\"channel\":\"CH1\",\"stream\":1}"), 200);
  ASSERT_EQ(PostSimControl(port, "/sim/faults",
                           "{\"path\":\"/API/AlarmConfig/Motion/Get\",\"status\":500}"),
            200);
  ASSERT_EQ(PostSimControl(port, "/sim/faults", "{\"path\":\"/API/Event/Check\",\"stall\":true}"),
            200);

  const fs::path json = folder / "faults.json";
  const ChildResult run =
      Probe({"check", "--host", "127.0.0.1", "--port", std::to_string(port), "--password",
             kPassword, "--seconds", "2", "--channels", "1", "--json", json.string()});
  simulator.Stop();
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  const auto results = Results(run.out);
  // One row for each fault set above: the stalled event check, the status 500 on the motion
  // settings and the refused stream.
  const std::map<std::string, std::string> failing = {
      {"events", "fails"}, {"config: motion zones", "fails"}, {"video CH1 sub", "fails"}};
  // This direction shows that no other row failed; unlike in the model test, "not offered" is not
  // accepted. The loop after it shows that the three failing rows were printed at all.
  for (const auto& [name, result] : results) {
    EXPECT_EQ(result, failing.count(name) != 0 ? "fails" : "works") << name << "\n" << run.out;
  }
  for (const auto& [name, result] : failing) EXPECT_EQ(results.count(name), 1u) << name;
  // A check that gave up at its first fault would print fewer rows and still satisfy both loops if
  // the three were among them.
  EXPECT_GE(results.size(), 19u) << run.out;
  // The failed settings read quotes the plug-in's line that names the path.
  EXPECT_TRUE(Has(run.out, "    log: ") && Has(run.out, "/API/AlarmConfig/Motion/Get")) << run.out;
  EXPECT_TRUE(Has(ReadText(json), "\"name\": \"config: motion zones\", \"result\": \"fails\""));
  ExpectNoPassword(run, folder);
  fs::remove_all(folder);
}

// The quoted log lines under a row, by check name.
std::map<std::string, std::vector<std::string>> LogLines(const std::string& out) {
  std::map<std::string, std::vector<std::string>> lines;
  std::istringstream text(out);
  std::string row;
  for (std::string line; std::getline(text, line);) {
    if (line.rfind("    log: ", 0) == 0) {
      // The prefix "    log: " is 9 characters long. The line is filed under the last row seen.
      lines[row].push_back(line.substr(9));
    } else if (!line.empty() && line[0] != ' ') {
      // A row's name ends at the first double blank, so "video CH2 main           fails" gives
      // "video CH2 main", the same key that Results uses.
      row = line.substr(0, line.find("  "));
    }
  }
  return lines;
}

// Starts a recorder as it is constructed. A constructor returns nothing, so the outcome is left in
// started and error, and a test must look at started before it uses the port. Check builds the
// probe's arguments from that port, with the caller's own arguments added at the end.
struct OwnSimulator {
  explicit OwnSimulator(const std::string& model, std::vector<std::string> args = {}) {
    SimulatorProcess::Settings settings;
    settings.program = AURELCAST_SIMULATOR;
    // Either the name of a bundled model or the path of a model file; the tests below use both.
    settings.model = model;
    settings.user = "admin";
    settings.password = kPassword;
    settings.extraArgs = std::move(args);
    started = simulator.Start(settings, error);
  }
  std::vector<std::string> Check(std::vector<std::string> more) const {
    std::vector<std::string> args = {
        "check",      "--host",  "127.0.0.1", "--port", std::to_string(simulator.HttpPort()),
        "--password", kPassword, "--seconds", "1"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  SimulatorProcess simulator;
  std::string error;
  bool started = false;
};

// Key frames 4 s apart on the main stream and one second of video asked
// for: each stream still waits for its own picture. A stream the recorder
// refuses fails with its own reason and only its own lines.
TEST(SimCheckVideo, EachStreamWaitsForItsOwnKeyFrameAndFailsForItsOwnReason) {
  const fs::path folder = TestFolder("keyframes");
  std::string model = ReadText(fs::path(AURELCAST_MODELS_DIR) / "nvr8-dual.json");
  // At 25 frames a second a gop of 50 puts key frames 2 s apart, and 100 makes that 4 s, longer
  // than the one second of video asked for.
  const std::string mainDefault = "\"fps\": 25, \"gop\": 50";
  // Without this stop, replace() would get npos as its position and throw once the model's text no
  // longer matches.
  ASSERT_NE(model.find(mainDefault), std::string::npos);
  model.replace(model.find(mainDefault), mainDefault.size(), "\"fps\": 25, \"gop\": 100");
  const fs::path modelFile = folder / "slow-keys.json";
  // The unnamed stream is destroyed at the end of the statement, which writes out and closes the
  // file before the simulator is started with it.
  std::ofstream(modelFile) << model;

  OwnSimulator own(modelFile.string());
  ASSERT_TRUE(own.started) << own.error;
  ASSERT_EQ(PostSimControl(own.simulator.HttpPort(), "/sim/rtsp/refuse",
                           "{\"channel\":\"CH2\",\"stream\":0}"),
            200);
  const fs::path html = folder / "report.html";
  const ChildResult run = Probe(own.Check({"--channels", "3", "--report", html.string()}));
  own.simulator.Stop();
  const auto results = Results(run.out);
  for (const char* name :
       {"video CH1 main", "video CH1 sub", "video CH2 sub", "video CH3 main", "video CH3 sub"}) {
    EXPECT_EQ(results.count(name) != 0 ? results.at(name) : "missing", "works") << name << "\n"
                                                                                << run.out;
  }
  const auto lines = LogLines(run.out);
  EXPECT_EQ(results.count("video CH2 main") != 0 ? results.at("video CH2 main") : "missing",
            "fails")
      << run.out;
  // Matches the row with its padding, so a change of the column widths has to be made here too.
  EXPECT_TRUE(Has(run.out, "video CH2 main           fails        no video within 13 s"))
      << run.out;
  ASSERT_EQ(lines.count("video CH2 main"), 1u) << run.out;
  // The quoted lines may name only stream 0 of CH2; the other two channels and CH2's sub stream
  // have markers of their own.
  for (const std::string& line : lines.at("video CH2 main")) {
    EXPECT_FALSE(Has(line, "(CH1_") || Has(line, "(CH3_") || Has(line, "(CH2_1)")) << line;
  }
  size_t pictures = 0;
  const std::string page = ReadText(html);
  for (size_t at = page.find("data:image/png;base64,"); at != std::string::npos;
       at = page.find("data:image/png;base64,", at + 1)) {
    ++pictures;
  }
  // Three channels with two streams each make six, less the refused main stream of CH2.
  EXPECT_EQ(pictures, 5u);
  fs::remove_all(folder);
}

// 32 streams against a recorder that takes 8 sessions: received in turns
// that fit, none reported as failing for the check's own load.
TEST(SimCheckVideo, StaysInsideTheRecordersSessionLimit) {
  OwnSimulator own("nr-thd16", {"--session-limit", "8"});
  ASSERT_TRUE(own.started) << own.error;
  // No channel count is passed, so the check is not narrowed as it is in the other tests.
  const ChildResult run = Probe(own.Check({}));
  own.simulator.Stop();
  const auto results = Results(run.out);
  size_t streams = 0;
  for (const auto& [name, result] : results) {
    streams += name.rfind("video ", 0) == 0 ? 1 : 0;
    EXPECT_TRUE(result == "works" || result == "not offered") << name << "\n" << run.out;
  }
  // The loop accepts whatever rows it finds, so only this count shows that no stream was dropped
  // to stay within the limit.
  EXPECT_EQ(streams, 32u) << run.out;
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
}

// Takes the first match in the order of PATH and skips empty entries. An empty result means not
// found, and the caller then skips its test.
std::string FindChromium() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder) / "chromium";
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::string();
}

// Pixels within tolerance of a colour.
size_t CountNear(const RgbImage& image, int r, int g, int b, int tolerance) {
  size_t count = 0;
  // Three bytes make a pixel, and the i + 2 bound keeps an incomplete last one from being read
  // past the end.
  for (size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
    if (std::abs(image.rgb[i] - r) <= tolerance && std::abs(image.rgb[i + 1] - g) <= tolerance &&
        std::abs(image.rgb[i + 2] - b) <= tolerance) {
      ++count;
    }
  }
  return count;
}

TEST(SimCheckReport, RendersTheTableAndThePicturesInAHeadlessBrowser) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/deps/browser.list)";
  const fs::path folder = TestFolder("browser");
  const fs::path html = folder / "report.html";
  const ChildResult run = Probe({"check", "--seconds", "1", "--channels", "1", "--password",
                                 kPassword, "--report", html.string()});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

  const fs::path shot = folder / "shot.png";
  // The browser gets its profile inside the test folder, so it does not touch the user's own and
  // is removed with the rest.
  std::vector<std::string> args = {chromium,
                                   "--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + (folder / "profile").string(),
                                   "--window-size=1400,1600",
                                   "--screenshot=" + shot.string(),
                                   "file://" + html.string()};
  // Chromium refuses to start as root without it; users are not root.
  if (::geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
  const ChildResult browser = RunChild(args, {}, 60000);
  ASSERT_EQ(browser.exitCode, 0) << browser.err;
  RgbImage image;
  ASSERT_TRUE(ReadPng(shot.string(), image)) << shot;
  // The "works" cells of the table, and the red mark block of a stream's thumbnail.
  EXPECT_GT(CountNear(image, 0xc8, 0xf0, 0xc8, 6), 2000u);
  // The tolerance of 45 takes red from 185 up, and green and blue up to 65, a much wider range
  // than the 6 given to the table's flat cell colour. Both counts are lower bounds, so small
  // shifts in layout do not matter.
  EXPECT_GT(CountNear(image, 230, 20, 20, 45), 100u);
  fs::remove_all(folder);
}

}  // namespace
