// Everything a host and the plug-in share.
#pragma once

#include "ipcamx/attribute_records.h"
#include "ipcamx/callbacks.h"
#include "ipcamx/conn_info.h"
#include "ipcamx/device_capability.h"
#include "ipcamx/exports.h"
#include "ipcamx/interfaces.h"
#include "ipcamx/io_info.h"
#include "ipcamx/media_records.h"
#include "ipcamx/motion_info.h"
#include "ipcamx/ptz_records.h"
#include "ipcamx/query_records.h"
#include "ipcamx/rtsp_client.h"
#include "ipcamx/status_record.h"
#include "ipcamx/stream_profile.h"
#include "ipcamx/video_setting.h"
