// The server side of scripts/check-windows: a recorder fixture with the
// answers platform_check expects. Prints "PORT <n>", serves until standard
// input closes, then writes every recorded request to the file named by
// its argument.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "recorder_fixture.h"

// Exit codes: 2 for a wrong argument count, 1 when the dump file cannot be opened or closed
// properly, 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fixture_server DUMP_FILE\n");
    return 2;
  }
  fixture::RecorderFixture server;
  fixture::Answer body;
  body.headers = {{"X-csrftoken", "abc"}, {"Set-Cookie", "sid=1; path=/"}};
  body.body = "body-answer";
  server.SetAnswer("/check/body", body);
  fixture::Answer empty;
  empty.body = "empty-answer";
  server.SetAnswer("/check/empty", empty);

  // A hostile recorder's challenges: "once" ones give way to a 200 after
  // the first request, the others stay.
  const struct {
    const char* path;
    std::vector<std::string> challenges;
    bool once;
  } hostile[] = {
      {"/check/stale", {"Digest realm=\"r\", nonce=\"n1\", qop=\"auth\", stale=true"}, false},
      {"/check/sha256", {"Digest realm=\"r\", nonce=\"n\", qop=\"auth\", algorithm=SHA-256"}, true},
      {"/check/sha256-basic",
       {"Basic realm=\"b\"", "Digest realm=\"d\", nonce=\"n\", qop=\"auth\", algorithm=SHA-256"},
       true},
      {"/check/two-in-one",
       {"Digest realm=\"x\", nonce=\"y\", qop=\"auth\", Basic realm=\"z\""},
       true},
      {"/check/auth-int",
       {"Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"", "Basic realm=\"b\""},
       false},
      {"/check/basic", {"Basic realm=\"b\""}, true},
  };
  for (const auto& h : hostile) {
    fixture::Answer challenge;
    challenge.status = 401;
    challenge.body = "refused";
    // One header line per challenge. "/check/sha256-basic" therefore sends two WWW-Authenticate
    // lines, while "/check/two-in-one" packs both schemes into a single value.
    for (const std::string& value : h.challenges) {
      challenge.headers.emplace_back("WWW-Authenticate", value);
    }
    // The queued refusal is used up by the first request to the path; the answer set beside it
    // serves the later ones.
    if (h.once) {
      server.QueueAnswer(h.path, challenge);
      fixture::Answer in;
      in.body = "in";
      server.SetAnswer(h.path, in);
    } else {
      server.SetAnswer(h.path, challenge);
    }
  }
  fixture::Answer trickle;
  trickle.body = std::string(100000, 'a');
  trickle.trickleMs = 100;
  server.SetAnswer("/check/trickle", trickle);

  // The port is announced after the answers are in place, so a client that connects at once finds
  // them.
  std::printf("PORT %u\n", static_cast<unsigned>(server.port()));
  // Standard output to a pipe is block-buffered. Unflushed, the line would stay here while this
  // process waits for its input to close and the reader waits for the port.
  std::fflush(stdout);
  std::string ignored;
  // Lines that arrive are thrown away; end of input is the signal to stop.
  while (std::getline(std::cin, ignored)) {
  }
  // Stopped before the dump, so that the loop below writes out a finished list.
  server.Stop();

  FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) return 1;
  for (const fixture::Request& r : server.Requests()) {
    std::fprintf(out, "REQUEST %s\n", r.requestLine.c_str());
    for (const auto& [name, value] : r.headers) {
      std::fprintf(out, "HEADER %s: %s\n", name.c_str(), value.c_str());
    }
    std::fprintf(out, "CONTENT-LENGTH %s\n", r.hasContentLength ? "yes" : "no");
    std::fprintf(out, "CHALLENGED %s\n", r.challenged ? "yes" : "no");
    // The body is written as it came, so one with line breaks spans several lines of the dump, up
    // to the END line.
    std::fprintf(out, "BODY %s\n", r.body.c_str());
    std::fprintf(out, "END\n");
  }
  // Buffered output may reach the disk only in fclose, so a full disk can first show here and must
  // turn into a failure code.
  return std::fclose(out) == 0 ? 0 : 1;
}
