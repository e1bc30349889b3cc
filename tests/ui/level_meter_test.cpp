#include "ui/level_meter.h"

#include "control_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Lit colours run from green to red; the unlit bar is the near-black well.
bool lit(const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return std::max({c.red(), c.green(), c.blue()}) > 60;
}

// 132 pt long: each dB of the 66-dB scale is two points.
TEST(LevelMeter, LitLengthFollowsTheDecibelScale) {
    const struct {
        float amplitude;
        int litPoints;
    } cases[] = {
        {0.0f, 0},     {0.000001f, 0},          {0.001f, 0} /* −60 dBFS */,
        {0.1f, 80},    {1.0f, 120} /* 60/66 */, {2.0f, 132},
        {100.0f, 132},
    };
    for (const auto& c : cases) {
        LevelMeter vertical(true);
        vertical.resize(10, 132);
        vertical.setLevel({c.amplitude, 0});
        const QImage v = uitest::render(&vertical);
        int litRows = 0;
        for (int y = 0; y < 132; ++y) litRows += lit(v, 2, y);
        EXPECT_NEAR(litRows, c.litPoints, 1) << "vertical, amplitude " << c.amplitude;
        if (c.litPoints > 2) {
            EXPECT_TRUE(lit(v, 2, 131)) << "lit from the bottom";
        }
        for (int y = 0; y < 132; ++y) EXPECT_FALSE(lit(v, 7, y)) << "right bar is silent";

        LevelMeter horizontal(false);
        horizontal.resize(132, 10);
        horizontal.setLevel({0, c.amplitude});
        const QImage h = uitest::render(&horizontal);
        int litColumns = 0;
        for (int x = 0; x < 132; ++x) litColumns += lit(h, x, 7);
        EXPECT_NEAR(litColumns, c.litPoints, 1) << "horizontal, amplitude " << c.amplitude;
        if (c.litPoints > 2) {
            EXPECT_TRUE(lit(h, 0, 7)) << "lit from the left";
        }
    }
}

TEST(LevelMeter, ColourDependsOnTheLevelAPointStandsFor) {
    // The same point is the same colour whether the bar is lit to 0 dBFS or
    // to +6 dBFS: the gradient lies over the whole length.
    LevelMeter a(true), b(true);
    a.resize(10, 132);
    b.resize(10, 132);
    a.setLevel({1.0f, 1.0f});
    b.setLevel({2.0f, 2.0f});
    const QImage ia = uitest::render(&a), ib = uitest::render(&b);
    EXPECT_EQ(ia.pixelColor(2, 60), ib.pixelColor(2, 60));
    EXPECT_GT(ib.pixelColor(2, 2).red(), 200) << "red near the top";
    EXPECT_LT(ib.pixelColor(2, 130).red(), 120) << "green near the bottom";
}

} // namespace
