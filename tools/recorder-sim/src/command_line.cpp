/*
 * Turns the program's arguments into a CommandLine in one pass from left to right. Options match
 * by exact text, and those with a value take the next argument through two small lambdas that
 * share the loop index. The first mistake sets error and ends the pass, leaving the fields set so
 * far in place, so a caller must look at error before using the options. The help and list flags
 * do not end it, and a mistake after them is still reported.
 */
#include "command_line.h"

#include <charconv>

namespace sim {
namespace {

// Accepts text that is a number from end to end, with both limits included. "80x", an empty text,
// " 80" and "+80" all fail, as from_chars skips no spaces and takes no plus sign.
bool ToInt(const std::string& text, long min, long max, long& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && out >= min && out <= max;
}

}  // namespace

// The defaults are written out as text, so a changed default or a new option has to be entered
// here by hand.
std::string Usage() {
  return "usage: recorder-sim [options]\n"
         "  --model NAME|FILE        bundled model name or model file (default nvr8-dual)\n"
         "  --replay FILE.json       replay a capture of ipcamx-probe capture (so does --model)\n"
         "  --models-dir DIR         folder of the bundled models\n"
         "  --list-models            print the bundled models and exit\n"
         "  --http-port N            HTTP port (default 0: ephemeral)\n"
         "  --rtsp-port N            RTSP port (default 0: ephemeral)\n"
         "  --count N                N recorders; explicit ports count up from the given ones\n"
         "  --user NAME              account name (default admin)\n"
         "  --password TEXT          account password (default admin)\n"
         "  --auth basic|digest      HTTP and RTSP authentication (default digest)\n"
         "  --event-hold-ms N        how long an event poll is held (default 10000)\n"
         "  --session-timeout-ms N   session lapse without heartbeat (default 60000)\n"
         "  --session-limit N        live sessions at once (default 16)\n"
         "  --verbose                one line per request on stderr\n"
         "  --version                print the version and exit\n"
         "Prints one line per recorder when it is ready; stops on SIGINT or SIGTERM.\n";
}

// args must not include the program name, which would be refused as an unknown option. When an
// option is repeated, the last value wins.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        cl.error = a + " needs a value";
        return false;
      }
      // Moving i makes the loop step over the value. The next argument is taken whatever it looks
      // like: "--user --verbose" sets the user to "--verbose". a still refers to the option
      // itself, so messages name it correctly.
      out = args[++i];
      return true;
    };
    // On false, error is already set by either path, so callers just break. "--count 0" gives
    // "--count takes a number from 1 to 1024".
    auto number = [&](long min, long max, long& out) {
      std::string text;
      if (!value(text)) return false;
      if (!ToInt(text, min, max, out)) {
        cl.error = a + " takes a number from " + std::to_string(min) + " to " + std::to_string(max);
        return false;
      }
      return true;
    };
    long n = 0;
    std::string text;
    if (a == "--help" || a == "-h") {
      cl.help = true;
    } else if (a == "--list-models") {
      cl.listModels = true;
    } else if (a == "--verbose") {
      cl.options.verbose = true;
    } else if (a == "--model") {
      // There is no switch here, so break leaves the for loop and ends the parsing.
      if (!value(cl.options.model)) break;
    } else if (a == "--replay") {
      if (!value(cl.options.replay)) break;
    } else if (a == "--models-dir") {
      if (!value(cl.options.modelsDir)) break;
    } else if (a == "--user") {
      if (!value(cl.options.user)) break;
    } else if (a == "--password") {
      if (!value(cl.options.password)) break;
    } else if (a == "--auth") {
      if (!value(text)) break;
      if (text == "basic") {
        cl.options.auth = AuthScheme::kBasic;
      } else if (text == "digest") {
        cl.options.auth = AuthScheme::kDigest;
      } else {
        cl.error = "--auth is basic or digest";
        break;
      }
    } else if (a == "--http-port") {
      if (!number(0, 65535, n)) break;
      // The range check above is what makes this narrowing lossless.
      cl.options.httpPort = static_cast<uint16_t>(n);
    } else if (a == "--rtsp-port") {
      if (!number(0, 65535, n)) break;
      cl.options.rtspPort = static_cast<uint16_t>(n);
    } else if (a == "--count") {
      if (!number(1, 1024, n)) break;
      cl.count = static_cast<int>(n);
    } else if (a == "--event-hold-ms") {
      if (!number(0, 3600000, n)) break;
      cl.options.eventHold = std::chrono::milliseconds(n);
    } else if (a == "--session-timeout-ms") {
      // Starts at 1, so unlike the event hold a timeout of 0 is refused; the upper limit equals 24
      // hours.
      if (!number(1, 86400000, n)) break;
      cl.options.sessionTimeout = std::chrono::milliseconds(n);
    } else if (a == "--session-limit") {
      if (!number(0, 100000, n)) break;
      cl.options.sessionLimit = static_cast<int>(n);
    } else {
      // A stray word without an option before it ends up here too.
      cl.error = "unknown option " + a;
      break;
    }
  }
  return cl;
}

}  // namespace sim
