// Readable text for what a connection delivers to the host.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "ipcamx/device_capability.h"
#include "ipcamx/stream_profile.h"

std::string DescribeCapability(const DeviceCapability& cap);
std::string DescribeChannelBlock(const DeviceChannelBlock& block);
std::string DescribeChannelTable(const NVRChannelTable& table);
std::string DescribeProfiles(std::span<const StreamProfile> profiles);
// Text of a fixed field, up to its NUL or its end.
std::string FieldText(const char* field, size_t size);
std::string Hex32(uint32_t value);
