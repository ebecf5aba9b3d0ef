#include "ptz/ks_ptz.h"

CKSPTZ::~CKSPTZ() {
  Stop(0);
}

void CKSPTZ::Init(const std::wstring& host, const std::wstring& userName,
                  const std::wstring& password, uint16_t port, uint32_t ptzParameter) {
  std::lock_guard<std::mutex> guard(lock_);
  host_ = host;
  userName_ = userName;
  password_ = password;
  port_ = port;
  ptzParameter_ = ptzParameter;
  initialised_ = true;
}

void CKSPTZ::SetSession(const std::wstring& csrfToken, const std::wstring& cookie) {
  std::lock_guard<std::mutex> guard(lock_);
  csrfToken_ = csrfToken;
  cookie_ = cookie;
}

void CKSPTZ::Stop(uint32_t /*timeoutMs*/) {
  std::lock_guard<std::mutex> guard(lock_);
  initialised_ = false;
}

bool CKSPTZ::Initialised() const {
  std::lock_guard<std::mutex> guard(lock_);
  return initialised_;
}
