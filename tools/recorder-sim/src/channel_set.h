#pragma once

// The shape every per-channel "…/Set" request shares: "data"."channel_info"
// names channels, each with an object of changes, applied all or nothing.

#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "api_dispatcher.h"

namespace sim {

// slot(channel) gives the setting a request changes; edit(changes, setting)
// applies one channel's changes to a copy and returns false for an invalid
// value; commit(channel, setting) stores it once every channel passed.
template <typename Slot, typename Edit, typename Commit>
void SetPerChannel(RecorderCore& core, const ApiRequest& req, httplib::Response& res, Slot slot,
                   Edit edit, Commit commit) {
  if (!RequireObjectBody(req, res)) return;
  const Json::Value* info = ChannelInfo(req.body);
  if (info == nullptr || info->empty()) return Reply(res, 200, Failure("invalid_param"));
  std::lock_guard<std::mutex> lock(core.mutex);
  using Setting = std::decay_t<decltype(slot(core.state.channels.front()))>;
  std::vector<std::pair<size_t, Setting>> changes;
  for (const std::string& key : info->getMemberNames()) {
    const int index = core.ChannelIndex(key);
    const Json::Value& v = (*info)[key];
    if (index < 0 || !v.isObject()) return Reply(res, 200, Failure("invalid_param"));
    Setting setting = slot(core.state.channels[static_cast<size_t>(index)]);
    if (!edit(v, setting)) return Reply(res, 200, Failure("invalid_param"));
    changes.emplace_back(static_cast<size_t>(index), std::move(setting));
  }
  for (auto& [index, setting] : changes) commit(core.state.channels[index], std::move(setting));
  Reply(res, 200, Success());
}

template <typename Slot, typename Edit>
void SetPerChannel(RecorderCore& core, const ApiRequest& req, httplib::Response& res, Slot slot,
                   Edit edit) {
  SetPerChannel(core, req, res, slot, edit, [slot](ChannelState& channel, auto&& setting) {
    slot(channel) = std::forward<decltype(setting)>(setting);
  });
}

}  // namespace sim
