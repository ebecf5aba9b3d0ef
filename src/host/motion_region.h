// Conversion between the host's motion zones (rectangles on a 16 x 16 grid)
// and the recorder's motion region (1600 cells, 44 to a row, of which rows
// 0 to 29 are used).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ipcamx/motion_info.h"

constexpr size_t kMotionRegionCells = 1600;
constexpr size_t kMotionRegionColumns = 44;
constexpr size_t kMotionRegionRows = 30;
constexpr size_t kMotionGridSize = 16;

// Writes one zone per rectangle of set grid cells, in scan order, at most
// eight; adds bit z to info->flags for each zone z written. Zones after the
// last written keep what they held.
void MotionRegionToZones(const uint8_t* region, int32_t sensitivity, MotionInfo* info);

// Sets the cells of every valid zone to 1 and all others to 0.
void MotionZonesToRegion(const MotionInfo& info, uint8_t* region);
