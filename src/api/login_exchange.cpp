#include "api/login_exchange.h"

#include <algorithm>

#include "platform/secret.h"

KSLoginTarget::~KSLoginTarget() {
  platform::Wipe(user);
  platform::Wipe(password);
}

const char kLoginRequestBody[] = "{\"data\":{\"oem_type\": 313}}";

namespace {

constexpr size_t kFailedBodyMax = 4095;

using Guard = std::lock_guard<platform::RecursiveTimedMutex>;

}  // namespace

KSLoginReply SendLoginRequest(const KSLoginHandles& handles, const KSLoginTarget& target,
                              bool& inResend) {
  KSLoginReply reply;
  const std::string body = kLoginRequestBody;
  // Declared ahead of the locked block so that the connection outlives it and still exists while
  // the request is sent and read.
  std::unique_ptr<platform::HttpConnection> connection;
  platform::HttpRequest* request = nullptr;
  {
    Guard sessionGuard(handles.sessionLock);
    if (!handles.session) {
      handles.session =
          platform::HttpSession::Open(L"Aurelcast_1", platform::HttpAccess::kPreconfig);
    }
    handles.session->SetTimeouts(target.timeoutMs);
    connection = handles.session->Connect(target.host, target.port, target.user, target.password);
    connection->SetTimeouts(target.timeoutMs);
    std::unique_ptr<platform::HttpRequest> opened = connection->OpenPostRequest(L"/API/Web/Login");
    opened->SetTimeouts(target.timeoutMs);
    std::lock_guard<std::mutex> requestGuard(handles.requestGuard);
    if (handles.released != nullptr && handles.released->load() != 0) {
      reply.cancelled = true;
      return reply;
    }
    handles.request = std::move(opened);
    request = handles.request.get();
  }
  {
    Guard sendGuard(handles.sendLock);
    if (request != nullptr) {
      reply.sent = platform::SendAnsweringChallenge(*request, body, &inResend);
      reply.resend = inResend;
      // A throw from the send skips this line, so the flag then still holds what the send left in
      // it.
      inResend = false;
      handles.requestOpen = reply.sent ? 1 : 0;
      if (reply.sent) {
        reply.status = request->StatusCode();
        if (reply.status >= 300) {
          std::string buffer(kFailedBodyMax + 1, '\0');
          const size_t read = request->ReadBody(buffer.data(), kFailedBodyMax);
          reply.failedBody.assign(buffer.data(), std::min(read, kFailedBodyMax));
        } else {
          reply.headers = request->RawHeaders();
        }
        request->Close();
        handles.requestOpen = 0;
      }
    }
    // The request is dropped whether or not the send succeeded, and the pointer is cleared before
    // the notification, so a woken abort finds no request.
    std::lock_guard<std::mutex> requestGuard(handles.requestGuard);
    handles.request.reset();
    if (handles.requestEnded != nullptr) handles.requestEnded->notify_all();
  }
  return reply;
}

void AbandonLogin(const KSLoginHandles& handles) {
  handles.requestOpen = 0;
  {
    std::lock_guard<std::mutex> requestGuard(handles.requestGuard);
    if (handles.request) handles.request->Close();
    handles.request.reset();
    if (handles.requestEnded != nullptr) handles.requestEnded->notify_all();
  }
  // Taken only after the request guard is released: SendLoginRequest locks the session first and
  // the request guard inside it, so nesting them the other way round here could deadlock.
  Guard sessionGuard(handles.sessionLock);
  handles.session.reset();
}
