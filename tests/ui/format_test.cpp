/*
 * Holds the decibel and time formatters to exact texts through tables of input and expected
 * output. The decibel form for the screen and the spoken one are checked apart, since they differ
 * in minus sign and decimal mark. Values that are not finite are included, because they too must
 * give a readable text.
 */
#include "ui/format.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

const QString minus = QString(QChar(0x2212));
const QString infinity = QString(QChar(0x221E));

TEST(FormatDb, SignsRoundingAndSilence) {
    // The silence limit applies to the value before rounding: -59.89 still prints as 59.9 with a
    // minus, while -59.9 itself prints as minus infinity. NaN reads as silence too.
    const struct {
        float db;
        QString text;
    } cases[] = {
        {3.04f, "+3.0"},
        {-6.25f, minus + "6.3"}, // halves away from zero
        {6.25f, "+6.3"},
        {0.04f, "0.0"},
        {-0.04f, "0.0"}, // no sign on a rounded zero
        {0.0f, "0.0"},
        {-59.89f, minus + "59.9"},
        {-59.85f, minus + "59.9"},
        {-59.9f, minus + infinity},
        {-100.0f, minus + infinity},
        {12.0f, "+12.0"},
        {0.1f, "+0.1"},
        {std::numeric_limits<float>::quiet_NaN(), minus + infinity},
        {std::numeric_limits<float>::infinity(), "+" + infinity},
    };
    for (const auto& c : cases) EXPECT_EQ(formatDb(c.db), c.text) << c.db;
    EXPECT_FALSE(formatDb(-6.0f).contains('-')) << "the minus is U+2212, never the hyphen";
}

TEST(FormatTime, ClockAndShortClock) {
    // Seconds are cut, not rounded: 3725.9 is 1 h 2 min 5 s. The short form has no hours, so the
    // same time is 62:05. Negative and non-finite times read as zero.
    const struct {
        double seconds;
        QString time, shortTime;
    } cases[] = {
        {3725.9, "01:02:05", "62:05"},
        {360000, "100:00:00", "6000:00"},
        {65, "00:01:05", "1:05"},
        {3600, "01:00:00", "60:00"},
        {59.99, "00:00:59", "0:59"},
        {-5, "00:00:00", "0:00"},
        {std::numeric_limits<double>::quiet_NaN(), "00:00:00", "0:00"},
        {std::numeric_limits<double>::infinity(), "00:00:00", "0:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatTime(c.seconds), c.time) << c.seconds;
        EXPECT_EQ(formatShortTime(c.seconds), c.shortTime) << c.seconds;
    }
}

TEST(FormatSpoken, DecimalCommaAndPlainMinusForScreenReaders) {
    const struct {
        float db;
        QString text;
    } cases[] = {
        {-6.25f, "-6,3 dB"}, {3.04f, "+3,0 dB"},  {0.04f, "0,0 dB"},
        {-60.0f, "-∞ dB"},   {12.0f, "+12,0 dB"},
    };
    for (const auto& c : cases) EXPECT_EQ(spokenDb(c.db), c.text) << c.db;
    // Words and a lone full stop stay as they are.
    EXPECT_EQ(spoken("ki"), "ki");
    // A full stop between digits turns into a comma; the one that ends "Magnó." has no digit after
    // it and stays.
    EXPECT_EQ(spoken("44.1 kHz"), "44,1 kHz");
    EXPECT_EQ(spoken("Magnó."), "Magnó.");
}

} // namespace
