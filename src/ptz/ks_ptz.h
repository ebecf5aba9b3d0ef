// PTZ controller of one connection.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

class CKSPTZ {
 public:
  CKSPTZ() = default;
  ~CKSPTZ();
  CKSPTZ(const CKSPTZ&) = delete;
  CKSPTZ& operator=(const CKSPTZ&) = delete;

  void Init(const std::wstring& host, const std::wstring& userName, const std::wstring& password,
            uint16_t port, uint32_t ptzParameter);
  // Hands over the session strings of a completed login.
  void SetSession(const std::wstring& csrfToken, const std::wstring& cookie);
  // Clears the initialised flag and ends the command worker within timeoutMs.
  void Stop(uint32_t timeoutMs);
  bool Initialised() const;

 private:
  mutable std::mutex lock_;
  bool initialised_ = false;
  std::wstring host_;
  std::wstring userName_;
  std::wstring password_;
  uint16_t port_ = 0;
  uint32_t ptzParameter_ = 0;
  std::wstring csrfToken_;
  std::wstring cookie_;
};
