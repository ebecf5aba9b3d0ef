// A connection's question about its camera's stream abilities, answered by
// a query object of its own for the one call.
#include "core/kestrion_core.h"
#include "platform/text.h"
#include "query/nor_ipcam_cgi.h"

bool CKestrionCore::GetStreamSetting(void* request) {
  const IPCamXConnInfo& info = ConnInfo();
  NorIPCamCGI query(platform::FieldText(info.szIP), static_cast<uint16_t>(info.wCmdPort),
                    platform::FieldText(info.szUserName), platform::FieldText(info.szPassword));
  return query.GetStreamSetting(request);
}
