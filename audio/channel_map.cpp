#include "audio/channel_map.h"

#include <algorithm>

namespace {

// The device's range when the plan names a device that has channels and a
// channel that is not negative (a negative one would reach into the channels
// of the device before it).
template <class T>
const ChannelRange* usableRange(const std::optional<T>& entry, const ChannelRanges& ranges) {
    if (!entry || entry->left < 0) return nullptr;
    const auto it = ranges.constFind(entry->uid);
    if (it == ranges.constEnd() || it->count < 1) return nullptr;
    return &*it;
}

} // namespace

ChannelPair stripChannels(const std::optional<RoutingPlan::Source>& source,
                          const ChannelRanges& inputs) {
    const ChannelRange* range = usableRange(source, inputs);
    if (!range) return {};
    ChannelPair p;
    p.left = range->offset + std::min(range->count - 1, source->left);
    if (source->right && *source->right >= 0 && *source->right < range->count)
        p.right = range->offset + *source->right;
    return p;
}

ChannelPair busChannels(const std::optional<RoutingPlan::Sink>& sink,
                        const ChannelRanges& outputs) {
    const ChannelRange* range = usableRange(sink, outputs);
    if (!range) return {};
    const int q = std::min(range->count - 1, sink->left);
    return {range->offset + q, q + 1 < range->count ? range->offset + q + 1 : -1};
}

ChannelPair loopChannels(int tapOffset, int tapChannels) {
    if (tapOffset < 0) return {};
    return {tapOffset, tapChannels >= 2 ? tapOffset + 1 : -1};
}
