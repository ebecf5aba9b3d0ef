/*
 * Accepts any extension request with true and reads none of its arguments.
 */
#include "host/nor_kestrion_extend.h"

bool CNorKestrionExtend::Extend(int32_t, void*, int32_t) {
  return true;
}
