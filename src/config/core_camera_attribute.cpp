// Colour settings of a camera and the key-frame request of the connection's
// stream.
#include "api/api_call.h"
#include "api/log_text.h"
#include "config/camera_attribute_parser.h"
#include "core/kestrion_core.h"
#include "platform/debug_output.h"

namespace {

// The key the recorder files the camera under; empty (with a line) for a
// camera the profile list does not name.
std::string ColourKey(const CKestrionCore& core, int32_t camera, const char* operation) {
  // A negative camera is refused before the cast, which would turn it into a very large index.
  // GetChannelKey itself returns an empty key for a camera beyond the profile list, so both cases
  // end in the same log line.
  const std::string key =
      camera >= 0 ? core.GetChannelKey(static_cast<uint32_t>(camera)) : std::string();
  if (key.empty()) {
    platform::DebugPrintW(">>NorIPCamKestrion<< %s no channel key cam(%d)\n", operation, camera);
  }
  return key;
}

}  // namespace

bool CKestrionCore::GetCameraAttribute(int32_t camera, ColorAttribute* attribute, uint32_t* mask,
                                       bool raw) {
  if (attribute == nullptr || mask == nullptr) return false;
  const std::string key = ColourKey(*this, camera, "GetCameraAttribute");
  if (key.empty()) return false;
  const ApiAnswer answer =
      StandardApiCall(HttpClient(), "GetCameraAttribute", HttpTimeout(), m_csrfToken, m_cookie,
                      L"/API/ChannelConfig/Color/Get", std::string());
  if (!answer.ok) return false;
  const int32_t ret = GetCameraAttributeResponse(answer.body, key, raw, *attribute, *mask);
  if (ret == 0) {
    platform::DebugPrintW(
        ">>NorIPCamKestrion<< GetCameraAttribute parse failed m_nIndex(%d), responseCode(%d) "
        "response(%s)\n",
        m_nIndex, static_cast<int>(answer.status), LogText(answer.body).c_str());
  }
  return ret == 1;
}

bool CKestrionCore::SetCameraAttribute(int32_t camera, ColorAttribute attribute, bool raw) {
  const std::string key = ColourKey(*this, camera, "SetCameraAttribute");
  if (key.empty()) return false;
  return StandardApiCall(HttpClient(), "SetCameraAttribute", HttpTimeout(), m_csrfToken, m_cookie,
                         L"/API/ChannelConfig/Color/Set",
                         BuildCameraAttributeBody(attribute, key, raw))
      .ok;
}

bool CKestrionCore::RegetKeyFrame() {
  if (HttpClient() == nullptr) {
    platform::DebugOutputW(">>VARUvuzEzu<< http NULL error (RegetKeyFrame)\n");
    return false;
  }
  const ApiAnswer answer =
      SendApiRequest(HttpClient(), HttpTimeout(), m_csrfToken, m_cookie, L"/API/ForceIFrame/Set",
                     BuildKeyFrameBody(m_szProfileToken));
  if (!answer.ok) {
    platform::DebugPrintA(">>VARUvuzEzu<< http request excep error (RegetKeyFrame) camtoken(%s)\n",
                          m_szProfileToken);
    return false;
  }
  return true;
}
