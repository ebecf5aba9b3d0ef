#include "ks_device.h"

#include <json/json.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>

#include "platform/debug_output.h"
#include "platform/text.h"

namespace {

constexpr uint32_t kRequestTimeoutMs = 10000;
constexpr uint32_t kLogoutWaitMs = 30000;  // the request in flight is closed first
constexpr size_t kAnswerMax = 1 << 20;
constexpr char kLoginBody[] = "{\"data\":{\"oem_type\": 313}}";
constexpr wchar_t kLoginPath[] = L"/API/Web/Login";
constexpr wchar_t kLogoutPath[] = L"/API/Web/Logout";

bool ParseJson(const std::string& text, Json::Value& root) {
  Json::CharReaderBuilder builder;
  builder["stackLimit"] = 40;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    // Callers index the result by name, which jsoncpp permits only on an object or null, so valid
    // JSON such as an array is refused here.
    return reader->parse(text.data(), text.data() + text.size(), &root, &errors) && root.isObject();
  } catch (const std::exception&) {
    // jsoncpp throws when the nesting limit is exceeded.
    return false;
  }
}

std::string WriteJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// The comparison ignores case, so "Success" passes too; a missing or non-string result counts as
// failure.
bool Succeeded(const Json::Value& root) {
  constexpr std::string_view kResult = "result";
  const Json::Value* result = root.find(kResult.data(), kResult.data() + kResult.size());
  if (result == nullptr || !result->isString()) return false;
  std::string text = result->asString();
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text == "success";
}

// The value of a header line "Name: value" in raw headers, up to stop.
std::wstring HeaderValue(const std::wstring& headers, const std::wstring& name, wchar_t stop) {
  // Searching from the preceding line break matches the name only at the start of a line, not
  // inside another header's value. The name is compared case-sensitively.
  const size_t at = headers.find(L"\r\n" + name + L":");
  if (at == std::wstring::npos) return {};
  size_t begin = at + 2 + name.size() + 1;
  while (begin < headers.size() && headers[begin] == L' ') ++begin;
  size_t end = headers.find(L"\r\n", begin);
  const size_t cut = headers.find(stop, begin);
  // A stop character counts only within this line. With stop ';' the line "Set-Cookie: id=7;
  // path=/" yields "id=7"; a stop of '\r' keeps the whole value.
  if (cut != std::wstring::npos && cut < end) end = cut;
  return headers.substr(begin, end == std::wstring::npos ? std::wstring::npos : end - begin);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "CH3" -> "/ch03/0", "IP_CH2" -> "/ip02/0": the recorder's path form.
std::string StreamPath(const std::string& key) {
  const bool ip = key.rfind("IP_CH", 0) == 0;
  // Skips the prefix, five characters for "IP_CH" or two for "CH". The number is padded to at
  // least two digits, so 3 becomes "03" and 12 stays "12".
  const std::string digits = key.substr(ip ? 5 : 2);
  const int number = std::atoi(digits.c_str());
  char path[32];
  std::snprintf(path, sizeof(path), "/%s%02d/0", ip ? "ip" : "ch", number);
  return path;
}

}  // namespace

// The login thread works on this object, so it is told to stop and waited for here. The wait is
// bounded, which is why ks_destroy_device checks Idle before it deletes.
KSDevice::~KSDevice() {
  Logout();
}

// Logout puts a thread that outlasted its wait back into thread_, so this stays false until that
// thread ends.
bool KSDevice::Idle() {
  std::lock_guard<std::mutex> guard(lock_);
  return !thread_ || !thread_->Running();
}

int32_t KSDevice::Type() const {
  return 1;  // a recorder
}

// A return of 0 means only that the thread started; the login's outcome arrives through the
// callback, whose first message may come before this returns.
int32_t KSDevice::Login(const KSLoginParam& block) {
  // Report calls the callback without a null check, so a block without one is refused.
  if (block.json == nullptr || block.connection == nullptr) return -1;
  Json::Value root;
  if (!ParseJson(block.json, root)) return -1;
  Account account;
  account.host = root.get("ip or id", "").asString();
  const Json::Value& port = root["port"];
  // Only a JSON integer from 1 to 65535 is taken. A port of 0, 70000 or the string "8080" falls
  // back to 80.
  account.port = port.isInt() && port.asInt() > 0 && port.asInt() < 65536
                     ? static_cast<uint16_t>(port.asInt())
                     : 80;
  account.user = root.get("user", "").asString();
  account.password = root.get("password", "").asString();
  account.callback = block.connection;
  account.userValue = block.user;
  if (account.host.empty()) return -1;

  std::lock_guard<std::mutex> guard(lock_);
  if (thread_ && thread_->Running()) return -1;
  // Clears the flag an earlier Logout left set; otherwise ApiCall and Report would give up at
  // once.
  stopping_ = false;
  loggedIn_ = false;
  account_ = account;
  thread_ = std::make_unique<platform::Thread>();
  // The thread gets its own copy of the account, so it can read it without holding lock_.
  if (!thread_->Start([this, account] {
        platform::NameCurrentThread("sdk-login");
        return RunLogin(account);
      })) {
    return -1;
  }
  return 0;
}

