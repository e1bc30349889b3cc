// Where a strip's or bus's device channels land among the aggregate's flat
// channel numbers, given each sub-device's range. −1 means no channel.
#pragma once

#include "audio/routing_plan.h"

#include <QHash>
#include <QString>

struct ChannelRange {
    int offset = 0;
    int count = 0;
};
using ChannelRanges = QHash<QString, ChannelRange>; // by sub-device UID

struct ChannelPair {
    int left = -1;
    int right = -1;
    bool operator==(const ChannelPair&) const = default;
};

// [any] A source's left channel is clamped to the device's last channel; its
// right channel exists only when it names one of the device's channels.
ChannelPair stripChannels(const std::optional<RoutingPlan::Source>& source,
                          const ChannelRanges& inputs);

// [any] A sink's left channel is clamped to the device's last channel; the
// right side takes the next channel when the device has it.
ChannelPair busChannels(const std::optional<RoutingPlan::Sink>& sink, const ChannelRanges& outputs);

// [any] The loopback strip on the tap's channels: a one-channel tap feeds
// both sides.
ChannelPair loopChannels(int tapOffset, int tapChannels);
