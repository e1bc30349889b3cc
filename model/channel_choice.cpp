/*
 * Turns channel picks into ids, Hungarian labels and lists of what is on offer, and reads a
 * written output pair back. Nothing is stored: each list is worked out from the channel count.
 * offered() and parse() both go through firsts(), so they accept only what it lists.
 */
#include "model/channel_choice.h"

#include <algorithm>

QString ChannelChoice::id() const {
    return QString::number(left) + QLatin1Char('-') +
           (right ? QString::number(*right) : QStringLiteral("m"));
}

QString ChannelChoice::label() const {
    if (right)
        return QString::number(left + 1) + QLatin1Char('+') + QString::number(*right + 1) +
               QStringLiteral(" sztereó");
    return QString::number(left + 1) + QStringLiteral(" mono");
}

std::vector<ChannelChoice> ChannelChoice::inputChoices(int channels) {
    std::vector<ChannelChoice> out;
    if (channels <= 0) return out;
    // An odd last channel gets no pair: 5 channels give (0,1) and (2,3), then five singles.
    for (int left = 0; left + 1 < channels; left += 2) out.push_back({left, left + 1});
    for (int c = 0; c < channels; ++c) out.push_back({c, std::nullopt});
    return out;
}

namespace OutputChannels {

std::vector<int> firsts(int channels) {
    if (channels <= 0) return {};
    if (channels == 1) return {0};
    std::vector<int> out;
    for (int k = 0; k < channels - 1; k += 2) out.push_back(k);
    return out;
}

bool offered(int first, int channels) {
    const std::vector<int> all = firsts(channels);
    return std::find(all.begin(), all.end(), first) != all.end();
}

QString text(int first, int channels) {
    // For first 2 of 3 channels, 4 > 3 gives "3", though firsts() does not list that channel.
    if (first + 2 > channels) return QString::number(first + 1);
    return QStringLiteral("%1-%2").arg(first + 1).arg(first + 2);
}

std::optional<int> parse(const QString& written, int channels) {
    for (int first : firsts(channels)) {
        // The pair, or just its first channel.
        if (written == text(first, channels) || written == QString::number(first + 1))
            return first;
    }
    return std::nullopt;
}

} // namespace OutputChannels
