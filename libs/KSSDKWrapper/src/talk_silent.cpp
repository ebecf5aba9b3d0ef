// Builds without GStreamer log in but carry no audio.
#include "talk_session.h"

std::unique_ptr<TalkSession> StartTalkSession(const TalkTarget&, std::string& reason) {
  reason = "this build carries no audio";
  return nullptr;
}
