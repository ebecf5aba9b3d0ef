// What a core's device session is built from: the parsers, the network
// configuration object, the channel table and the per-channel event state.
#pragma once

#include "api/camera_state.h"
#include "api/channel_table.h"
#include "api/kestrion_http_parser.h"
#include "api/ks_network_config.h"
#include "ipcamx/device_capability.h"
#include "ipcamx/status_record.h"
#include "ipcamx/stream_profile.h"
#include "platform/http.h"
