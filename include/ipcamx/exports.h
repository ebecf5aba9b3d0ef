// The functions a host looks up by name, and the pointer types it keeps them
// in.
#pragma once

#include <cstdint>

class IIPCamXConnCallback;
class IIPCamXObject;
struct IPCamXConnInfo;

extern "C" {

// The connection index 0..1023, or -1; *object receives the root.
int32_t IPCamXConnect(IPCamXConnInfo* connInfo, IIPCamXConnCallback* callback,
                      IIPCamXObject** object);
void IPCamXDisconnect(int32_t index);
// request points to the command's request record.
int32_t IPCamXSetInfo(int32_t command, void* request);
// The four arguments are 32-bit words on the host's platform, some of them
// carrying pointers.
int32_t ONVIFSetInfo(int32_t command, intptr_t arg1, intptr_t arg2, intptr_t arg3, intptr_t arg4);

typedef int32_t (*IPCamXConnectFn)(IPCamXConnInfo*, IIPCamXConnCallback*, IIPCamXObject**);
typedef void (*IPCamXDisconnectFn)(int32_t);
typedef int32_t (*IPCamXSetInfoFn)(int32_t, void*);
typedef int32_t (*ONVIFSetInfoFn)(int32_t, intptr_t, intptr_t, intptr_t, intptr_t);

}  // extern "C"
