#include "api_server.h"

#include <cctype>
#include <string>

namespace sim {
namespace {
thread_local SocketStream* tCurrent = nullptr;
constexpr int kRequestsPerConnection = 100;
constexpr std::chrono::seconds kKeepAlive{5};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// An HTTP/1.0 request keeps its connection only when it asks to. The
// connection closes after such an answer, so the answer must say so: without
// "Connection: close" an HTTP/1.1 status line tells the client the connection
// stays, and a client that reuses it loses its next request.
bool ClosesAfter(const std::string& head) {
  const std::string lower = Lower(head);
  const size_t lineEnd = lower.find("\r\n");
  const std::string requestLine = lower.substr(0, lineEnd);
  if (requestLine.size() < 8 || requestLine.compare(requestLine.size() - 8, 8, "http/1.0") != 0) {
    return false;
  }
  for (size_t at = lower.find("\r\nconnection:"); at != std::string::npos;
       at = lower.find("\r\nconnection:", at + 2)) {
    const size_t end = lower.find("\r\n", at + 2);
    if (lower.substr(at, end - at).find("keep-alive") != std::string::npos) return false;
  }
  return true;
}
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
    if (i > 0 && !stream.WaitReadable(kKeepAlive)) break;
    if (!stream.ReadRequestHead()) break;
    const bool last = i + 1 == kRequestsPerConnection || ClosesAfter(stream.head());
    if (!process_request(stream, last, closed, [](httplib::Request&) {})) break;
    if (stream.resetRequested() || stream.swallowing()) break;
  }
  tCurrent = nullptr;
}

}  // namespace sim
