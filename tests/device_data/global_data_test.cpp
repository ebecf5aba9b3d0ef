/*
 * Exercises the process-wide store of stream data: which parts of a connection key select an
 * entry, how slots are stamped and invalidated, when data objects are freed and when a lookup
 * keeps the lock. Entries outlive a test body, so Prepare notes each key and TearDown removes
 * those entries. CountedData shows frees through a counter, and a probe from a second thread shows
 * whether the lock is held.
 */
#include "entry/ks_global_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>

#include "debug_log_capture.h"
#include "ipcamx/conn_info.h"
#include "platform/clock.h"

namespace {

// Builds a zeroed key; copying at most size - 1 characters leaves the last byte of each text field
// NUL. The token is kept as a pointer, so callers must pass text that outlives the key, as the
// literals here do.
IPCamXConnInfo Key(const char* address, uint32_t port, const char* user,
                   const char* password = "secret", const char* token = "CH1_0") {
  IPCamXConnInfo info;
  std::memset(&info, 0, sizeof(info));
  std::strncpy(info.szIP, address, sizeof(info.szIP) - 1);
  info.wCmdPort = port;
  std::strncpy(info.szUserName, user, sizeof(info.szUserName) - 1);
  std::strncpy(info.szPassword, password, sizeof(info.szPassword) - 1);
  info.pProfileToken = token;
  return info;
}

// Counts the data objects alive, so their destruction can be seen.
struct CountedData : CKSStreamData {
  explicit CountedData(int* alive) : alive_(alive) { ++*alive_; }
  ~CountedData() override { --*alive_; }
  int* alive_;
};

class GlobalDataTest : public testing::Test {
 protected:
  void TearDown() override {
    // Entries are process-wide: leave none behind for the next case.
    for (const IPCamXConnInfo& key : created_) CKSGlobalData::RemoveData(key);
    // A tick source may refer to a case's locals, so it must not stay installed after the case.
    platform::SetTickSourceForTest(nullptr);
  }
  KSStreamDataSlot* Prepare(const IPCamXConnInfo& key, int s) {
    // Recorded before the call, so a failed preparation is cleaned up too. A key may be listed
    // repeatedly: removing a missing entry still returns 1.
    created_.push_back(key);
    KSStreamDataSlot* slot = nullptr;
    EXPECT_EQ(CKSGlobalData::PrepareStreamDataSlot(key, s, &slot), 1);
    return slot;
  }
  std::vector<IPCamXConnInfo> created_;
};

TEST_F(GlobalDataTest, EntriesAreSharedByAddressPortAndUserOnly) {
  struct Case {
    IPCamXConnInfo other;
    bool shared;
  };
  const IPCamXConnInfo first = Key("192.168.1.20", 80, "admin");
  const std::string longAddress(sizeof(IPCamXConnInfo::szIP), 'a');  // no NUL in the field
  IPCamXConnInfo unterminated = Key("", 80, "admin");
  // Fills the field to its last byte; a comparison that relied on a terminator would run on past
  // the field.
  std::memcpy(unterminated.szIP, longAddress.data(), sizeof(unterminated.szIP));
  const Case cases[] = {
      {Key("192.168.1.20", 80, "admin", "other password", "CH7_1"), true},
      {Key("192.168.1.20", 80, "operator"), false},
      {Key("192.168.1.20", 81, "admin"), false},
      {Key("192.168.1.21", 80, "admin"), false},
  };
  for (const Case& c : cases) {
    KSStreamDataSlot* a = Prepare(first, 0);
    KSStreamDataSlot* b = Prepare(c.other, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a == b, c.shared);
    // Password and token are not part of the key: the first row differs in just those and leaves
    // one entry, each other row leaves two.
    EXPECT_EQ(CKSGlobalData::EntryCount(), c.shared ? 1u : 2u);
    CKSGlobalData::RemoveData(first);
    CKSGlobalData::RemoveData(c.other);
    EXPECT_EQ(CKSGlobalData::EntryCount(), 0u);
  }
  // An address that fills its whole field still finds its own entry.
  KSStreamDataSlot* a = Prepare(unterminated, 1);
  EXPECT_EQ(Prepare(unterminated, 1), a);
  EXPECT_EQ(CKSGlobalData::EntryCount(), 1u);
}

TEST_F(GlobalDataTest, RemovingAMissingEntryWritesItsLineAndReturnsOne) {
  DebugLogCapture log;
  EXPECT_EQ(CKSGlobalData::RemoveData(Key("10.0.0.9", 80, "admin")), 1);
  EXPECT_EQ(log.Count(">>VARUvuzEzu<< CKSGlobalData::RemoveData failed (cannot find event list "
                      "item)\n"),
            1u);
  Prepare(Key("10.0.0.9", 80, "admin"), 0);
  // Success returns 1 as well, so the log line is what tells the two outcomes apart; its count
  // stays at 1 here.
  EXPECT_EQ(CKSGlobalData::RemoveData(Key("10.0.0.9", 80, "admin")), 1);
  EXPECT_EQ(log.Count("RemoveData failed"), 1u);
}

TEST_F(GlobalDataTest, StampAndInvalidateNeverCreateAnEntry) {
  uint32_t now = 1234;
  platform::SetTickSourceForTest([&now] { return now; });
  const IPCamXConnInfo key = Key("10.0.0.1", 80, "admin");
  EXPECT_EQ(CKSGlobalData::StampStreamData(key, 0), 0);
  EXPECT_FALSE(CKSGlobalData::InvalidateStreamData(key, 1));
  EXPECT_EQ(CKSGlobalData::EntryCount(), 0u);

  KSStreamDataSlot* main = Prepare(key, 0);
  EXPECT_EQ(main->stamp, 0u);
  EXPECT_EQ(CKSGlobalData::StampStreamData(key, 0), 1);
  EXPECT_EQ(main->stamp, 1234u);
  // Stamps belong to a slot: stamping slot 0 with tick 1234 leaves slot 1 at 0, the value that
  // also means invalidated.
  EXPECT_EQ(CKSGlobalData::FindEntry(key)->slot[1].stamp, 0u);
  EXPECT_TRUE(CKSGlobalData::InvalidateStreamData(key, 0));
  EXPECT_EQ(main->stamp, 0u);
}

TEST_F(GlobalDataTest, DataObjectsAreFreedWhenReplacedAndWithTheEntry) {
  int alive = 0;
  const IPCamXConnInfo key = Key("10.0.0.2", 80, "admin");
  Prepare(key, 0)->data = std::make_unique<CountedData>(&alive);
  Prepare(key, 1)->data = std::make_unique<CountedData>(&alive);
  EXPECT_EQ(alive, 2);
  KSStreamDataSlot* main = Prepare(key, 0);  // frees the main slot's object only
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(main->data, nullptr);
  // Takes the second slot's object along, so alive falls from 1 to 0; main points into the entry
  // and must not be used afterwards.
  CKSGlobalData::RemoveData(key);
  EXPECT_EQ(alive, 0);
}

TEST_F(GlobalDataTest, FindCachedStreamDataHoldsTheLockWhileTheEntryExists) {
  const IPCamXConnInfo key = Key("10.0.0.3", 80, "admin");
  auto otherThreadCanLock = [] {
    // The probe needs a thread of its own, because the recursive lock would let its owner in
    // again. std::launch::async forces that; a deferred task would run inside get() on the calling
    // thread.
    return std::async(std::launch::async,
                      [] {
                        const bool got = CKSGlobalData::Lock().try_lock();
                        if (got) CKSGlobalData::Lock().unlock();
                        return got;
                      })
        .get();
  };

  CKSCachedStreamData none = CKSGlobalData::FindCachedStreamData(key, 0);
  EXPECT_FALSE(none.HoldsLock());
  EXPECT_EQ(none.Data(), nullptr);
  EXPECT_TRUE(otherThreadCanLock());

  int alive = 0;
  Prepare(key, 1);  // an entry with empty slots
  {
    CKSCachedStreamData empty = CKSGlobalData::FindCachedStreamData(key, 0);
    EXPECT_TRUE(empty.HoldsLock());  // the entry exists, the slot does not hold an object
    EXPECT_EQ(empty.Data(), nullptr);
    EXPECT_FALSE(otherThreadCanLock());
  }
  EXPECT_TRUE(otherThreadCanLock());

  auto* object = new CountedData(&alive);
  Prepare(key, 0)->data.reset(object);
  CKSCachedStreamData hit = CKSGlobalData::FindCachedStreamData(key, 0);
  ASSERT_TRUE(hit.HoldsLock());
  EXPECT_EQ(hit.Data(), object);
  // The holder may run the other operations: the lock is recursive.
  EXPECT_EQ(CKSGlobalData::StampStreamData(key, 0), 1);
  EXPECT_TRUE(CKSGlobalData::InvalidateStreamData(key, 1));
  EXPECT_NE(CKSGlobalData::FindEntry(key), nullptr);
  EXPECT_FALSE(otherThreadCanLock());
  // Release gives up the lock alone: the object stays in its slot, as the alive count of 1 below
  // shows.
  hit.Release();
  EXPECT_FALSE(hit.HoldsLock());
  EXPECT_TRUE(otherThreadCanLock());
  EXPECT_EQ(alive, 1);
}

}  // namespace
