// Where strip and bus channels land in the aggregate's flat channel numbers.
#include "audio/channel_map.h"

#include <gtest/gtest.h>

namespace {

using Source = RoutingPlan::Source;
using Sink = RoutingPlan::Sink;

// Each range is the device's first flat channel and its channel count, so "two" covers inputs 0 to
// 1 and "eight" covers 2 to 9. "none" is listed with a count of 0, which separates a device that
// is present but has no inputs from one that is not in the list.
const ChannelRanges kInputs = {
    {QStringLiteral("two"), {0, 2}},
    {QStringLiteral("eight"), {2, 8}},
    {QStringLiteral("none"), {10, 0}},
};
const ChannelRanges kOutputs = {
    {QStringLiteral("stereo"), {0, 2}},
    {QStringLiteral("six"), {2, 6}},
    {QStringLiteral("mono"), {4 + 4, 1}},
    {QStringLiteral("none"), {9, 0}},
};

TEST(ChannelMap, StripChannels) {
    const auto src = [](const char* uid, int left, std::optional<int> right) {
        return std::optional<Source>(Source{QString::fromLatin1(uid), left, right});
    };
    // A flat number is the range's start plus the device's own channel: left 3 and right 4 on
    // "eight" give 2 + 3 = 5 and 2 + 4 = 6. A left that is too high is clamped (12 becomes 7, so
    // 9), but a right outside the device is dropped to -1.
    const struct {
        const char* what;
        std::optional<Source> source;
        ChannelPair expected;
    } cases[] = {
        {"stereo pair on the second device", src("eight", 3, 4), {5, 6}},
        {"left clamped to the last channel", src("eight", 12, std::nullopt), {9, -1}},
        {"right equal to the channel count", src("two", 0, 2), {0, -1}},
        {"right beyond the device", src("eight", 0, 9), {2, -1}},
        {"mono source", src("two", 1, std::nullopt), {1, -1}},
        {"right before left", src("eight", 7, 0), {9, 2}},
        {"negative left", src("eight", -1, 1), {-1, -1}},
        {"negative right", src("eight", 1, -1), {3, -1}},
        {"device without inputs", src("none", 0, 1), {-1, -1}},
        {"device not in the aggregate", src("ghost", 0, 1), {-1, -1}},
        {"no source", std::nullopt, {-1, -1}},
    };
    for (const auto& c : cases) EXPECT_EQ(stripChannels(c.source, kInputs), c.expected) << c.what;
}

TEST(ChannelMap, BusChannels) {
    const auto sink = [](const char* uid, int left) {
        return std::optional<Sink>(Sink{QString::fromLatin1(uid), left});
    };
    // A sink names just its left channel and the right is the next one, if the device has it. On
    // "six", left 40 is clamped to 5, giving 2 + 5 = 7; flat channel 8 belongs to "mono", so the
    // right must stay -1.
    const struct {
        const char* what;
        std::optional<Sink> sink;
        ChannelPair expected;
    } cases[] = {
        {"stereo device", sink("stereo", 0), {0, 1}},
        {"second pair of a six-channel device", sink("six", 2), {4, 5}},
        {"last channel of a stereo device", sink("stereo", 1), {1, -1}},
        {"left clamped to the last channel", sink("six", 40), {7, -1}},
        {"one-channel device", sink("mono", 0), {8, -1}},
        {"negative left", sink("six", -2), {-1, -1}},
        {"device without outputs", sink("none", 0), {-1, -1}},
        {"device not in the aggregate", sink("ghost", 0), {-1, -1}},
        {"no sink", std::nullopt, {-1, -1}},
    };
    for (const auto& c : cases) EXPECT_EQ(busChannels(c.sink, kOutputs), c.expected) << c.what;
}

TEST(ChannelMap, LoopChannels) {
    // The arguments are the tap's first flat channel and its channel count. Two channels at 6 give
    // 6 and 7, and a wider tap still gives its first two.
    EXPECT_EQ(loopChannels(6, 2), (ChannelPair{6, 7}));
    EXPECT_EQ(loopChannels(6, 4), (ChannelPair{6, 7}));
    EXPECT_EQ(loopChannels(3, 1), (ChannelPair{3, -1}));
    EXPECT_EQ(loopChannels(-1, 2), (ChannelPair{-1, -1}));
}

} // namespace
