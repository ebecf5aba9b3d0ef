// One talk session: audio to a recorder channel over its RTSP back channel.
#pragma once

#include <memory>
#include <string>

struct TalkTarget {
  std::string url;  // rtsp://host:port/path, without credentials
  std::string user;
  std::string password;
  bool halfDuplex = false;
  bool testTone = false;  // a tone instead of the default microphone
};

class TalkSession {
 public:
  virtual ~TalkSession() = default;
  // Ends the session; the destructor calls it too.
  virtual void Stop() = 0;
};

// Starts the session; null when it could not start. reason tells why.
std::unique_ptr<TalkSession> StartTalkSession(const TalkTarget& target, std::string& reason);
