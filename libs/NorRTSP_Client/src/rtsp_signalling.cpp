#include "rtsp_signalling.h"

#include <gst/sdp/sdp.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace norrtsp {
namespace {

constexpr char kUserAgent[] = "NorRTSP_Client";

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return s;
}

unsigned ResponseCode(GstRTSPMessage* response) {
  GstRTSPStatusCode code = GST_RTSP_STS_INVALID;
  if (gst_rtsp_message_parse_response(response, &code, nullptr, nullptr) != GST_RTSP_OK) return 0;
  return static_cast<unsigned>(code);
}

const char* Header(GstRTSPMessage* message, GstRTSPHeaderField field) {
  gchar* value = nullptr;
  if (gst_rtsp_message_get_header(message, field, &value, 0) != GST_RTSP_OK) return nullptr;
  return value;
}

// An RTP and RTCP socket pair on consecutive ports, the first even.
bool OpenUdpPair(int& rtp, int& rtcp, uint16_t& port) {
  for (int tries = 0; tries < 32; ++tries) {
    rtp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (rtp < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof addr;
    if (bind(rtp, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(rtp, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      close(rtp);
      rtp = -1;
      return false;
    }
    port = ntohs(addr.sin_port);
    if (port % 2 == 0 && port < 65535) {
      rtcp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      addr.sin_port = htons(static_cast<uint16_t>(port + 1));
      if (rtcp >= 0 && bind(rtcp, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const int size = 1 << 20;
        setsockopt(rtp, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        return true;
      }
      if (rtcp >= 0) close(rtcp);
      rtcp = -1;
    }
    close(rtp);
    rtp = -1;
  }
  return false;
}

RtspSignalling::Outcome OutcomeOf(unsigned code) {
  if (code == 401 || code == 403) return RtspSignalling::Outcome::kRefused;
  if (code == 404) return RtspSignalling::Outcome::kNotFound;
  return RtspSignalling::Outcome::kFailed;
}

}  // namespace

std::string FmtpValue(const std::string& fmtp, const char* name) {
  const size_t nameLength = std::strlen(name);
  size_t at = 0;
  while (at < fmtp.size()) {
    while (at < fmtp.size() && (fmtp[at] == ' ' || fmtp[at] == ';')) ++at;
    const size_t end = std::min(fmtp.find(';', at), fmtp.size());
    const size_t eq = fmtp.find('=', at);
    if (eq != std::string::npos && eq < end && eq - at == nameLength &&
        strncasecmp(fmtp.c_str() + at, name, nameLength) == 0) {
      return fmtp.substr(eq + 1, end - eq - 1);
    }
    at = end;
  }
  return std::string();
}

RtspSignalling::RtspSignalling(std::string url, std::string user, std::string password, bool tcp,
                               unsigned timeoutMs)
    : url_(std::move(url)),
      user_(std::move(user)),
      password_(std::move(password)),
      tcp_(tcp),
      timeoutMs_(timeoutMs) {}

RtspSignalling::~RtspSignalling() {
  for (MediaPlan* plan : {&video, &audio}) {
    if (plan->rtpSocket >= 0) close(plan->rtpSocket);
    if (plan->rtcpSocket >= 0) close(plan->rtcpSocket);
  }
  if (connection_ != nullptr) gst_rtsp_connection_free(connection_);
  if (parsed_ != nullptr) gst_rtsp_url_free(parsed_);
}

void RtspSignalling::Cancel() {
  cancelled_ = true;
  std::lock_guard<std::mutex> lock(mutex_);
  if (connection_ != nullptr) gst_rtsp_connection_flush(connection_, TRUE);
}

int RtspSignalling::controlSocket() const {
  GSocket* socket =
      connection_ != nullptr ? gst_rtsp_connection_get_read_socket(connection_) : nullptr;
  return socket != nullptr ? g_socket_get_fd(socket) : -1;
}

RtspSignalling::Outcome RtspSignalling::Run() {
  if (gst_rtsp_url_parse(url_.c_str(), &parsed_) != GST_RTSP_OK || parsed_ == nullptr) {
    return Outcome::kFailed;
  }
  if (user_.empty() && parsed_->user != nullptr) {
    user_ = parsed_->user;
    password_ = parsed_->passwd != nullptr ? parsed_->passwd : "";
  }
  gchar* uri = gst_rtsp_url_get_request_uri(parsed_);
  requestUri_ = uri != nullptr ? uri : url_;
  g_free(uri);
  GstRTSPConnection* connection = nullptr;
  if (gst_rtsp_connection_create(parsed_, &connection) != GST_RTSP_OK) return Outcome::kFailed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connection_ = connection;
    if (cancelled_) return Outcome::kCancelled;
  }
  gst_rtsp_connection_set_remember_session_id(connection_, FALSE);
  const gint64 timeoutUs = gint64{timeoutMs_} * 1000;
  if (gst_rtsp_connection_connect_usec(connection_, timeoutUs) != GST_RTSP_OK) {
    return cancelled_ ? Outcome::kCancelled : Outcome::kFailed;
  }

  GstRTSPMessage response;
  std::memset(&response, 0, sizeof response);
  auto fail = [&](Outcome outcome) {
    gst_rtsp_message_unset(&response);
    return cancelled_ ? Outcome::kCancelled : outcome;
  };
  if (Exchange(GST_RTSP_OPTIONS, requestUri_, &response) != GST_RTSP_OK) {
    return fail(Outcome::kFailed);
  }
  if (ResponseCode(&response) == 200) {
    const char* methods = Header(&response, GST_RTSP_HDR_PUBLIC);
    getParameter_ = methods != nullptr && strcasestr(methods, "GET_PARAMETER") != nullptr;
  }
  gst_rtsp_message_unset(&response);

  if (Exchange(GST_RTSP_DESCRIBE, requestUri_, &response) != GST_RTSP_OK) {
    return fail(Outcome::kFailed);
  }
  unsigned code = ResponseCode(&response);
  if (code != 200) return fail(OutcomeOf(code));
  if (!ParseDescription(&response)) return fail(Outcome::kFailed);
  gst_rtsp_message_unset(&response);

  int index = 0;
  for (MediaPlan* plan : {&video, &audio}) {
    if (!plan->present) continue;
    const Outcome outcome = Setup(*plan, index++);
    if (outcome != Outcome::kPlaying) return cancelled_ ? Outcome::kCancelled : outcome;
  }
  if (Exchange(GST_RTSP_PLAY, aggregate_, &response, nullptr, true) != GST_RTSP_OK) {
    return fail(Outcome::kFailed);
  }
  code = ResponseCode(&response);
  gst_rtsp_message_unset(&response);
  if (code != 200) return cancelled_ ? Outcome::kCancelled : OutcomeOf(code);
  return cancelled_ ? Outcome::kCancelled : Outcome::kPlaying;
}

GstRTSPResult RtspSignalling::Exchange(GstRTSPMethod method, const std::string& uri,
                                       GstRTSPMessage* response, const char* transport,
                                       bool withRange) {
  const gint64 timeoutUs = gint64{timeoutMs_} * 1000;
  for (int attempt = 0; attempt < 2; ++attempt) {
    GstRTSPMessage request;
    std::memset(&request, 0, sizeof request);
    GstRTSPResult res = gst_rtsp_message_init_request(&request, method, uri.c_str());
    if (res != GST_RTSP_OK) return res;
    gst_rtsp_message_add_header(&request, GST_RTSP_HDR_CSEQ, std::to_string(++cseq_).c_str());
    gst_rtsp_message_add_header(&request, GST_RTSP_HDR_USER_AGENT, kUserAgent);
    if (!session_.empty()) {
      gst_rtsp_message_add_header(&request, GST_RTSP_HDR_SESSION, session_.c_str());
    }
    if (method == GST_RTSP_DESCRIBE) {
      gst_rtsp_message_add_header(&request, GST_RTSP_HDR_ACCEPT, "application/sdp");
    }
    if (transport != nullptr) {
      gst_rtsp_message_add_header(&request, GST_RTSP_HDR_TRANSPORT, transport);
    }
    if (withRange) gst_rtsp_message_add_header(&request, GST_RTSP_HDR_RANGE, "npt=0.000-");
    res = gst_rtsp_connection_send_usec(connection_, &request, timeoutUs);
    gst_rtsp_message_unset(&request);
    if (res != GST_RTSP_OK) return res;
    // Interleaved data or a request of the server may come first.
    for (int skipped = 0;; ++skipped) {
      std::memset(response, 0, sizeof *response);
      res = gst_rtsp_connection_receive_usec(connection_, response, timeoutUs);
      if (res != GST_RTSP_OK) return res;
      if (gst_rtsp_message_get_type(response) == GST_RTSP_MESSAGE_RESPONSE) break;
      gst_rtsp_message_unset(response);
      if (skipped > 1000) return GST_RTSP_ERROR;
    }
    if (ResponseCode(response) == 401 && attempt == 0 && !authSet_ && !user_.empty() &&
        Authenticate(response)) {
      gst_rtsp_message_unset(response);
      continue;
    }
    return GST_RTSP_OK;
  }
  return GST_RTSP_OK;
}

bool RtspSignalling::Authenticate(GstRTSPMessage* challenge) {
  GstRTSPAuthCredential** credentials =
      gst_rtsp_message_parse_auth_credentials(challenge, GST_RTSP_HDR_WWW_AUTHENTICATE);
  if (credentials == nullptr) return false;
  GstRTSPAuthCredential* chosen = nullptr;
  for (GstRTSPAuthCredential** c = credentials; *c != nullptr; ++c) {
    if ((*c)->scheme == GST_RTSP_AUTH_DIGEST) {
      chosen = *c;
      break;
    }
    if ((*c)->scheme == GST_RTSP_AUTH_BASIC && chosen == nullptr) chosen = *c;
  }
  if (chosen != nullptr) {
    gst_rtsp_connection_clear_auth_params(connection_);
    gst_rtsp_connection_set_auth(connection_, chosen->scheme, user_.c_str(), password_.c_str());
    if (chosen->scheme == GST_RTSP_AUTH_DIGEST && chosen->params != nullptr) {
      for (GstRTSPAuthParam** p = chosen->params; *p != nullptr; ++p) {
        if ((*p)->name != nullptr && (*p)->value != nullptr) {
          gst_rtsp_connection_set_auth_param(connection_, (*p)->name, (*p)->value);
        }
      }
    }
    authSet_ = true;
  }
  gst_rtsp_auth_credentials_free(credentials);
  return chosen != nullptr;
}

std::string RtspSignalling::Resolve(const std::string& control) const {
  if (control.empty() || control == "*") return base_;
  if (strncasecmp(control.c_str(), "rtsp://", 7) == 0 ||
      strncasecmp(control.c_str(), "rtsps://", 8) == 0) {
    return control;
  }
  if (!base_.empty() && base_.back() == '/') return base_ + control;
  return base_ + "/" + control;
}

bool RtspSignalling::ParseDescription(GstRTSPMessage* response) {
  guint8* body = nullptr;
  guint size = 0;
  if (gst_rtsp_message_get_body(response, &body, &size) != GST_RTSP_OK || body == nullptr ||
      size == 0) {
    return false;
  }
  const char* base = Header(response, GST_RTSP_HDR_CONTENT_BASE);
  if (base == nullptr) base = Header(response, GST_RTSP_HDR_CONTENT_LOCATION);
  base_ = base != nullptr ? base : requestUri_;

  GstSDPMessage* sdp = nullptr;
  if (gst_sdp_message_new(&sdp) != GST_SDP_OK) return false;
  if (gst_sdp_message_parse_buffer(body, size, sdp) != GST_SDP_OK) {
    gst_sdp_message_free(sdp);
    return false;
  }
  const char* aggregate = gst_sdp_message_get_attribute_val(sdp, "control");
  aggregate_ = aggregate != nullptr ? Resolve(aggregate) : base_;

  for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
    const GstSDPMedia* media = gst_sdp_message_get_media(sdp, i);
    const char* kind = gst_sdp_media_get_media(media);
    if (kind == nullptr || gst_sdp_media_formats_len(media) == 0) continue;
    const bool isVideo = std::strcmp(kind, "video") == 0;
    if (!isVideo && std::strcmp(kind, "audio") != 0) continue;
    MediaPlan plan;
    plan.payloadType = static_cast<unsigned>(std::atoi(gst_sdp_media_get_format(media, 0)));
    const std::string pt = std::to_string(plan.payloadType);
    for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
      const GstSDPAttribute* attr = gst_sdp_media_get_attribute(media, a);
      if (attr->key == nullptr || attr->value == nullptr) continue;
      const std::string value = attr->value;
      const bool forPt = value.compare(0, pt.size(), pt) == 0 &&
                         (value.size() == pt.size() || value[pt.size()] == ' ');
      if (std::strcmp(attr->key, "rtpmap") == 0 && forPt) {
        // "96 H264/90000[/channels]"
        const size_t space = value.find(' ');
        const std::string map = space != std::string::npos ? value.substr(space + 1) : "";
        const size_t slash = map.find('/');
        plan.encoding = Upper(map.substr(0, slash));
        if (slash != std::string::npos) {
          plan.clockRate = static_cast<unsigned>(std::atoi(map.c_str() + slash + 1));
          const size_t second = map.find('/', slash + 1);
          if (second != std::string::npos) {
            plan.channels = static_cast<unsigned>(std::max(1, std::atoi(map.c_str() + second + 1)));
          }
        }
      } else if (std::strcmp(attr->key, "fmtp") == 0 && forPt) {
        const size_t space = value.find(' ');
        plan.fmtp = space != std::string::npos ? value.substr(space + 1) : "";
      } else if (std::strcmp(attr->key, "framerate") == 0) {
        plan.fpsMilli = static_cast<uint32_t>(std::max(0.0, std::atof(value.c_str()) * 1000.0));
      } else if (std::strcmp(attr->key, "control") == 0) {
        plan.control = Resolve(value);
      }
    }
    if (plan.encoding.empty()) {
      // Static payload types of G.711.
      if (plan.payloadType == 0) plan.encoding = "PCMU";
      if (plan.payloadType == 8) plan.encoding = "PCMA";
      plan.clockRate = 8000;
    }
    if (plan.control.empty()) plan.control = Resolve("");
    plan.present = true;
    if (isVideo && !video.present && (plan.encoding == "H264" || plan.encoding == "H265")) {
      video = std::move(plan);
    } else if (!isVideo && !audio.present &&
               (plan.encoding == "PCMU" || plan.encoding == "PCMA" ||
                plan.encoding == "MPEG4-GENERIC")) {
      audio = std::move(plan);
    }
  }
  gst_sdp_message_free(sdp);
  return video.present || audio.present;
}

RtspSignalling::Outcome RtspSignalling::Setup(MediaPlan& plan, int index) {
  char transport[128];
  if (tcp_) {
    std::snprintf(transport, sizeof transport, "RTP/AVP/TCP;unicast;interleaved=%d-%d", 2 * index,
                  2 * index + 1);
  } else {
    uint16_t port = 0;
    if (!OpenUdpPair(plan.rtpSocket, plan.rtcpSocket, port)) return Outcome::kFailed;
    std::snprintf(transport, sizeof transport, "RTP/AVP;unicast;client_port=%u-%u", port,
                  port + 1u);
  }
  GstRTSPMessage response;
  std::memset(&response, 0, sizeof response);
  if (Exchange(GST_RTSP_SETUP, plan.control, &response, transport) != GST_RTSP_OK) {
    gst_rtsp_message_unset(&response);
    return Outcome::kFailed;
  }
  const unsigned code = ResponseCode(&response);
  if (code != 200) {
    gst_rtsp_message_unset(&response);
    return OutcomeOf(code);
  }
  if (session_.empty()) {
    if (const char* value = Header(&response, GST_RTSP_HDR_SESSION)) {
      const std::string s = value;
      session_ = s.substr(0, s.find(';'));
      const size_t timeout = s.find("timeout=");
      if (timeout != std::string::npos) {
        const int seconds = std::atoi(s.c_str() + timeout + 8);
        if (seconds > 0) sessionTimeout_ = static_cast<unsigned>(seconds);
      }
    }
  }
  Outcome outcome = Outcome::kPlaying;
  const char* answer = Header(&response, GST_RTSP_HDR_TRANSPORT);
  GstRTSPTransport* parsed = nullptr;
  if (answer == nullptr || gst_rtsp_transport_new(&parsed) != GST_RTSP_OK ||
      gst_rtsp_transport_parse(answer, parsed) != GST_RTSP_OK) {
    outcome = Outcome::kFailed;
  } else if (tcp_) {
    if (parsed->lower_transport != GST_RTSP_LOWER_TRANS_TCP) {
      outcome = Outcome::kFailed;
    } else {
      plan.rtpChannel = parsed->interleaved.min >= 0 ? parsed->interleaved.min : 2 * index;
      plan.rtcpChannel = parsed->interleaved.max >= 0 ? parsed->interleaved.max : 2 * index + 1;
    }
  } else if (parsed->lower_transport == GST_RTSP_LOWER_TRANS_TCP) {
    outcome = Outcome::kFailed;
  }
  if (parsed != nullptr) gst_rtsp_transport_free(parsed);
  gst_rtsp_message_unset(&response);
  return outcome;
}

bool RtspSignalling::SendOnly(GstRTSPMethod method, unsigned timeoutMs) {
  if (connection_ == nullptr) return false;
  GstRTSPMessage request;
  std::memset(&request, 0, sizeof request);
  if (gst_rtsp_message_init_request(&request, method, aggregate_.c_str()) != GST_RTSP_OK) {
    return false;
  }
  gst_rtsp_message_add_header(&request, GST_RTSP_HDR_CSEQ, std::to_string(++cseq_).c_str());
  gst_rtsp_message_add_header(&request, GST_RTSP_HDR_USER_AGENT, kUserAgent);
  if (!session_.empty())
    gst_rtsp_message_add_header(&request, GST_RTSP_HDR_SESSION, session_.c_str());
  const GstRTSPResult res =
      gst_rtsp_connection_send_usec(connection_, &request, gint64{timeoutMs} * 1000);
  gst_rtsp_message_unset(&request);
  return res == GST_RTSP_OK;
}

}  // namespace norrtsp
