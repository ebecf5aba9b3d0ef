/*
 * Drives a recorder over the loopback address as an outside client would and hands the results to
 * the tests as plain values. Login, Api and Control build an HttpCall and pass it to Send, which
 * uses a new curl handle per request, so login state travels only in the Session that the caller
 * passes on. Run and Child both start programs through Spawn: Run collects the output until it
 * ends or a deadline passes, while Child keeps the process for line reads and signals.
 * FirstRtpExtension speaks RTSP itself through RtspConnection, in the order DESCRIBE, SETUP, PLAY,
 * and then scans the incoming packets.
 */
#include "sim_test_support.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <json/reader.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

namespace simtest {
namespace {

// curl may deliver a body or a header block in several pieces, so the data is appended. Returning
// any count other than size * n would make curl abort the transfer.
size_t Collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// The result points into argv's strings, so argv must outlive it unchanged. execvp needs the
// closing null pointer to find the end of the list.
std::vector<char*> ArgvOf(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const std::string& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// Starts argv with stdout and stderr on pipes; returns the pid or -1.
pid_t Spawn(const std::vector<std::string>& argv, int& out, int& err) {
  // O_CLOEXEC keeps these descriptors out of other programs started meanwhile. A stray copy of a
  // write end would hold the pipe open, and the reader would not see the end of output when the
  // child exits.
  int o[2], e[2];
  if (::pipe2(o, O_CLOEXEC) != 0) return -1;
  if (::pipe2(e, O_CLOEXEC) != 0) {
    ::close(o[0]);
    ::close(o[1]);
    return -1;
  }
  // Built before the fork, because in a process with several threads the child could hang on a
  // heap lock that another thread held at that moment.
  std::vector<char*> args = ArgvOf(argv);
  const pid_t pid = ::fork();
  // The copies made by dup2 do not carry O_CLOEXEC, so 1 and 2 survive the exec while the original
  // pipe ends close. If execvp fails, the child exits with 127, which the parent sees as an
  // ordinary exit code.
  if (pid == 0) {
    ::dup2(o[1], 1);
    ::dup2(e[1], 2);
    // A child that reads its input gets end of file at once and does not wait on the terminal of
    // the test run.
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(o[1]);
  ::close(e[1]);
  out = o[0];
  err = e[0];
  return pid;
}

// Returns the trimmed text between the first start and the next end: "Session: 12;timeout=60\r\n"
// between "Session:" and "\r\n" gives "12;timeout=60". The match is case-sensitive. A missing
// marker gives an empty string, which callers cannot tell from an empty value.
std::string Between(const std::string& text, const std::string& start, const std::string& end) {
  const size_t a = text.find(start);
  if (a == std::string::npos || a == 0) return {};
  const size_t b = text.find(end, a);
  if (b == std::string::npos) return {};
  std::string v = text.substr(a + start.size(), b - a - start.size());
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.erase(0, 1);
  return v;
}

}  // namespace

// The ports are not set here and keep the defaults of RecorderOptions; tests ask the running
// recorder for its ports. SIM_TEST_MODELS_DIR must be defined when this is compiled.
sim::RecorderOptions Options(const std::string& model, sim::AuthScheme auth) {
  sim::RecorderOptions o;
  o.model = model;
  o.modelsDir = SIM_TEST_MODELS_DIR;
  o.user = kUser;
  o.password = kPassword;
  o.auth = auth;
  return o;
}

Json::Value ParseJsonText(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value v;
  std::string errors;
  // On a syntax error a fresh null value is returned, so a half-parsed document does not reach the
  // caller.
  if (!reader->parse(text.data(), text.data() + text.size(), &v, &errors)) return Json::Value();
  return v;
}

// A failed transfer does not throw: curlCode is non-zero, and status stays 0 if no response
// arrived. After a time-out in the middle of a body status can already be set, so curlCode is what
// tells whether the transfer completed.
HttpReply Send(uint16_t port, const HttpCall& call) {
  // A local static is initialised once even when several threads arrive together, as they do in
  // the scale test.
  static CurlGlobal global;
  HttpReply reply;
  CURL* curl = curl_easy_init();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + call.path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Keeps curl from using signals for its time-outs, which would not work with several threads
  // sending at once.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, call.timeoutMs);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  if (call.http10) curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  if (call.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // curl keeps this pointer without copying, so call.body must stay in place until the transfer
    // is done. The explicit size lets a body contain zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(call.body.size()));
  } else if (call.method != "GET") {
    // This replaces just the method word of the request; call.body is not sent on this branch.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, call.method.c_str());
  }
  const std::string credentials = call.user + ":" + call.password;
  if (call.auth != Auth::kNone) {
    // With both bits set, curl first asks without credentials and then picks the stronger scheme
    // the server offers. Digest needs such a challenge too, so reply.headers can hold the heads of
    // more than one answer.
    const long methods = call.auth == Auth::kBasic    ? CURLAUTH_BASIC
                         : call.auth == Auth::kDigest ? CURLAUTH_DIGEST
                                                      : (CURLAUTH_BASIC | CURLAUTH_DIGEST);
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, methods);
    curl_easy_setopt(curl, CURLOPT_USERPWD, credentials.c_str());
  }
  // An empty Expect removes that header, so curl does not pause for a "100 Continue" before
  // sending a larger body.
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  for (const std::string& h : call.headers) headers = curl_slist_append(headers, h.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  const auto started = std::chrono::steady_clock::now();
  reply.curlCode = curl_easy_perform(curl);
  reply.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  // The list must live until the transfer is over, since curl refers to it and does not copy it.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  reply.json = ParseJsonText(reply.body);
  return reply;
}

Session Login(uint16_t port, Auth auth, const std::string& password) {
  HttpCall call;
  call.path = "/API/Web/Login";
  call.body = R"({"data":{"oem_type": 313}})";
  call.auth = auth;
  call.password = password;
  call.http10 = true;
  const HttpReply r = Send(port, call);
  Session s;
  s.status = r.status;
  s.body = r.body;
  // The last answer's headers: curl collects those of the challenge too.
  const size_t last = r.headers.rfind("HTTP/");
  const std::string headers = last == std::string::npos ? r.headers : r.headers.substr(last);
  s.token = Between(headers, "X-csrftoken:", "\r\n");
  // Cuts the cookie before its attributes: "session=abc; Path=/" gives "session=abc", the form
  // that Api sends back.
  s.cookie = Between(headers, "Set-Cookie:", ";");
  return s;
}

// Sends no HTTP authentication; the request is identified by the token and cookie alone. A Session
// from a failed login is sent as it is, so a test can see how the server answers it.
HttpReply Api(uint16_t port, const Session& s, const std::string& path, const std::string& body,
              long timeoutMs) {
  HttpCall call;
  call.path = path;
  call.body = body;
  call.http10 = true;
  call.timeoutMs = timeoutMs;
  call.headers = {"Content-Type: application/json", "X-csrftoken: " + s.token,
                  "Cookie: " + s.cookie};
  return Send(port, call);
}

HttpReply Control(uint16_t port, const std::string& method, const std::string& path,
                  const std::string& body) {
  HttpCall call;
  call.method = method;
  call.path = path;
  call.body = body;
  return Send(port, call);
}

// Both pipes are read in one loop, because a child that fills the pipe nobody reads would block
// and never finish.
RunResult Run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  RunResult result;
  int out = -1, err = -1;
  const pid_t pid = Spawn(argv, out, err);
  if (pid < 0) return result;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    // Recomputed in each round, so steady output cannot push the deadline back.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      break;
    }
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (pollfd& p : fds) {
      if (p.fd < 0 || p.revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(p.fd, buf, sizeof buf);
      if (n <= 0) {
        // poll skips entries with a negative descriptor. out and err keep the real numbers for the
        // close calls below.
        p.fd = -1;
        --open;
      } else {
        (p.fd == out ? result.out : result.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  // The kill has to come before waitpid, which would otherwise wait for a child that may never
  // end.
  if (result.timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(out);
  ::close(err);
  // A killed or crashed child leaves exitCode at -1.
  if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

// A failed start does not throw: pid_ is then -1, Signal returns -1 and ReadLine returns false.
Child::Child(const std::vector<std::string>& argv) {
  int err = -1;
  pid_ = Spawn(argv, out_, err);
  if (err >= 0) ::close(err);
}

Child::~Child() {
  // The check matters because kill with -1 would signal every process this user may reach. Waiting
  // after the kill reaps the child, so no zombie stays behind.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
}

bool Child::ReadLine(std::string& line, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The buffer is searched before the clock is checked, so a line already received is returned
    // even with a zero timeout. If one read brings "a\nb\n", this call gives "a" and the next
    // gives "b" without reading.
    const size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_ < 0) return false;
    pollfd p{out_, POLLIN, 0};
    // A time-out or an interrupted poll goes back to the top, where the deadline decides.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[1024];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    // At the end of output an unfinished last line stays in buffer_ and is not returned.
    if (n <= 0) return false;
    buffer_.append(buf, static_cast<size_t>(n));
  }
}

int Child::Signal(int sig, std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, sig);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    // pid_ is kept here, so the destructor can still kill the child.
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The child has been reaped and its pid may be reused, so the destructor must not signal it.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The interval "%+#2" stops after two packets, and -count_frames decodes them to fill the last
// column. "p=0" drops the section name, giving lines like "h264,1280,720,2". At level "error"
// stderr still carries the 401 and 404 messages that tests look for.
RunResult Probe(const std::string& url, std::chrono::milliseconds timeout) {
  return Run(
      {"ffprobe", "-v", "error", "-probesize", "32", "-analyzeduration", "0", "-rtsp_transport",
       "tcp", "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-count_frames",
       "-read_intervals", "%+#2", "-of", "csv=p=0", url},
      timeout);
}

// Adds user and system time over all threads of this process, the test's own included; child
// processes are not counted.
std::chrono::microseconds ProcessCpuTime() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto us = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
  };
  return us(u.ru_utime) + us(u.ru_stime);
}

namespace {

// Bytes received but not yet used wait in buffer_, which Request and Packet share. Packets that
// arrive together with the PLAY answer are therefore still there for the first call of Packet.
class RtspConnection {
 public:
  explicit RtspConnection(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RtspConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }

  // Sends a request and returns the answer's head and body, or empty on a failure.
  std::string Request(const std::string& text, std::chrono::steady_clock::time_point deadline) {
    // MSG_NOSIGNAL turns a connection closed by the peer into an error here, where SIGPIPE would
    // end the test program. A partial send counts as a failure.
    if (::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
      return {};
    }
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
      if (!Fill(deadline)) return {};
      head += buffer_;
      buffer_.clear();
    }
    const size_t end = head.find("\r\n\r\n") + 4;
    // What came after the blank line goes back: it is the start of the body or the first
    // interleaved packets.
    buffer_ = head.substr(end);
    head.resize(end);
    const std::string length = Between(head, "Content-Length:", "\r\n");
    // Without a Content-Length the answer has no body, and the head is returned alone.
    const size_t body = length.empty() ? 0 : std::stoul(length);
    while (buffer_.size() < body) {
      if (!Fill(deadline)) return {};
    }
    head += buffer_.substr(0, body);
    buffer_.erase(0, body);
    return head;
  }

  // The next interleaved packet of channel 0.
  bool Packet(std::string& packet, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      while (buffer_.size() < 4) {
        if (!Fill(deadline)) return false;
      }
      if (buffer_[0] != '$') return false;
      // The frame header is '$', the channel and a big-endian length: bytes 0x05 0xDC give 5 * 256
      // + 220 = 1500. The casts stop a signed char from turning bytes above 0x7F into negative
      // numbers.
      const size_t len = (static_cast<uint8_t>(buffer_[2]) << 8) | static_cast<uint8_t>(buffer_[3]);
      while (buffer_.size() < 4 + len) {
        if (!Fill(deadline)) return false;
      }
      const int channel = buffer_[1];
      packet = buffer_.substr(4, len);
      buffer_.erase(0, 4 + len);
      // Packets of other channels, such as RTCP on channel 1, have been removed from the buffer by
      // now and are skipped.
      if (channel == 0) return true;
    }
  }

 private:
  // Waits once and reads once; true means that at least one byte was added. Callers loop until
  // they have enough, all against the same deadline.
  bool Fill(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[8192];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    buffer_.append(buf, static_cast<size_t>(n));
    return true;
  }

  int fd_;
  bool ok_ = false;
  std::string buffer_;
};

std::string Base64(const std::string& in) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = (static_cast<uint8_t>(in[i]) << 16) |
                       (static_cast<uint8_t>(in[i + 1]) << 8) | static_cast<uint8_t>(in[i + 2]);
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
  }
  // One byte left over makes two characters and "==": '1' is 0x31, which gives indexes 12 and 16,
  // so "MQ==". Two bytes left over make three characters and a single "=".
  if (i + 1 == in.size()) {
    const unsigned v = static_cast<uint8_t>(in[i]) << 16;
    out += {k[v >> 18], k[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    const unsigned v = (static_cast<uint8_t>(in[i]) << 16) | (static_cast<uint8_t>(in[i + 1]) << 8);
    out += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], '='};
  }
  return out;
}

}  // namespace

