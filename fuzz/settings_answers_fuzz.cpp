// Answers of the settings pages: stream settings, colour, motion zones and
// the record configuration, each under a channel key.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "config/camera_attribute_parser.h"
#include "config/motion_config_parser.h"
#include "config/record_config_parser.h"
#include "config/video_setting_parser.h"
#include "fuzz_input.h"
#include "ipcamx/attribute_records.h"
#include "ipcamx/video_setting.h"

// Drives four settings-answer readers with arbitrary text. The first input byte picks the reader
// and its options, a further byte makes the channel key, and the rest is the answer. Outputs start
// afresh on each run and are not inspected, so only a crash, a hang or a sanitizer report counts
// as a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const uint8_t control = input.Byte();
  // The remainder keeps the channel within CH1 to CH40: byte 39 gives CH40 and byte 40 wraps to
  // CH1.
  const std::string key = "CH" + std::to_string(input.Byte() % 40 + 1);
  const std::string_view text = input.Rest();

  switch (control % 4) {
    case 0: {
      auto setting = std::make_unique<VideoSetting>();
      KSStreamDataSlot slot;
      int32_t mode = 0;
      int32_t bitrate = 0;
      // The signed cast lets negative entry numbers through as well, from -9 to 9; byte 0xFF
      // becomes -1.
      const int32_t entry = static_cast<int8_t>(input.Byte()) % 10;
      GetVideoSettingResponse(*setting, entry, text, (control & 4) ? &slot : nullptr, &mode,
                              &bitrate);
      break;
    }
    case 1: {
      ColorAttribute attribute{};
      uint32_t mask = 0;
      GetCameraAttributeResponse(text, key, (control & 4) != 0, attribute, mask);
      break;
    }
    case 2: {
      int32_t on = 0;
      int32_t sensitivity = 0;
      // Exactly the cell count is allocated on the heap, so a sanitizer can catch a write past the
      // grid.
      auto region = std::make_unique<uint8_t[]>(kMotionConfigCells);
      GetMotionConfigResponse(text, static_cast<int32_t>(control >> 2), &on, &sensitivity,
                              region.get());
      break;
    }
    default: {
      uint32_t recordSwitch = 0;
      uint32_t streamMode = 0;
      uint8_t prerecord = 0;
      GetRecordConfigResponse(text, key, &recordSwitch, &streamMode, &prerecord);
      break;
    }
  }
  return 0;
}
