// Text colours against the surfaces they are drawn on: readable by the usual
// contrast rule for body text (4.5:1).
#include "ui/theme.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

double luminance(const QColor& c) {
    const auto linear = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(Theme, TextColoursAreReadableOnThePanels) {
    const struct {
        const char* what;
        QColor text;
        QColor surface;
    } cases[] = {
        {"informational text on the panel", Theme::faint(), Theme::panel()},
        {"informational text on the window", Theme::faint(), Theme::bg()},
        {"secondary text on the panel", Theme::dim(), Theme::panel()},
        {"secondary text on the raised panel", Theme::dim(), Theme::panelHi()},
        {"text on the raised panel", Theme::text(), Theme::panelHi()},
    };
    for (const auto& c : cases) EXPECT_GE(contrast(c.text, c.surface), 4.5) << c.what;
    // The levels stay apart: secondary text reads above informational text.
    EXPECT_GT(luminance(Theme::dim()), luminance(Theme::faint()) * 1.2);
}

} // namespace
