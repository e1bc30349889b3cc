// One way to take a strip's source from a device's inputs: a stereo pair or a
// single (mono) channel.
#pragma once

#include <QString>
#include <optional>
#include <vector>

struct ChannelChoice {
    int left = 0;             // 0-based device input channel
    std::optional<int> right; // none: mono

    // [any] "0-1" for a pair, "2-m" for a single channel.
    QString id() const;
    // [any] "1+2 sztereó" for a pair, "3 mono" for a single channel.
    QString label() const;
    // [any] For n channels: the pairs (0,1), (2,3), … that fit, then every
    // single channel; empty for n <= 0.
    static std::vector<ChannelChoice> inputChoices(int channels);

    bool operator==(const ChannelChoice&) const = default;
};
