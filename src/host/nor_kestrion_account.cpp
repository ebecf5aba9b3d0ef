/*
 * Answers every account operation with true, without reading its arguments or touching the
 * connection's root object.
 */
#include "host/nor_kestrion_account.h"

bool CNorKestrionAccount::Extend(int32_t, void*, int32_t) {
  return true;
}

bool CNorKestrionAccount::Reserved3(IgnoredArgs276) {
  return true;
}

bool CNorKestrionAccount::Reserved4(int32_t, int32_t) {
  return true;
}

bool CNorKestrionAccount::Reserved5(int32_t, int32_t, int32_t) {
  return true;
}
