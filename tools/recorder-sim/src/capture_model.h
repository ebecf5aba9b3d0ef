#pragma once

// The recorder a capture describes, as a model: its channels, their names and abilities, alarm
// I/O counts and the stream settings the RTSP streams are encoded with, all read from the
// captured answers (device, channel, stream and network information).

#include "capture_file.h"
#include "model.h"

namespace sim {

// Throws std::runtime_error "capture NAME: ..." when an answer the model needs is missing.
Model ModelFromCapture(const Capture& capture);

// The RTSP port the recorder published in its captured network answers, or 0.
int CapturedRtspPort(const Capture& capture);

}  // namespace sim
