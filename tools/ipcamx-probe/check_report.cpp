/*
 * Turns a report into a printed table, a JSON text and an HTML page, and takes a secret out of a
 * report's texts. The three writers share the result words and the summary line; JSON and HTML
 * each pass free text through an escaper of their own and carry pictures as Base64. None of the
 * writers redacts, so RedactReport, which changes the report in place, has to run before them.
 */
#include "check_report.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

namespace {

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The double quote is escaped too because CheckHtml also puts the result inside double-quoted
// attributes such as alt.
std::string HtmlText(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

// CheckHtml uses these words as CSS class names as well, so changing one here means changing the
// style sheet there.
const char* CheckResultText(CheckResult result) {
  switch (result) {
    case CheckResult::kWorks:
      return "works";
    case CheckResult::kPartial:
      return "partial";
    case CheckResult::kFails:
      return "fails";
    case CheckResult::kNotOffered:
      return "not offered";
  }
  // Reached only by a value outside the enumeration.
  return "fails";
}

std::string CheckSummary(const CheckReport& report) {
  std::array<int, 4> counts{};
  // The result is the index, so the enumerators' order has to match the order of the words below,
  // and a fifth enumerator would need a larger array.
  for (const CheckRow& row : report.rows) ++counts[static_cast<size_t>(row.result)];
  return std::to_string(report.rows.size()) + " checks: " + std::to_string(counts[0]) + " works, " +
         std::to_string(counts[1]) + " partial, " + std::to_string(counts[2]) + " fails, " +
         std::to_string(counts[3]) + " not offered";
}

std::string CheckTable(const CheckReport& report) {
  size_t nameWidth = 5;
  for (const CheckRow& row : report.rows) nameWidth = std::max(nameWidth, row.name.size());
  std::string out;
  // nameWidth starts at 5, the length of "check", and grows to the longest name, so the unsigned
  // subtraction cannot wrap. 11 is the length of "not offered", the longest result: "works" gets
  // 11 - 5 + 2 = 8 spaces after it.
  auto add = [&](const std::string& a, const std::string& b, const std::string& c) {
    out += a + std::string(nameWidth - a.size() + 2, ' ') + b +
           std::string(b.size() < 11 ? 11 - b.size() + 2 : 2, ' ') + c + "\n";
  };
  add("check", "result", "figure");
  for (const CheckRow& row : report.rows) {
    add(row.name, CheckResultText(row.result), row.figure);
    if (row.result == CheckResult::kFails || row.result == CheckResult::kPartial) {
      for (const std::string& log : row.log) out += "    log: " + log + "\n";
    }
  }
  out += CheckSummary(report) + "\n";
  return out;
}

std::string CheckJson(const CheckReport& report) {
  std::string out = "{\n  \"recorder\": " + JsonText(report.recorder) +
                    ",\n  \"summary\": " + JsonText(CheckSummary(report)) + ",\n  \"checks\": [";
  for (size_t i = 0; i < report.rows.size(); ++i) {
    const CheckRow& row = report.rows[i];
    out += std::string(i == 0 ? "" : ",") + "\n    {\"name\": " + JsonText(row.name) +
           ", \"result\": " + JsonText(CheckResultText(row.result)) +
           ", \"figure\": " + JsonText(row.figure) + ", \"log\": [";
    for (size_t k = 0; k < row.log.size(); ++k) {
      out += (k == 0 ? "" : ", ") + JsonText(row.log[k]);
    }
    out += "]}";
  }
  out += "\n  ],\n  \"pictures\": [";
  for (size_t i = 0; i < report.pictures.size(); ++i) {
    out += std::string(i == 0 ? "" : ",") +
           "\n    {\"label\": " + JsonText(report.pictures[i].label) + ", \"png_base64\": \"" +
           Base64(report.pictures[i].png) + "\"}";
  }
  out += "\n  ],\n  \"motion_grid\": [";
  for (size_t i = 0; i < report.motionGrid.size(); ++i) {
    out += (i == 0 ? "" : ", ") + JsonText(report.motionGrid[i]);
  }
  return out + "]\n}\n";
}

std::string CheckHtml(const CheckReport& report) {
  std::string out =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Recorder check</title>\n"
      "<style>body{font-family:sans-serif;margin:1.5em}table{border-collapse:collapse}"
      "td,th{border:1px solid #bbb;padding:3px 8px;text-align:left;vertical-align:top}"
      ".works{background:#c8f0c8}.partial{background:#f8e8a0}.fails{background:#f4b4b4}"
      ".none{background:#ddd}pre{margin:0;font-size:85%}figure{display:inline-block;margin:4px}"
      "img{width:160px;border:1px solid #888}.grid{border-collapse:collapse}"
      ".grid td{width:10px;height:10px;padding:0;border:1px solid #ccc}.grid .on{background:#36c}"
      "</style></head><body>\n<h1>Recorder check</h1>\n<p id=\"recorder\">" +
      HtmlText(report.recorder) + "</p>\n<p id=\"summary\"><b>" + HtmlText(CheckSummary(report)) +
      "</b></p>\n<table id=\"checks\"><tr><th>check</th><th>result</th><th>figure</th></tr>\n";
  for (const CheckRow& row : report.rows) {
    // "not offered" holds a space and would count as two class names, hence "none".
    out += "<tr><td>" + HtmlText(row.name) + "</td><td class=\"" +
           (row.result == CheckResult::kNotOffered ? "none" : CheckResultText(row.result)) + "\">" +
           CheckResultText(row.result) + "</td><td>" + HtmlText(row.figure);
    if ((row.result == CheckResult::kFails || row.result == CheckResult::kPartial) &&
        !row.log.empty()) {
      out += "<details><summary>plug-in log</summary><pre>";
      for (const std::string& log : row.log) out += HtmlText(log) + "\n";
      out += "</pre></details>";
    }
    out += "</td></tr>\n";
  }
  out += "</table>\n";
  if (!report.pictures.empty()) {
    out += "<h2>Streams</h2>\n<div id=\"pictures\">";
    for (const CheckPicture& picture : report.pictures) {
      out += "<figure><img alt=\"" + HtmlText(picture.label) + "\" src=\"data:image/png;base64," +
             Base64(picture.png) + "\"><figcaption>" + HtmlText(picture.label) +
             "</figcaption></figure>";
    }
    out += "</div>\n";
  }
  if (!report.motionGrid.empty()) {
    out += "<h2>Motion zones</h2>\n<table class=\"grid\" id=\"motion\">";
    for (const std::string& row : report.motionGrid) {
      out += "<tr>";
      // Only '#' marks a cell as on; any other character gives an empty cell.
      for (const char cell : row) out += cell == '#' ? "<td class=\"on\"></td>" : "<td></td>";
      out += "</tr>";
    }
    out += "</table>\n";
  }
  return out + "</body></html>\n";
}

std::string Base64(const std::string& bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four digits for each group of three bytes begun: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                       static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46, so "TWFu".
    for (int shift : {18, 12, 6, 0}) out += kDigits[(v >> shift) & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two bytes are left; the missing low bits are zero and '=' fills the group: "M" gives
    // "TQ==", "Ma" gives "TWE=".
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += rest == 2 ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

namespace {

// Bytes from 0x80 up count as word bytes, so a letter of several UTF-8 bytes next to a match is
// seen as a letter.
bool WordByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) != 0 || c == '_' || u >= 0x80;
}

// The forms a password takes in what the plug-in logs: as typed, in a URL's
// user information, inside a JSON text.
std::vector<std::string> SecretForms(const std::string& secret) {
  // The secret p@"1 becomes p%40%221 in the URL form and p@\"1 in the JSON form.
  std::string url;
  std::string json;
  for (const char c : secret) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
      url += c;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof(escaped), "%%%02X", u);
      url += escaped;
    }
    if (c == '"' || c == '\\') json += '\\';
    json += c;
  }
  // A secret of letters and digits alone reads the same in all three forms and is searched for
  // once.
  std::vector<std::string> forms{secret};
  for (const std::string& form : {url, json}) {
    if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(form);
  }
  return forms;
}

}  // namespace

