#pragma once

// The HTTP server of one recorder: cpp-httplib parses requests and writes answers on the
// connections that the recorder accepts itself, so that it can share its port with RTSP and
// reset connections on request. Every request goes to one handler.

#include <httplib.h>

#include <functional>

#include "socket_stream.h"

namespace sim {

class ApiServer : public httplib::Server {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit ApiServer(Handler handler);

  // Serves requests on stream until the client or the answer closes the connection.
  void ServeConnection(SocketStream& stream);

  // The stream of the request the calling thread is serving.
  static SocketStream* CurrentStream();
};

}  // namespace sim
