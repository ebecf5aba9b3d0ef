// The simulator's control API, reached over loopback HTTP: the probe drives
// the recorder's live state so that its events can be shown.
#pragma once

#include <cstdint>
#include <string>

// POSTs a JSON body to 127.0.0.1:port; the answer's status, or 0 when none
// was read.
int PostSimControl(uint16_t port, const std::string& path, const std::string& body);
// Any method; the answer's body in *answer when given.
int SimControl(uint16_t port, const std::string& method, const std::string& path,
               const std::string& body, std::string* answer);

// GETs a control path; the answer's body, or empty text when none was read.
std::string GetSimControl(uint16_t port, const std::string& path);
