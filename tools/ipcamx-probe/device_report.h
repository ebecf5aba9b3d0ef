// Readable text for what a connection delivers to the host.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "ipcamx/device_capability.h"
#include "ipcamx/ipcamx.h"
#include "ipcamx/stream_profile.h"

std::string DescribeCapability(const DeviceCapability& cap);
std::string DescribeChannelBlock(const DeviceChannelBlock& block);
std::string DescribeChannelTable(const NVRChannelTable& table);
std::string DescribeProfiles(std::span<const StreamProfile> profiles);
// Text of a fixed field, up to its NUL or its end.
std::string FieldText(const char* field, size_t size);
std::string Hex32(uint32_t value);
std::string MacText(const uint8_t* bytes);  // six bytes as aa:bb:cc:dd:ee:ff

// The connection's model name and video source count, as a host reads them.
std::optional<std::string> ReadModelName(IIPCamXConnection* connection);
uint32_t ReadVideoSourceCount(IIPCamXConnection* connection);
