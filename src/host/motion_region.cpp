/*
 * Translates between the recorder's cell map and the host's zones through a 16 x 16 grid. Towards
 * the host, cells are first merged into grid blocks, which are then cut greedily into rectangles;
 * towards the recorder, each zone is painted block by block. Both directions share the same span
 * functions, so a block covers the same cells either way. A single set cell therefore comes back
 * as its whole block.
 */
#include "host/motion_region.h"

#include <algorithm>
#include <cstring>

namespace {

struct Span {
  size_t first;
  size_t count;
};

// Recorder columns of a host column: 2, 2, then twelve of 3, then 2, 2.
Span RecorderColumns(size_t column) {
  if (column < 2) return {2 * column, 2};
  if (column < 14) return {3 * column - 2, 3};
  return {40 + 2 * (column - 14), 2};
}

// Recorder rows of a host row: 1, then fourteen of 2, then 1.
Span RecorderRows(size_t row) {
  if (row == 0) return {0, 1};
  if (row < 15) return {2 * row - 1, 2};
  return {29, 1};
}

using Grid = bool[kMotionGridSize][kMotionGridSize];  // [row][column]

// One nonzero cell is enough to set the whole block.
bool BlockIsSet(const uint8_t* region, size_t column, size_t row) {
  const Span columns = RecorderColumns(column);
  const Span rows = RecorderRows(row);
  for (size_t y = rows.first; y < rows.first + rows.count; ++y) {
    for (size_t x = columns.first; x < columns.first + columns.count; ++x) {
      if (region[y * kMotionRegionColumns + x] != 0) return true;
    }
  }
  return false;
}

void SetBlock(uint8_t* region, size_t column, size_t row) {
  const Span columns = RecorderColumns(column);
  const Span rows = RecorderRows(row);
  for (size_t y = rows.first; y < rows.first + rows.count; ++y) {
    std::memset(region + y * kMotionRegionColumns + columns.first, 1, columns.count);
  }
}

size_t RunLength(const Grid& grid, size_t row, size_t column) {
  size_t run = 0;
  while (column + run < kMotionGridSize && grid[row][column + run]) ++run;
  return run;
}

}  // namespace

void MotionRegionToZones(const uint8_t* region, int32_t sensitivity, MotionInfo* info) {
  Grid grid;
  for (size_t r = 0; r < kMotionGridSize; ++r) {
    for (size_t c = 0; c < kMotionGridSize; ++c) grid[r][c] = BlockIsSet(region, c, r);
  }

  size_t written = 0;
  for (size_t r = 0; r < kMotionGridSize; ++r) {
    for (size_t c = 0; c < kMotionGridSize; ++c) {
      if (!grid[r][c]) continue;
      size_t height = 0;
      // The rectangle is as wide as its shortest row: runs of 4 and then 2 give a 2 x 2 zone, and
      // the two cells left in the upper row become a zone of their own.
      size_t width = kMotionGridSize;
      for (size_t row = r; row < kMotionGridSize; ++row) {
        const size_t run = RunLength(grid, row, c);
        if (run == 0) break;
        width = std::min(width, run);
        ++height;
      }

      MotionZone& zone = info->zone[written];
      zone.first_column = static_cast<uint16_t>(c);
      // End column and end row are exclusive.
      zone.column_end = static_cast<uint16_t>(c + width);
      zone.first_row = static_cast<uint16_t>(r);
      zone.row_end = static_cast<uint16_t>(r + height);
      zone.sensitivity = static_cast<uint16_t>(sensitivity & 0xFFFF);
      zone.reserved = 0;
      info->flags |= 1u << written;

      // Clearing the covered cells keeps the scan from reporting them again in a later zone.
      for (size_t row = r; row < r + height; ++row) {
        for (size_t column = c; column < c + width; ++column) grid[row][column] = false;
      }
      // Rectangles beyond the last zone slot are dropped.
      if (++written == MotionInfo::kZones) return;
    }
  }
}

void MotionZonesToRegion(const MotionInfo& info, uint8_t* region) {
  std::memset(region, 0, kMotionRegionCells);
  for (size_t z = 0; z < MotionInfo::kZones; ++z) {
    const MotionZone& zone = info.zone[z];
    if ((info.flags & (1u << z)) == 0) continue;
    // The bounds keep SetBlock inside the region. An empty column range passes but paints nothing.
    if (zone.first_column > 15 || zone.column_end > 16 || zone.first_row > 15 ||
        zone.row_end > 16 || zone.first_row >= zone.row_end) {
      continue;
    }
    for (size_t r = zone.first_row; r < zone.row_end; ++r) {
      for (size_t c = zone.first_column; c < zone.column_end; ++c) SetBlock(region, c, r);
    }
  }
}