// The one deadline covers the whole exchange. Credentials go out as Basic with each request,
// without waiting for a challenge, so the recorder must accept that scheme; a refused step gives
// nullopt.
std::optional<RtpExtensionSeen> FirstRtpExtension(uint16_t port, const std::string& path,
                                                  std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  RtspConnection c(port);
  if (!c.ok()) return std::nullopt;
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + path;
  const std::string auth =
      "Authorization: Basic " + Base64(std::string(kUser) + ":" + kPassword) + "\r\n";
  const std::string describe = c.Request(
      "DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n" + auth + "\r\n",
      deadline);
  if (describe.rfind("RTSP/1.0 200", 0) != 0) return std::nullopt;
  std::string base = Between(describe, "Content-Base:", "\r\n");
  if (base.empty()) base = url + "/";
  // Picks the first track: "a=control:stream=0" yields "=0", so the address ends in "stream=0".
  // For a query address this puts "/stream=0" behind the query.
  const std::string control = Between(describe, "a=control:stream", "\r\n");
  const std::string setupUrl = base + "stream" + control;
  const std::string setup =
      c.Request("SETUP " + setupUrl +
                    " RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n" +
                    auth + "\r\n",
                deadline);
  if (setup.rfind("RTSP/1.0 200", 0) != 0) return std::nullopt;
  std::string session = Between(setup, "Session:", "\r\n");
  // The header may read "12;timeout=60", but the id to send back is just the part before the
  // semicolon.
  session = session.substr(0, session.find(';'));
  const std::string play = c.Request(
      "PLAY " + base + " RTSP/1.0\r\nCSeq: 3\r\nSession: " + session + "\r\n" + auth + "\r\n",
      deadline);
  if (play.rfind("RTSP/1.0 200", 0) != 0) return std::nullopt;
  std::string packet;
  while (c.Packet(packet, deadline)) {
    // An RTP header has 12 fixed bytes, and bit 0x10 of the first says that an extension follows.
    // The low four bits count 4-byte CSRC entries in between: with two of them the extension
    // starts at 12 + 8 = 20.
    if (packet.size() < 12 || (static_cast<uint8_t>(packet[0]) & 0x10) == 0) continue;
    const size_t csrc = static_cast<uint8_t>(packet[0]) & 0x0F;
    const size_t at = 12 + 4 * csrc;
    if (packet.size() < at + 4) continue;
    RtpExtensionSeen seen;
    seen.profile = static_cast<uint16_t>((static_cast<uint8_t>(packet[at]) << 8) |
                                         static_cast<uint8_t>(packet[at + 1]));
    // The length counts 32-bit words after the 4-byte extension header, so 2 means 8 bytes of
    // data. A packet too short for its stated length is skipped.
    const size_t words =
        (static_cast<uint8_t>(packet[at + 2]) << 8) | static_cast<uint8_t>(packet[at + 3]);
    if (packet.size() < at + 4 + 4 * words) continue;
    seen.data.assign(packet.begin() + static_cast<long>(at + 4),
                     packet.begin() + static_cast<long>(at + 4 + 4 * words));
    return seen;
  }
  return std::nullopt;
}

}  // namespace simtest
