// What the probe tells a person at a terminal: one line of reason for a
// connection that did not come up (with the plug-in lines that show it), and
// the help of each command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "probe_run.h"
#include "recorder_fixture.h"

namespace {

using probe_run::ClosedPort;
using probe_run::Has;
using probe_run::Probe;

fixture::Answer Html(int status, const std::string& phrase) {
  fixture::Answer a;
  a.status = status;
  a.headers = {{"Content-Type", "text/html"}};
  a.body = "<html><head><title>" + phrase + "</title></head><body>" + phrase + "</body></html>";
  return a;
}

fixture::Answer Json(int status, const std::string& body) {
  fixture::Answer a;
  a.status = status;
  a.headers = {{"Content-Type", "application/json"}};
  a.body = body;
  return a;
}

// The plug-in lines quoted under a reason.
size_t QuotedLines(const std::string& out) {
  size_t count = 0;
  for (size_t at = out.find("\n  plug-in: "); at != std::string::npos;
       at = out.find("\n  plug-in: ", at + 1)) {
    ++count;
  }
  return count;
}

TEST(ProbeReasonsE2ETest, EveryFailedConnectSaysWhyWithThePluginLinesThatShowIt) {
  struct Case {
    const char* name;
    void (*setUp)(fixture::RecorderFixture&);
    int exitCode;
    std::string reason;  // after "reason: "; "%" is the target's "127.0.0.1:PORT"
    std::string quoted;  // a plug-in line under it that shows the cause
  };
  const Case cases[] = {
      {"closed port", nullptr, 1, "no answer on %: nothing accepts connections on that port",
       "LOGIN FAILED"},
      {"web server answering 404",
       [](fixture::RecorderFixture& f) { f.SetDefaultAnswer(Html(404, "Not Found")); }, 1,
       "the peer at % is not a recorder of this family: it answered the login with 404 (Not "
       "Found) and an HTML page",
       "code(404)"},
      {"web server answering 501",
       [](fixture::RecorderFixture& f) { f.SetDefaultAnswer(Html(501, "Not Implemented")); }, 1,
       "the peer at % is not a recorder of this family: it answered the login with 501 (Not "
       "Implemented) and an HTML page",
       "code(501)"},
      {"stalled login",
       [](fixture::RecorderFixture& f) {
         fixture::Answer silent;
         silent.mode = fixture::Answer::Mode::kNoAnswer;
         f.SetDefaultAnswer(silent);
       },
       4, "the recorder stopped answering: the login got no answer in ", "CONNECT-1"},
      {"wrong password",
       [](fixture::RecorderFixture& f) {
         f.SetAnswer("/API/Web/Login",
                     Json(401, R"({"result":"failed","error_code":"password_error"})"));
       },
       3, "the recorder refused the password of user 'admin'", "code(401)"},
      {"session limit",
       [](fixture::RecorderFixture& f) {
         f.SetAnswer("/API/Web/Login",
                     Json(503, R"({"result":"failed","error_code":"session_limit"})"));
       },
       1, "the recorder refused the session: too many sessions are open on it (HTTP 503)",
       "code(503)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::RecorderFixture recorder;
    uint16_t port = 0;
    if (c.setUp != nullptr) {
      c.setUp(recorder);
      port = recorder.port();
    } else {
      recorder.Stop();
      port = ClosedPort();
    }
    const std::string target = "127.0.0.1:" + std::to_string(port);
    std::string reason = c.reason;
    if (const size_t at = reason.find('%'); at != std::string::npos) {
      reason.replace(at, 1, target);
    }
    // The stall is cut by the probe's wait, well inside the plug-in's own bound.
    const ChildResult r = Probe({"connect", "--host", "127.0.0.1", "--port", std::to_string(port),
                                 "--timeout-ms", c.exitCode == 4 ? "1500" : "20000"});
    recorder.Stop();
    // connect's exit code is the outcome's success or not; 4 for no outcome.
    EXPECT_EQ(r.exitCode, c.exitCode == 3 ? 1 : c.exitCode) << r.out << r.err;
    const size_t at = r.out.find("\nreason: " + reason);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_TRUE(Has(r.out.substr(at), c.quoted)) << r.out;
    EXPECT_GE(QuotedLines(r.out), 1u) << r.out;
    EXPECT_LE(QuotedLines(r.out), 3u) << r.out;
    EXPECT_FALSE(Has(r.err, ">>")) << "no plug-in log line without --debug\n" << r.err;
  }
}

// The connection comes up but the token's channel has no stream.
// Sim: RTSP through GStreamer, whose internals the sanitizer runs leave out.
TEST(SimProbeReasons, AStreamThatNeverStartsSaysSo) {
  if (std::string(AURELCAST_SIMULATOR).empty()) GTEST_SKIP() << "recorder-sim is not built";
  const ChildResult r = Probe({"video", "--simulator", AURELCAST_SIMULATOR, "--model", "nvr8-dual",
                               "--token", "CH9_0", "--seconds", "1"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  const size_t at = r.out.find("\nreason: the RTSP stream never started: no frame came in 1 s\n");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_TRUE(Has(r.out.substr(at), "  plug-in: ")) << r.out;
  EXPECT_TRUE(Has(r.out.substr(at), "rtsp://127.0.0.1:")) << "the stream's address\n" << r.out;
}

TEST(ProbeReasonsE2ETest, EachCommandHasItsOwnHelp) {
  struct Case {
    std::string command;
    std::vector<std::string> own;     // options only this command lists
    std::vector<std::string> others;  // options of other commands
  };
  const Case cases[] = {
      {"connect", {"--host H", "--timeout-ms N", "--mode 6|7"}, {"--snapshot", "--channels"}},
      {"events", {"--mask M", "--seconds N"}, {"--snapshot"}},
      {"profiles", {"--camera N"}, {"--token", "--mode 6"}},
      {"capabilities", {"--camera N", "--token T"}, {"--seconds"}},
      {"config", {"--set-res WxH", "--stream 0|1"}, {"--snapshot"}},
      {"video", {"--snapshot FILE.png", "--sub", "--break-at N"}, {"--channels", "--set-res"}},
      {"ptz", {"--action A", "preset-go N"}, {"--snapshot"}},
      {"talk", {"--tone"}, {"--snapshot"}},
      {"check", {"--channels N", "--report FILE.html", "--active"}, {"--snapshot", "--tone"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const ChildResult r = Probe({c.command, "--help"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("usage: ipcamx-probe " + c.command + " [options]\n", 0), 0u) << r.out;
    for (const std::string& option : c.own) EXPECT_TRUE(Has(r.out, option)) << option;
    for (const std::string& option : c.others) EXPECT_FALSE(Has(r.out, option)) << option;
    EXPECT_TRUE(Has(r.out, "\n  --debug ")) << r.out;
    EXPECT_EQ(r.out.find("usage: ipcamx-probe", 1), std::string::npos) << "one command's only";
  }

  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"}, {"help"}, {"-h"}}) {
    const ChildResult all = Probe(args);
    EXPECT_EQ(all.exitCode, 0);
    for (const Case& c : cases) {
      EXPECT_TRUE(Has(all.out, "\n  " + c.command + " ")) << c.command << "\n" << all.out;
    }
    for (const char* code : {"  0  ", "  1  ", "  2  ", "  3  ", "  4  ", "  5  "}) {
      EXPECT_TRUE(Has(all.out, std::string("\n") + code)) << "exit code" << code;
    }
    EXPECT_FALSE(Has(all.out, "--snapshot")) << "options belong to the commands' help";
  }
}

}  // namespace
