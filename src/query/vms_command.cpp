#include "query/vms_command.h"

// The queries answer "nothing found" until they talk to recorders.
int32_t CVMSCommand::GetProfile() {
  return 0;
}
int32_t CVMSCommand::GetProfileName() {
  return 0;
}
int32_t CVMSCommand::GetModelName(intptr_t, intptr_t, intptr_t, intptr_t) {
  return 0;
}
int32_t CVMSCommand::GetVideoSourceCount() {
  return 0;
}
