// Stand-alone device queries that run without a connection.
#pragma once

#include <cstdint>

class CVMSCommand {
 public:
  // The host's query record; the recorder's address and account come from it.
  void SetQueryInfo(uintptr_t queryInfo) { m_pQueryInfo = queryInfo; }
  uintptr_t QueryInfo() const { return m_pQueryInfo; }

  int32_t GetProfile();
  int32_t GetProfileName();
  int32_t GetModelName(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4);
  int32_t GetVideoSourceCount();

 private:
  uintptr_t m_pQueryInfo = 0;
};
