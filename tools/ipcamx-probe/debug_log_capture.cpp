/*
 * Settles which file holds the plug-in's log and reads parts of it back. A caller takes a Mark
 * before a step and hands it to LinesSince afterwards to get what was added in between;
 * FailureLines then cuts that down to a few lines to quote. An empty path means that capture is
 * off or no temporary file could be made: Mark then gives 0 and LinesSince nothing.
 */
#include "debug_log_capture.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "probe_platform.h"

DebugLogCapture::DebugLogCapture(bool enabled) {
  if (!enabled) return;
  // A log file the caller asked for stays where it is (and is kept); the
  // probe reads its lines from there.
  const char* own = std::getenv("AURELCAST_DEBUG_LOG");
  if (own != nullptr && *own != '\0' && std::string(own) != "stderr") {
    path_ = own;
    owned_ = false;
    // Append mode creates the file if it is missing and keeps what it already holds.
    std::ofstream create(path_, std::ios::binary | std::ios::app);
    return;
  }
  path_ = MakeTempFile("ipcamx-check-");
  if (!path_.empty()) SetProcessEnv("AURELCAST_DEBUG_LOG", path_);
}

DebugLogCapture::~DebugLogCapture() {
  std::error_code ignored;
  if (owned_ && !path_.empty()) std::filesystem::remove(path_, ignored);
}

uint64_t DebugLogCapture::Mark() const {
  std::error_code ignored;
  const auto size = path_.empty() ? 0 : std::filesystem::file_size(path_, ignored);
  // file_size reports an error as -1; 0 then means reading from the start.
  return size == static_cast<std::uintmax_t>(-1) ? 0 : size;
}

std::vector<std::string> DebugLogCapture::LinesSince(uint64_t mark) const {
  std::vector<std::string> lines;
  if (path_.empty()) return lines;
  std::ifstream in(path_, std::ios::binary);
  // The mark is a byte offset, which holds only because the file is opened in binary mode.
  in.seekg(static_cast<std::streamoff>(mark));
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Words are sought in a lower-case copy, but the line is quoted as it stands. Without a match the
// last three lines serve, still subject to limit.
std::vector<std::string> FailureLines(const std::vector<std::string>& lines, size_t limit) {
  static const char* const kWords[] = {"fail",  "error", "excep",  "timeout", "timed out",
                                       "refus", "lost",  "cannot", " 500"};
  std::vector<std::string> picked;
  for (const std::string& line : lines) {
    std::string lower = line;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A line repeated (one per stream, one per pass) is quoted once.
    if (std::find(picked.begin(), picked.end(), line) != picked.end()) continue;
    for (const char* word : kWords) {
      if (lower.find(word) != std::string::npos) {
        picked.push_back(line);
        break;
      }
    }
  }
  if (picked.empty()) {
    const size_t from = lines.size() > 3 ? lines.size() - 3 : 0;
    picked.assign(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end());
  }
  // The last ones: a failure ends the lines that led to it.
  if (picked.size() > limit) {
    picked.erase(picked.begin(), picked.end() - static_cast<std::ptrdiff_t>(limit));
  }
  return picked;
}
