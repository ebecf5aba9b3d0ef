/*
 * Answers each network operation with true and uses neither the arguments nor the root object.
 */
#include "host/nor_kestrion_network.h"

bool CNorKestrionNetwork::Extend(int32_t, void*, int32_t) {
  return true;
}

bool CNorKestrionNetwork::Reserved3(int32_t, int32_t, int32_t) {
  return true;
}

bool CNorKestrionNetwork::Reserved4(IgnoredArgs280) {
  return true;
}

bool CNorKestrionNetwork::Reserved5(int32_t, int32_t, int32_t) {
  return true;
}
