/*
 * Exercises Knob through synthetic mouse events and through pixels of its rendered image. The
 * value lives in KnobFixture, and the knob reads and writes it through two closures, so a test
 * sets the start value, plays a gesture and reads the field back. The later tests render the knob
 * without any gesture and count or compare pixels to check the value arc and the caption.
 */
#include "ui/knob.h"

#include "control_test_support.h"
#include "ui/theme.h"

#include <gtest/gtest.h>

namespace {

struct KnobFixture {
    float value;
    Knob knob;

    // Both closures capture this, so a fixture must stay where it was built; a copy would still
    // read and write the original's value. The value is declared before the knob, so it is already
    // set when the knob is constructed.
    explicit KnobFixture(float start, Knob::Params params)
        : value(start), knob({[this] { return value; }, [this](float v) { value = v; }}, params) {}

    QPoint centre() const { return knob.dialRect().center().toPoint(); }
};

Knob::Params gateParams() {
    return {"KAPU", 0, 10, 0, Theme::hardware(), 34, false, [](float v) {
                return QString::asprintf("%.1f", double(v));
            }};
}

TEST(Knob, DragIsRelativeToThePressAndFollowsTheTotalTranslation) {
    // The range is 10 wide and 160 pt of vertical travel covers it, so 80 pt adds 5 and takes 2 to
    // 7. The fine modifiers divide that by five, giving 3. Horizontal travel counts half: 80 pt
    // adds 2.5, and 64 pt to the left takes 5 down to 3.
    const struct {
        const char* what;
        float start;
        QPoint move;
        Qt::KeyboardModifiers mods;
        float expected;
    } cases[] = {
        {"80 pt up sweeps half the range", 2, {0, -80}, {}, 7},
        {"Shift is the fine modifier", 2, {0, -80}, Qt::ShiftModifier, 3},
        {"Alt is the fine modifier too", 2, {0, -80}, Qt::AltModifier, 3},
        {"400 pt up stops at hi", 2, {0, -400}, {}, 10},
        {"downwards stops at lo", 2, {0, 400}, {}, 0},
        {"horizontal counts half, right increasing", 2, {80, 0}, {}, 4.5},
        {"left decreasing", 5, {-64, 0}, {}, 3},
        {"press without movement keeps the value", 6.3f, {0, 0}, {}, 6.3f},
    };
    for (const auto& c : cases) {
        KnobFixture f(c.start, gateParams());
        uitest::drag(&f.knob, f.centre(), f.centre() + c.move, c.mods);
        EXPECT_NEAR(f.value, c.expected, 1e-4) << c.what;
        EXPECT_FALSE(f.knob.isDragging()) << c.what;
    }
}

TEST(Knob, ManyMovesEndWhereThePointerIs) {
    KnobFixture f(2, gateParams());
    QTest::mousePress(&f.knob, Qt::LeftButton, {}, f.centre());
    // After 80 single steps the value stands at 7. The Shift move that follows stays at the same
    // point, yet the result is 3, because the whole 80 pt since the press is rescaled from the
    // start value 2 instead of being added to 7.
    for (int dy = 1; dy <= 80; ++dy) QTest::mouseMove(&f.knob, f.centre() + QPoint(0, -dy));
    // The modifier counts as held at the moment of each change.
    QTest::mouseEvent(QTest::MouseMove, &f.knob, Qt::NoButton, Qt::ShiftModifier,
                      f.centre() + QPoint(0, -80));
    EXPECT_NEAR(f.value, 3, 1e-4);
    QTest::mouseRelease(&f.knob, Qt::LeftButton, {}, f.centre() + QPoint(0, -80));
}

TEST(Knob, DoubleClickResetsToTheDefault) {
    Knob::Params params = gateParams();
    params.lo = -12;
    params.hi = 12;
    params.defaultValue = 0;
    KnobFixture f(7.5f, params);
    uitest::doubleClick(&f.knob, f.centre());
    EXPECT_EQ(f.value, 0.0f);
    EXPECT_FALSE(f.knob.isDragging());
}

TEST(Knob, PressOutsideTheDialDoesNothing) {
    KnobFixture f(2, gateParams());
    // Two points above the lower edge is the caption, below the dial, so the press must not start
    // a drag.
    const QPoint caption(f.knob.width() / 2, f.knob.height() - 2);
    uitest::drag(&f.knob, caption, caption + QPoint(0, -80));
    EXPECT_EQ(f.value, 2.0f);
}

TEST(Knob, CaptionShowsTheValueWhileHoveredOrDraggedAndHelpNamesIt) {
    KnobFixture f(2.5f, gateParams());
    f.knob.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.knob));
    EXPECT_EQ(f.knob.captionText(), "KAPU");
    QTest::mouseMove(&f.knob, f.centre());
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.knob.isHovering(); }));
    EXPECT_EQ(f.knob.captionText(), "2.5");
    QTest::mouseMove(&f.knob, QPoint(f.knob.width() / 2, f.knob.height() - 1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.knob.isHovering(); }));
    EXPECT_EQ(f.knob.captionText(), "KAPU");

    QTest::mousePress(&f.knob, Qt::LeftButton, {}, f.centre());
    EXPECT_EQ(f.knob.captionText(), "2.5");
    QTest::mouseRelease(&f.knob, Qt::LeftButton, {}, f.centre());
    EXPECT_EQ(f.knob.helpText(), "KAPU: 2.5 — húzd fel/le, dupla kattintás: alaphelyzet");
}

