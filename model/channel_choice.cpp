/*
 * Builds the list of sources a device offers and gives each one an id with 0-based channels and a
 * label with 1-based ones.
 */
#include "model/channel_choice.h"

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
    // Five channels give the pairs 0-1 and 2-3; channel 4 appears only among the singles below.
    for (int left = 0; left + 1 < channels; left += 2) out.push_back({left, left + 1});
    for (int c = 0; c < channels; ++c) out.push_back({c, std::nullopt});
    return out;
}
