// Host connection parameters for tests.
#pragma once

#include <cstring>
#include <string>

#include "ipcamx/conn_info.h"

inline IPCamXConnInfo MakeConnInfo(uint16_t port, const char* token = "CH1_0", uint32_t type = 4) {
  IPCamXConnInfo info;
  // Fields not assigned below stay zero, and the strings copied in are already followed by zeros.
  std::memset(&info, 0, sizeof(info));
  std::strcpy(info.szIP, "127.0.0.1");
  info.wCmdPort = port;
  info.wDataPort = 9000;
  std::strcpy(info.szUserName, "admin");
  std::strcpy(info.szPassword, "secret");
  info.ulType = type;
  info.ulHttpTimeOut = 15000;
  // Only the pointer is kept, so the token must outlive the struct.
  info.pProfileToken = token;
  return info;
}