// Counts pixels of the knob that are clearly the (pure red) accent, split
// into the dial's left and right halves.
std::pair<int, int> accentPixels(Knob& knob) {
    const QImage image = uitest::render(&knob);
    const QRectF dial = knob.dialRect();
    int left = 0, right = 0;
    // Rows stop at the dial's bottom to keep the caption out of the count. Pixel positions are
    // compared with dialRect directly, which holds only while the image has one pixel per widget
    // point.
    for (int y = 0; y < int(dial.bottom()); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Red must be over three times green and blue, which rejects greys and pale tones:
            // (200, 50, 50) counts, (90, 40, 40) does not.
            if (c.red() > 60 && c.red() > 3 * c.green() && c.red() > 3 * c.blue()) {
                // The round cap at 12 o'clock reaches 1.5 pt across the middle.
                if (x < dial.center().x() - 2.5) ++left;
                if (x > dial.center().x() + 2.5) ++right;
            }
        }
    return {left, right};
}

TEST(Knob, BipolarArcGrowsFromTheTopTowardsTheValue) {
    // The default 0 is also the middle of -12 to 12, where the bipolar arc has no length. That
    // makes 6 and -6 mirror images, each inking one half of the dial only.
    auto params = [] { return Knob::Params{"MÉLY", -12, 12, 0, QColor(255, 0, 0), 28, true, {}}; };
    KnobFixture mid(0, params());
    EXPECT_EQ(accentPixels(mid.knob), std::make_pair(0, 0)) << "no value arc at the midpoint";

    KnobFixture boost(6, params());
    const auto [left, right] = accentPixels(boost.knob);
    EXPECT_EQ(left, 0);
    EXPECT_GT(right, 10);

    KnobFixture cut(-6, params());
    const auto [cutLeft, cutRight] = accentPixels(cut.knob);
    EXPECT_GT(cutLeft, 10);
    EXPECT_EQ(cutRight, 0);
}

TEST(Knob, ArcAtTheDefaultIsFaint) {
    // A non-bipolar knob whose default is not lo shows its arc at a quarter
    // opacity while at the default.
    auto brightestRed = [](float value) {
        KnobFixture f(value, {"HANGERŐ", -60, 12, 0, QColor(255, 0, 0), 40, false, {}});
        const QImage image = uitest::render(&f.knob);
        int best = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Skipping pixels with green of 40 or more leaves out light greys and white. A
                // quarter of pure red over a dark ground gives a difference of about 64, under the
                // limit of 90, while the full arc comes near 255.
                if (c.green() < 40) best = std::max(best, c.red() - c.green());
            }
        return best;
    };
    EXPECT_LT(brightestRed(0), 90);
    EXPECT_GT(brightestRed(-6), 200);
}

} // namespace

namespace {

// A caption with accented capitals renders differently from the same word
// without the accents: the accents are inked, not clipped away.
TEST(Knob, CaptionsShowTheAccentsOfCapitals) {
    // The last pair is the same word twice: it must give identical images, which shows that
    // differences in the other pairs come from the accents and not from unstable rendering.
    const std::pair<const char*, const char*> words[] = {
        {"MÉLY", "MELY"}, {"KÖZÉP", "KOZEP"}, {"HANGERŐ", "HANGERO"}, {"MAGAS", "MAGAS"}};
    for (const auto& [accented, plain] : words) {
        const auto render = [](const char* label) {
            Knob::Params params = gateParams();
            params.label = QString::fromUtf8(label);
            KnobFixture f(0, params);
            f.knob.resize(f.knob.sizeHint());
            return uitest::render(&f.knob);
        };
        const QImage a = render(accented), b = render(plain);
        // The loops below use one size for both images, so a mismatch has to end the test before b
        // is read out of range.
        ASSERT_EQ(a.size(), b.size());
        int differing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) differing += a.pixel(x, y) != b.pixel(x, y);
        // Building a std::string makes this compare the characters; two const char pointers would
        // compare addresses.
        if (std::string(accented) == plain)
            EXPECT_EQ(differing, 0) << accented;
        else
            EXPECT_GT(differing, 2) << accented << " draws like " << plain;
    }
}

} // namespace