// Called without lock_ held, so the callback may call back into the device. The text pointer is
// valid only during the call.
void KSDevice::Report(const Account& account, const std::string& message) {
  if (stopping_) return;
  account.callback(message.c_str(), account.userValue);
}

bool KSDevice::ApiCall(const Account& account, const std::wstring& path, const std::string& body,
                       std::string& answer, std::wstring* headers, bool whileStopping) {
  std::unique_ptr<platform::HttpConnection> connection;
  std::unique_ptr<platform::HttpRequest> request;
  std::wstring token;
  std::wstring cookie;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping_ && !whileStopping) return false;
    if (!session_) {
      session_ = platform::HttpSession::Open(L"KSSDK", platform::HttpAccess::kPreconfig);
      session_->SetTimeouts(kRequestTimeoutMs);
    }
    connection = session_->Connect(platform::Utf8ToWide(account.host), account.port,
                                   platform::Utf8ToWide(account.user),
                                   platform::Utf8ToWide(account.password));
    request = connection->OpenPostRequest(path);
    inFlight_ = request.get();
    inFlightIsLogin_ = path == kLoginPath;
    token = token_;
    cookie = cookie_;
  }
  struct Forget {
    KSDevice& device;
    ~Forget() {
      std::lock_guard<std::mutex> guard(device.lock_);
      device.inFlight_ = nullptr;
      device.inFlightIsLogin_ = false;
    }
  } forget{*this};
  std::wstring extra = L"Content-Type: application/json\r\n";
  if (!token.empty()) extra += L"X-csrftoken: " + token + L"\r\nCookie: " + cookie + L"\r\n";
  request->AddHeadersIfNew(extra);
  if (!platform::SendAnsweringChallenge(*request, body) || request->StatusCode() != 200) {
    return false;
  }
  if (headers != nullptr) *headers = request->RawHeaders();
  std::string buffer(kAnswerMax, '\0');
  answer.assign(buffer.data(), request->ReadBody(buffer.data(), kAnswerMax));
  return true;
}

uint32_t KSDevice::RunLogin(Account account) {
  Report(account, R"({"status":"connecting"})");
  std::string failure = "login failed";
  try {
    std::string answer;
    std::wstring headers;
    Json::Value root;
    if (ApiCall(account, kLoginPath, kLoginBody, answer, &headers) && ParseJson(answer, root) &&
        Succeeded(root)) {
      const std::wstring token = HeaderValue(headers, L"X-csrftoken", L'\r');
      const std::wstring cookie = HeaderValue(headers, L"Set-Cookie", L';');
      {
        std::lock_guard<std::mutex> guard(lock_);
        token_ = token;
        cookie_ = cookie;
      }
      std::vector<KSChannelAbility> channels;
      Json::Value info;
      if (ApiCall(account, L"/API/Login/ChannelInfo/Get", "{}", answer, nullptr) &&
          ParseJson(answer, info) && Succeeded(info)) {
        const Json::Value& items = info["data"]["channel_param"]["items"];
        if (items.isArray()) {
          for (const Json::Value& item : items) {
            KSChannelAbility channel;
            if (item.isObject() && item["channel"].isString()) {
              channel.key = item["channel"].asString();
            }
            const Json::Value& ability = item.isObject() ? item["ability"] : Json::Value();
            if (ability.isArray()) {
              for (const Json::Value& word : ability) {
                if (!word.isString()) continue;
                const std::string lower = Lower(word.asString());
                channel.talkFull = channel.talkFull || lower == "talkfull";
                channel.talkHalf = channel.talkHalf || lower == "talkhalf";
              }
            }
            channels.push_back(channel);
          }
        }
      }
      uint16_t rtspPort = 554;
      Json::Value network;
      if (ApiCall(account, L"/API/SystemInfo/Network/Get", "{}", answer, nullptr) &&
          ParseJson(answer, network) && Succeeded(network)) {
        const Json::Value& rtsp = network["data"]["port"]["rtsp"];
        if (rtsp.isString()) {
          const int port = std::atoi(rtsp.asCString());
          if (port > 0 && port < 65536) rtspPort = static_cast<uint16_t>(port);
        }
      }
      {
        std::lock_guard<std::mutex> guard(lock_);
        channels_ = channels;
        rtspPort_ = rtspPort;
        loggedIn_ = !stopping_;
      }
      Json::Value message(Json::objectValue);
      message["status"] = "success";
      Json::Value& details = message["info"];
      details["ip"] = account.host;
      details["port"] = account.port;
      details["is_https"] = 0;
      details["cookie"] = platform::WideToUtf8(cookie);
      details["token"] = platform::WideToUtf8(token);
      Report(account, WriteJson(message));
      return 0;
    }
  } catch (const platform::HttpError& error) {
    failure = "http error " + std::to_string(error.code());
  } catch (...) {
  }
  Json::Value message(Json::objectValue);
  message["status"] = "failed";
  message["error"] = failure;
  Report(account, WriteJson(message));
  return 1;
}

