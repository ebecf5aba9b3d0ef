/*
 * Checks the conversion between the host's motion zones on a 16 by 16 grid and the recorder's
 * cells, 30 rows of 44, in both directions. Small helpers build regions through the zone-to-region
 * conversion, and the tests compare results with literal tables or convert them back. Since the
 * helpers use one direction to test the other, the literal cell numbers are what ties both to the
 * real layout. The last test calls the motion object over a core without a device and looks at
 * return values and log lines.
 */
#include "host/motion_region.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "host/nor_kestrion_motion.h"
#include "host_objects.h"
#include "log_capture.h"

namespace {

using Region = std::vector<uint8_t>;

struct Rect {
  uint16_t first_column, column_end, first_row, row_end;
  bool operator==(const Rect&) const = default;
};

Rect ZoneRect(const MotionZone& zone) {
  return {zone.first_column, zone.column_end, zone.first_row, zone.row_end};
}

Region EmptyRegion() {
  return Region(kMotionRegionCells, 0);
}

// Sets the recorder cells of host cell (c, r) through the zone conversion.
void SetHostCell(Region& region, uint16_t c, uint16_t r) {
  MotionInfo info{};
  info.flags = 1;
  // Ends are exclusive, so cell (c, r) is the zone c to c + 1, r to r + 1.
  info.zone[0] = {c, static_cast<uint16_t>(c + 1), r, static_cast<uint16_t>(r + 1), 0, 0};
  Region cell = EmptyRegion();
  MotionZonesToRegion(info, cell.data());
  // MotionZonesToRegion writes the whole buffer, hence the separate cell region: merging with OR
  // keeps the cells set by earlier calls.
  for (size_t i = 0; i < kMotionRegionCells; ++i) region[i] |= cell[i];
}

std::set<size_t> SetCells(const Region& region) {
  std::set<size_t> cells;
  for (size_t i = 0; i < region.size(); ++i) {
    if (region[i] != 0) cells.insert(i);
  }
  return cells;
}

struct RegionCase {
  const char* name;
  Region region;
  uint32_t flags;
  std::vector<Rect> zones;
};

TEST(MotionRegion, RegionBecomesZones) {
  Region cell0 = EmptyRegion();
  cell0[0] = 1;
  Region all = EmptyRegion();
  // Covers the 1320 cells of rows 0 to 29; row30 sets the cells after them, which must yield no
  // zone.
  std::memset(all.data(), 1, kMotionRegionRows * kMotionRegionColumns);
  Region row30 = EmptyRegion();
  for (size_t i = 1320; i < kMotionRegionCells; ++i) row30[i] = 1;
  Region lShape = EmptyRegion();
  for (uint16_t c = 0; c < 4; ++c) SetHostCell(lShape, c, 0);
  for (uint16_t c = 0; c < 2; ++c) SetHostCell(lShape, c, 1);
  // Each area takes one zone in row order, so the two cells in row 6 find all eight zones used and
  // are dropped.
  Region ten = EmptyRegion();  // ten separate cells in row 4
  for (uint16_t i = 0; i < 8; ++i) SetHostCell(ten, static_cast<uint16_t>(2 * i), 4);
  SetHostCell(ten, 0, 6);
  SetHostCell(ten, 2, 6);
  Region lastCell = EmptyRegion();
  lastCell[29 * 44 + 43] = 1;   // recorder row 29, column 43: host cell (15, 15)
  // Tells the growing order apart: a zone first runs down column 5 to row 2, then cannot widen,
  // because column 6 is clear there. Widening first would give columns 5 to 7 over two rows.
  Region wide = EmptyRegion();  // rows 0 and 1 as wide as 3, row 2 only 1 wide
  for (uint16_t c = 5; c < 8; ++c) SetHostCell(wide, c, 0);
  for (uint16_t c = 5; c < 8; ++c) SetHostCell(wide, c, 1);
  SetHostCell(wide, 5, 2);

  const std::vector<RegionCase> cases = {
      {"cell 0", cell0, 0x8001, {{0, 1, 0, 1}}},
      {"rows 0 to 29", all, 0x8001, {{0, 16, 0, 16}}},
      {"row 30 and later", row30, 0x8000, {}},
      {"L shape", lShape, 0x8003, {{0, 2, 0, 2}, {2, 4, 0, 1}}},
      {"more than 8 areas",
       ten,
       0x80FF,
       {{0, 1, 4, 5},
        {2, 3, 4, 5},
        {4, 5, 4, 5},
        {6, 7, 4, 5},
        {8, 9, 4, 5},
        {10, 11, 4, 5},
        {12, 13, 4, 5},
        {14, 15, 4, 5}}},
      {"last cell", lastCell, 0x8001, {{15, 16, 15, 16}}},
      {"narrowing rows", wide, 0x8003, {{5, 6, 0, 3}, {6, 8, 0, 2}}},
  };
  for (const RegionCase& c : cases) {
    MotionInfo info;
    std::memset(&info, 0xEE, sizeof(info));
    info.flags = MotionInfo::kDetectionOn;
    // The sensitivity is cut to 16 bits: 0x12345 is stored as 0x2345.
    MotionRegionToZones(c.region.data(), 0x12345, &info);
    EXPECT_EQ(info.flags, c.flags) << c.name;
    for (size_t z = 0; z < c.zones.size(); ++z) {
      EXPECT_EQ(ZoneRect(info.zone[z]), c.zones[z]) << c.name << " zone " << z;
      EXPECT_EQ(info.zone[z].sensitivity, 0x2345) << c.name;
      EXPECT_EQ(info.zone[z].reserved, 0) << c.name;
    }
    if (c.zones.size() < MotionInfo::kZones) {  // later zones are left alone
      EXPECT_EQ(info.zone[c.zones.size()].first_column, 0xEEEE) << c.name;
    }
  }
}

TEST(MotionRegion, EveryHostCellMapsToItsBlockAndBack) {
  std::vector<int> owner(kMotionRegionCells, -1);
  for (uint16_t r = 0; r < kMotionGridSize; ++r) {
    for (uint16_t c = 0; c < kMotionGridSize; ++c) {
      Region region = EmptyRegion();
      SetHostCell(region, c, r);
      const std::set<size_t> cells = SetCells(region);
      // Four columns of 2 and twelve of 3 cells make 44; two rows of 1 and fourteen of 2 make 30.
      const size_t width = (c < 2 || c > 13) ? 2 : 3;
      const size_t height = (r == 0 || r == 15) ? 1 : 2;
      EXPECT_EQ(cells.size(), width * height) << c << "," << r;
      for (size_t cell : cells) {
        ASSERT_LT(cell, kMotionRegionRows * kMotionRegionColumns);
        EXPECT_EQ(owner[cell], -1) << "cell " << cell << " in two blocks";
        owner[cell] = r * 16 + c;
      }
      MotionInfo info{};
      MotionRegionToZones(region.data(), 0, &info);
      EXPECT_EQ(info.flags, 1u);
      EXPECT_EQ(ZoneRect(info.zone[0]),
                (Rect{c, static_cast<uint16_t>(c + 1), r, static_cast<uint16_t>(r + 1)}));
    }
  }
  // With no cell in two blocks, this completes the proof that the blocks tile the 1320 cells
  // without gap or overlap.
  for (size_t cell = 0; cell < 1320; ++cell) EXPECT_NE(owner[cell], -1) << cell;
}

struct ZoneCase {
  const char* name;
  uint32_t flags;
  MotionZone zone;
  std::set<size_t> cells;
};

TEST(MotionRegion, ZonesBecomeRegion) {
  // Host column 2 starts after two blocks of width 2, at 4, and host row 1 covers recorder rows 1
  // and 2: 1 * 44 + 4 = 48 and 2 * 44 + 4 = 92. A zone with an end past 16 is ignored as a whole,
  // not clipped.
  const std::vector<ZoneCase> cases = {
      {"zone (2,3,1,2)", 0x8001, {2, 3, 1, 2, 0, 0}, {48, 49, 50, 92, 93, 94}},
      {"row end 17", 0x8001, {0, 1, 0, 17, 0, 0}, {}},
      {"first row equal to row end", 0x8001, {0, 1, 3, 3, 0, 0}, {}},
      {"first column 16", 0x8001, {16, 16, 0, 1, 0, 0}, {}},
      {"column end 17", 0x8001, {0, 17, 0, 1, 0, 0}, {}},
      {"empty column range", 0x8001, {5, 5, 0, 1, 0, 0}, {}},
      {"bit clear", 0x8000, {2, 3, 1, 2, 0, 0}, {}},
  };
  for (const ZoneCase& c : cases) {
    MotionInfo info{};
    info.flags = c.flags;
    info.zone[0] = c.zone;
    // The filler shows that cells outside the zones are cleared, too.
    Region region(kMotionRegionCells, 0xEE);
    MotionZonesToRegion(info, region.data());
    EXPECT_EQ(SetCells(region), c.cells) << c.name;
    for (uint8_t cell : region) ASSERT_LE(cell, 1) << c.name;
  }

  MotionInfo full{};
  full.flags = 0x8080;  // only zone 7
  full.zone[7] = {0, 16, 0, 16, 0, 0};
  Region region = EmptyRegion();
  MotionZonesToRegion(full, region.data());
  EXPECT_EQ(SetCells(region).size(), 1320u);
  EXPECT_EQ(*SetCells(region).rbegin(), 1319u);
}

TEST(MotionObject, FailingDeviceCallsLeaveTheRecordAndReport) {
  HostObjects objects;
  MotionInfo info;
  std::memset(&info, 0xEE, sizeof(info));
  EXPECT_FALSE(objects.root.m_pMotion->GetMotionInfo(&info, 0, 0));
  EXPECT_EQ(info.flags, 0xEEEEEEEEu);

  EXPECT_FALSE(objects.root.m_pMotion->SetMotionInfo(nullptr, 0, 0));
  LogCapture log;
  info.flags = 0x8001;
  info.zone[0] = {0, 1, 0, 1, 50, 0};
  EXPECT_FALSE(objects.root.m_pMotion->SetMotionInfo(&info, 0, 0));
  EXPECT_TRUE(
      log.Contains(">>VARuvuzEzu<< CNorKestrionMotion::SetMotionInfo return false "
                   "ERROR-2(SetMotionSetting request failed)\n"));
  // Without the 0x8000 bit the failure reported is that of reading the current setting, not that
  // of the set request.
  info.flags = 0x0001;
  EXPECT_FALSE(objects.root.m_pMotion->SetMotionInfo(&info, 0, 0));
  EXPECT_TRUE(
      log.Contains(">>VARuvuzEzu<< CNorKestrionMotion::SetMotionInfo return false "
                   "ERROR-1(GetMotionSetting failed)\n"));
  EXPECT_TRUE(objects.root.m_pMotion->Extend(0, nullptr, 0));
}

}  // namespace
