// Text colours against the surfaces they are drawn on: readable by the usual
// contrast rule for body text (4.5:1).
#include "ui/theme.h"

#include "control_test_support.h"

#include <gtest/gtest.h>

namespace {

using uitest::contrast;
using uitest::luminance;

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

TEST(Theme, FocusRingStandsOutOnEveryFace) {
    // Every surface a focused control has under its ring: dark wells and
    // panels, and each colour a chip or button lights in.
    const struct {
        const char* what;
        QColor face;
    } faces[] = {
        {"well", Theme::well()},
        {"panel", Theme::panel()},
        {"raised panel", Theme::panelHi()},
        {"hardware", Theme::hardware()},
        {"virtual", Theme::virtualInput()},
        {"player", Theme::player()},
        {"loop", Theme::loop()},
        {"bus A", Theme::busA()},
        {"bus B", Theme::busB()},
        {"mute", Theme::mute()},
        {"solo", Theme::solo()},
        {"mono", Theme::mono()},
        {"rec", Theme::rec()},
    };
    for (const auto& f : faces)
        EXPECT_GE(contrast(Theme::focusRing(f.face), f.face), 3.0) << f.what;
}

} // namespace