int32_t KSDevice::Logout() {
  std::unique_ptr<platform::Thread> thread;
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
    // A login the recorder may be answering is not cut: the session it
    // brings is logged out below. The queries after it are.
    if (inFlight_ != nullptr && !inFlightIsLogin_) inFlight_->Close();
    thread = std::move(thread_);
  }
  // A logout from the login thread's own callback cannot wait for itself.
  if (thread && thread->Id() != platform::CurrentThreadId()) thread->Join(kLogoutWaitMs);
  Account account;
  std::wstring token;
  {
    std::lock_guard<std::mutex> guard(lock_);
    loggedIn_ = false;
    if (thread && thread->Running()) {
      // Still inside a request or a callback past the bound: what it uses
      // stays, and the device's destruction logs out what it brought.
      thread_ = std::move(thread);
      return -1;
    }
    account = account_;
    token = token_;
  }
  if (!token.empty()) {
    // Every session the recorder granted ends here, or a few talk cycles
    // use up the recorder's sessions.
    std::string answer;
    try {
      ApiCall(account, kLogoutPath, std::string(), answer, nullptr, true);
    } catch (...) {
      // The recorder is gone: its session lapses there.
    }
  }
  std::lock_guard<std::mutex> guard(lock_);
  token_.clear();
  cookie_.clear();
  channels_.clear();
  session_.reset();
  return 0;
}

// The index is zero-based in the recorder's order. The entry is copied out under lock_, so the
// caller does not depend on channels_ afterwards.
bool KSDevice::FindChannel(uint32_t channel, KSChannelAbility& out) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!loggedIn_ || channel >= channels_.size()) return false;
  out = channels_[channel];
  return true;
}

bool KSDevice::HasAbility(const std::string& json) {
  Json::Value root;
  // isUInt also rejects negative numbers, so the later asUInt cannot throw.
  if (!ParseJson(json, root) || !root["channel"].isUInt() || !root["term"].isString()) return false;
  const std::string term = root["term"].asString();
  KSChannelAbility channel;
  if (!FindChannel(root["channel"].asUInt(), channel)) return false;
  // A channel with only talkHalf answers true for half duplex and for the device term, false for
  // full duplex. Unknown terms give false.
  if (term == "talk to channel half duplex") return channel.talkHalf;
  if (term == "talk to channel full duplex") return channel.talkFull;
  if (term == "talk to device") return channel.talkFull || channel.talkHalf;
  return false;
}

// The caller owns the returned object and ends the talk by passing it to ks_stop_talk.
KSTalk* KSDevice::StartTalk(const std::string& json) {
  Json::Value root;
  if (!ParseJson(json, root) || !root["channel"].isUInt()) return nullptr;
  KSChannelAbility channel;
  if (!FindChannel(root["channel"].asUInt(), channel) || channel.key.empty()) return nullptr;
  TalkTarget target;
  {
    // The target is copied under the lock and the lock released before StartTalkSession, which can
    // block for seconds while the stream is set up.
    std::lock_guard<std::mutex> guard(lock_);
    // Key "IP_CH2" with port 554 ends the URL in ":554/ip02/0". The credentials travel separately,
    // so the URL can be written to the debug output below.
    target.url =
        "rtsp://" + account_.host + ":" + std::to_string(rtspPort_) + StreamPath(channel.key);
    target.user = account_.user;
    target.password = account_.password;
  }
  target.halfDuplex = root["talk mode"].isString() && root["talk mode"].asString() == "half duplex";
  const char* source = std::getenv("AURELCAST_SDK_TALK_SOURCE");
  // Only the exact value "tone" selects the test tone; an unset variable or other text keeps the
  // microphone.
  target.testTone = source != nullptr && std::strcmp(source, "tone") == 0;
  std::string reason;
  std::unique_ptr<TalkSession> session = StartTalkSession(target, reason);
  if (!session) {
    platform::DebugOutputA(
        platform::Format("KSSDK talk to %s not started: %s\n", target.url.c_str(), reason.c_str()));
    return nullptr;
  }
  platform::DebugOutputA(platform::Format("KSSDK talk to %s started (%s)\n", target.url.c_str(),
                                          target.testTone ? "test tone" : "microphone"));
  return new KSTalk{std::move(session)};
}
