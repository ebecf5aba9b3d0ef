/*
 * Runs httplib's request loop on a connection accepted elsewhere. ServeConnection publishes its
 * stream in a thread-local while it runs, so the one handler registered for GET, POST, PUT and
 * DELETE can reach it through CurrentStream.
 */
#include "api_server.h"

namespace sim {
namespace {
thread_local SocketStream* tCurrent = nullptr;
constexpr int kRequestsPerConnection = 100;
constexpr std::chrono::seconds kKeepAlive{5};
}  // namespace

ApiServer::ApiServer(Handler handler) {
  Get(".*", handler);
  Post(".*", handler);
  Put(".*", handler);
  Delete(".*", handler);
  set_payload_max_length(8 << 20);
}

SocketStream* ApiServer::CurrentStream() {
  return tCurrent;
}

void ApiServer::ServeConnection(SocketStream& stream) {
  tCurrent = &stream;
  bool closed = false;
  for (int i = 0; i < kRequestsPerConnection && !closed; ++i) {
    // The first request goes straight to the head read; this wait bounds the idle gaps after it.
    if (i > 0 && !stream.WaitReadable(kKeepAlive)) break;
    if (!stream.ReadRequestHead()) break;
    const bool last = i + 1 == kRequestsPerConnection;
    if (!process_request(stream, last, closed, [](httplib::Request&) {})) break;
    if (stream.resetRequested() || stream.swallowing()) break;
  }
  tCurrent = nullptr;
}

}  // namespace sim