// Sweeps the text once per form, each sweep working on what the one before left. With the secret
// "cat", "cat concat" becomes "*** concat". An empty secret must return early: it would match at
// every position, and front() and back() need at least one character.
std::string Redacted(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  for (const std::string& form : SecretForms(secret)) {
    // Where the form begins or ends with a letter or digit, a neighbouring
    // letter or digit makes it part of another word: "x" in "exception".
    const bool wordStart = WordByte(form.front());
    // Each side is judged by itself: a secret ending in '!' is replaced even when a letter follows
    // it.
    const bool wordEnd = WordByte(form.back());
    for (size_t at = text.find(form); at != std::string::npos; at = text.find(form, at)) {
      const size_t end = at + form.size();
      const bool inside = (wordStart && at > 0 && WordByte(text[at - 1])) ||
                          (wordEnd && end < text.size() && WordByte(text[end]));
      if (inside) {
        // Moves on by one byte, not by the form's length, so that a match overlapping the rejected
        // one is still found.
        ++at;
        continue;
      }
      text.replace(at, form.size(), "***");
      // Steps over the stars just written; otherwise a secret of "*" would be found in its own
      // replacement without end.
      at += 3;
    }
  }
  return text;
}

void RedactReport(CheckReport& report, const std::string& secret) {
  report.recorder = Redacted(report.recorder, secret);
  for (CheckRow& row : report.rows) {
    row.name = Redacted(row.name, secret);
    row.figure = Redacted(row.figure, secret);
    for (std::string& log : row.log) log = Redacted(log, secret);
  }
}
