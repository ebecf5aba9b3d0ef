// HTTP client of the recorder API: one persistent session, one connection
// per request, and a response buffer that stays valid until the next
// request on the same client.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/http.h"
#include "platform/mutex.h"

class CKSHttpClient {
 public:
  static constexpr uint32_t kBufferSize = 0x80000;
  // The buffer holds kBufferSize bytes as far as callers see, but is only
  // allocated as far as answers have needed: a thousand connections in a
  // 32-bit host cannot spend half a MiB of address space on each client.
  static constexpr size_t kFirstAllocation = 0x1000;
  static constexpr uint32_t kDefaultTimeoutMs = 45000;
  static constexpr uint32_t kRequestLockWaitMs = 2000;

  explicit CKSHttpClient(int32_t index);
  ~CKSHttpClient();
  CKSHttpClient(const CKSHttpClient&) = delete;
  CKSHttpClient& operator=(const CKSHttpClient&) = delete;

  bool Init(const std::wstring& host, uint16_t port, const std::wstring& userName,
            const std::wstring& password);
  void SetToken(const std::wstring& csrfToken, const std::wstring& cookie);
  void SetTimeout(uint32_t ms) { timeoutMs_ = ms; }
  uint32_t Timeout() const { return timeoutMs_; }

  // accessType 0: preconfigured proxy settings; 1: direct.
  bool CreateRequest(const std::wstring& path, int32_t withHeaders, const std::string& body,
                     const std::wstring& sessionName, uint32_t accessType);
  bool CloseRequest();
  bool AbortRequest();
  // Ends the connection of a request in flight (used when a session is
  // dropped); waits at most kRequestLockWaitMs for the request lock.
  bool CloseConnection();
  // Aborts the request in flight and fails every later one at once: used
  // when the owner is being released, so its threads end within bounds.
  void Shutdown();
  // Takes requests again after Shutdown (the release's own logout).
  void Resume() { shutdown_ = false; }
  // Resume, with each later request bounded as a whole by deadlineMs
  // instead of the bound its time-out gives: the logout at release, so that
  // no recorder can hold the host's disconnect.
  void ResumeWithDeadline(uint32_t deadlineMs) {
    deadlineMs_ = deadlineMs;
    shutdown_ = false;
  }
  void Release();

  uint32_t StatusCode() const { return statusCode_; }
  // Body of the last answer, NUL-terminated inside the buffer; zeros follow
  // up to the end of what the buffer has grown to.
  const char* ResponseBuffer() const { return responseBuffer_.get(); }
  std::string_view ResponseBody() const;
  uint32_t BufferSize() const { return bufferSize_; }
  int32_t Index() const { return index_; }
  // Held by callers across a request and the reading of its answer, since
  // threads may share one client.
  std::recursive_mutex& CallLock() { return callLock_; }

 private:
  struct FreeDeleter {
    void operator()(char* p) const;
  };

  std::wstring HeaderText() const;
  // Reads the answer's body into the buffer, growing it up to bufferSize_.
  size_t ReadIntoBuffer(platform::HttpRequest& request);
  bool GrowBuffer();
  void DropRequestLocked();

  int32_t index_;
  std::unique_ptr<char, FreeDeleter> responseBuffer_;
  uint32_t bufferSize_ = 0;
  size_t allocated_ = 0;  // bytes of responseBuffer_ that exist, all zero past dirtyBytes_
  // Bytes of the buffer that may be non-zero; only they are cleared before a
  // read, so a request touches no more memory than its answers use.
  size_t dirtyBytes_ = 0;
  size_t bodyLength_ = 0;
  std::atomic<uint32_t> statusCode_{0};
  std::atomic<uint32_t> timeoutMs_{kDefaultTimeoutMs};
  std::atomic<uint32_t> deadlineMs_{0};  // 0: the HTTP layer's bound for the time-out

  platform::RecursiveTimedMutex sessionLock_;
  std::unique_ptr<platform::HttpSession> session_;
  platform::RecursiveTimedMutex requestLock_;
  std::atomic<int32_t> requestOpen_{0};
  std::atomic<bool> shutdown_{false};
  std::unique_ptr<platform::HttpRequest> request_;
  platform::RecursiveTimedMutex sendLock_;

  std::wstring host_;
  uint16_t port_ = 80;
  std::wstring userName_;
  std::wstring password_;
  std::wstring csrfToken_;
  std::wstring cookie_;
  mutable std::mutex textLock_;
  std::recursive_mutex callLock_;  // guards the strings above against a concurrent Init/SetToken
};
