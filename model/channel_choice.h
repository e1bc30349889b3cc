// Which of a device's channels a strip takes or a bus plays on. A strip takes
// a stereo pair or a single (mono) channel of its input device; a bus plays
// on a first channel and the next, or on the only channel of a mono output.
// The window and the remote control both offer exactly these.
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

namespace OutputChannels {
// [any] First channels of the pairs an n-channel output offers: none for
// n <= 0, only 0 for n = 1, else 0, 2, 4, … below n − 1.
std::vector<int> firsts(int channels);
// [any] Whether `first` is one of them.
bool offered(int first, int channels);
// [any] "1-2" for the pair at 0 on an n-channel output, "1" where the output
// has no channel after `first`: as the remote control reads and writes them.
QString text(int first, int channels);
// [any] The first channel `written` names ("3-4", "3"), 0-based, when it is
// one the output offers; none otherwise.
std::optional<int> parse(const QString& written, int channels);
} // namespace OutputChannels
