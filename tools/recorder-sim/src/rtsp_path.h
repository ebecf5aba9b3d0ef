#pragma once

// The recorder's RTSP addresses. Every stream is mounted at its path form, "/ch01/0" for a
// channel keyed CH and "/ip02/1" for one keyed IP_CH (last digit 0 main, 1 sub). The query
// form "/rtsp/streaming?channel=NN&subtype=S" counts the CH channels first and then the IP_CH
// ones, and is mapped to the path form before the server looks a stream up; controls such as
// "/stream=0" that clients append after the query or before it are kept.

#include <string>

namespace sim {

std::string MountPath(bool ip, int number, int stream);

// abspath and query as split by the RTSP URL parser (query without '?', may be empty).
std::string MapRtspPath(const std::string& abspath, const std::string& query, int chCount);

}  // namespace sim
