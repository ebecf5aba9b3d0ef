// One POST on libcurl's multi interface, so that Close from another thread
// can wake a transfer that waits for its answer.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/http.h"
#include "platform/posix/curl_support.h"

namespace platform::posix {

class CurlRequest final : public HttpRequest {
 public:
  explicit CurlRequest(RequestTarget target);
  ~CurlRequest() override;
  CurlRequest(const CurlRequest&) = delete;
  CurlRequest& operator=(const CurlRequest&) = delete;

  void SetTimeouts(uint32_t ms) override { target_.timeoutMs = ms; }
  void SetDeadline(uint32_t ms) override { deadlineMs_ = ms; }
  void AddHeadersIfNew(const std::wstring& headers) override;
  bool Send(const std::string& body) override;
  uint32_t StatusCode() override;
  std::wstring RawHeaders() override;
  size_t ReadBody(char* buffer, size_t max) override;
  void Close() override;

 private:
  class Activity;

  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static int OnProgress(void* self, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal,
                        curl_off_t upNow);
  static int OnPrerequest(void* self, char* remoteIp, char* localIp, int remotePort, int localPort);

  void Prepare(const std::string& body);
  void ResetAnswer();
  bool HasHeader(const std::string& name) const;
  // Runs the transfer until done() holds or the transfer has ended.
  template <typename Done>
  void Drive(Done done);
  void CollectResult();
  void StopTransfer();
  void CheckAnswered();
  void ReleaseHandlesLocked();
  // Whether curl's answer to the challenge in headerLines_ is the one this
  // layer would give.
  bool MayAnswerChallenge() const;

  RequestTarget target_;
  std::string url_;
  std::vector<std::pair<std::string, std::string>> headers_;  // UTF-8, in order added
  std::string body_;
  curl_slist* headerList_ = nullptr;

  // Handles live until Close (when idle) or the end of the busy call.
  std::mutex mutex_;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  bool busy_ = false;
  std::atomic<bool> closed_{false};
  bool heldCredentials_ = false;  // easy_ was given the connection's credentials

  // The whole request, from its first send, ends by deadlineEnd_.
  uint32_t deadlineMs_ = 0;  // 0: RequestDeadlineMs of the time-out
  bool started_ = false;
  std::chrono::steady_clock::time_point deadlineEnd_;

  // One answer to a challenge per send: curl's requests are counted and a
  // further one is refused before it goes out.
  int requestsSent_ = 0;
  int challenges_ = 0;         // 401 answers seen while credentials may answer
  bool answerable_ = false;    // the first challenge gets curl's answer
  bool challengeCut_ = false;  // a request after the answer was refused

  bool attached_ = false;                 // easy_ is in multi_
  bool sent_ = false;                     // the last Send got a final answer's headers
  std::vector<std::string> headerLines_;  // current header block, line ends removed
  uint32_t status_ = 0;
  bool provisional_ = false;  // a 401 that curl may answer with credentials
  bool headersFinal_ = false;
  bool bodyHeld_ = false;  // curl holds paused body bytes for the next read
  bool transferDone_ = false;
  CURLcode result_ = CURLE_OK;
  bool bodyEnded_ = false;

  // The caller's buffer while ReadBody runs; body bytes go straight there.
  char* readBuffer_ = nullptr;
  size_t readMax_ = 0;
  size_t readCount_ = 0;
  std::string spill_;  // the part of a body chunk that did not fit the last read

  std::chrono::steady_clock::time_point lastProgress_;
  curl_off_t lastDown_ = -1;
  curl_off_t lastUp_ = -1;
};

}  // namespace platform::posix
