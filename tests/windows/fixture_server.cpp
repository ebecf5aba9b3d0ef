// The server side of scripts/check-windows: a recorder fixture with the
// answers platform_check expects. Prints "PORT <n>", serves until standard
// input closes, then writes every recorded request to the file named by
// its argument.
#include <cstdio>
#include <iostream>
#include <string>

#include "recorder_fixture.h"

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

  std::printf("PORT %u\n", static_cast<unsigned>(server.port()));
  std::fflush(stdout);
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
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
    std::fprintf(out, "BODY %s\n", r.body.c_str());
    std::fprintf(out, "END\n");
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
