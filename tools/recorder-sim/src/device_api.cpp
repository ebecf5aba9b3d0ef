// Device, channel and network information, and the device name.

#include "api_dispatcher.h"
#include "json_text.h"

namespace sim {
namespace {

void SystemInfo(RecorderCore& core, const ApiRequest&, httplib::Response& res) {
  Json::Value data(Json::objectValue);
  {
    // Only the name is read under the mutex, because GeneralSet can replace it from another
    // request; the model's fields are read without it.
    std::lock_guard<std::mutex> lock(core.mutex);
    data["device_name"] = core.state.deviceName;
  }
  data["software_version"] = core.model.softwareVersion;
  data["hardware_version"] = core.model.hardwareVersion;
  data["device_type"] = core.model.deviceType;
  data["mac_addr"] = core.model.macAddr;
  Reply(res, 200, Success(data));
}

void DeviceInfo(RecorderCore& core, const ApiRequest&, httplib::Response& res) {
  const Model& m = core.model;
  Json::Value data(Json::objectValue);
  data["channel_num"] = m.channelNum;
  data["analog_channel_num"] = m.analogChannelNum;
  data["local_alarmin_num"] = m.alarmIn;
  data["local_alarmout_num"] = m.alarmOut;
  // The reference points into data, and assigning an array first makes a model without streams
  // give [] and not null. Members added to data later do not move it.
  Json::Value& items = data["stream_profile"]["items"];
  items = Json::Value(Json::arrayValue);
  if (m.hasStream[kMainStream]) items.append("MainStream");
  if (m.hasStream[kSubStream]) items.append("SubStream");
  data["mac_addr"] = m.macAddr;
  data["device_type"] = m.deviceType;
  data["manufacturer"] = m.manufacturer;
  data["talkback"] = m.talkback;
  data["software_version"] = m.softwareVersion;
  Reply(res, 200, Success(data));
}

void ChannelInfoGet(RecorderCore& core, const ApiRequest&, httplib::Response& res) {
  Json::Value items(Json::arrayValue);
  {
    std::lock_guard<std::mutex> lock(core.mutex);
    // Name, connection and video loss come from the state, key and abilities from the model,
    // matched by index. The lock covers the whole loop, so the list shows one moment, and is
    // released before the answer is written.
    for (size_t i = 0; i < core.model.channels.size(); ++i) {
      const ChannelModel& c = core.model.channels[i];
      const ChannelState& s = core.state.channels[i];
      Json::Value e(Json::objectValue);
      e["channel"] = c.key;
      e["channel_name"] = s.name;
      e["connect_status"] = s.connectStatus;
      Json::Value& ability = e["ability"];
      ability = Json::Value(Json::arrayValue);
      for (const std::string& a : c.ability) ability.append(a);
      e["videoloss"] = s.videoloss;
      items.append(e);
    }
  }
  Json::Value data(Json::objectValue);
  data["channel_param"]["items"] = items;
  Reply(res, 200, Success(data));
}

std::string RtspUrl(const RecorderCore& core) {
  return "rtsp://127.0.0.1:" + std::to_string(core.rtspPort.load()) +
         "/rtsp/streaming?channel=01&subtype=0";
}

void NetBase(RecorderCore& core, const ApiRequest&, httplib::Response& res) {
  Json::Value data(Json::objectValue);
  // Internal and external port are the same number, as no port mapping is simulated.
  auto service = [](const char* name, int port) {
    Json::Value s(Json::objectValue);
    s["service"] = name;
    s["internal_port"] = port;
    s["external_port"] = port;
    s["protocol"] = "TCP";
    return s;
  };
  data["port"].append(service("HTTP", core.httpPort.load()));
  data["port"].append(service("RTSP", core.rtspPort.load()));
  // The member is present for both URL forms, but is empty for a model that does not use the query
  // form.
  data["rtsp_url"] = core.model.queryForm ? RtspUrl(core) : std::string();
  data["ip_address"] = "127.0.0.1";
  data["mac_addr"] = core.model.macAddr;
  Reply(res, 200, Success(data));
}

void NetworkState(RecorderCore& core, const ApiRequest&, httplib::Response& res) {
  Json::Value data(Json::objectValue);
  const std::string http = std::to_string(core.httpPort.load());
  const std::string rtsp = std::to_string(core.rtspPort.load());
  // Each entry is the same port twice, joined by a comma: port 8080 gives "8080,8080".
  data["port"]["http"] = http + "," + http;
  data["port"]["rtsp"] = rtsp + "," + rtsp;
  data["ip_address"] = "127.0.0.1";
  data["network_state"] = "Connected";
  Reply(res, 200, Success(data));
}

void GeneralSet(RecorderCore& core, const ApiRequest& req, httplib::Response& res) {
  if (!RequireObjectBody(req, res)) return;
  const Json::Value* data = ObjectMember(req.body, "data");
  const std::optional<std::string> name =
      data != nullptr ? StringMember(*data, "device_name") : std::nullopt;
  // size() counts bytes, not letters: 32 two-byte UTF-8 letters make 64 bytes and are refused. A
  // missing "data" object ends here too, with status 200 and the error in the body.
  if (!name || name->empty() || name->size() > 63) {
    Reply(res, 200, Failure("invalid_param"));
    return;
  }
  {
    std::lock_guard<std::mutex> lock(core.mutex);
    core.state.deviceName = *name;
  }
  Reply(res, 200, Success());
}

}  // namespace

// The keys hold the path alone, without the method that control routes carry. The leading true is
// needsSession, so every route here asks for a session.
void RegisterDeviceApi(ApiRoutes& routes) {
  routes["/API/SystemInfo/Base/Get"] = {true, SystemInfo};
  routes["/API/Login/DeviceInfo/Get"] = {true, DeviceInfo};
  routes["/API/Login/ChannelInfo/Get"] = {true, ChannelInfoGet};
  routes["/API/NetworkConfig/NetBase/Get"] = {true, NetBase};
  routes["/API/SystemInfo/Network/Get"] = {true, NetworkState};
  routes["/API/SystemConfig/General/Set"] = {true, GeneralSet};
}

}  // namespace sim
