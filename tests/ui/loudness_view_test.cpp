// The loudness readouts in the window: the settings menu's switch shows and
// hides them, they follow the model's readings, and their reset button,
// clicked with the mouse, starts the bus's integration afresh.
#include "engine/kr_engine.h"
#include "ui/bus_view.h"
#include "ui/content_view.h"
#include "ui/header_bar.h"
#include "ui/loudness_readout.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QMenu>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr int kB1 = 3;
const QString kSwitch = QStringLiteral("Hangosságmérés (LUFS) a buszokon");

class LoudnessViewTest : public WindowFixture {
protected:
    void clickSwitch(HeaderBar& header) { settingsItem(header, {kSwitch}); }
    // Finds the readout by its bus's index and not by its position among the child widgets; null
    // if no bus view has that index.
    LoudnessReadout* readout(int bus) {
        for (BusView* v : m_view->findChildren<BusView*>())
            if (v->bus()->index() == bus) return v->loudness();
        return nullptr;
    }
    // Seconds of a 1 kHz sine on the Mikrofon strip's input (routed to B1).
    static void play(kr_engine* e, double seconds) {
        // Sound is fed in whole blocks, so the length rounds up: 3.5 s is 168000 frames, which
        // takes 165 blocks or 168960 frames.
        constexpr uint32_t n = 1024;
        std::vector<float> block(2 * n);
        // Laid out as an AudioBufferList with a single buffer, the count first and then the
        // buffer, which is what the cast below relies on.
        struct {
            uint32_t count = 1;
            AudioBuffer buffer;
        } in;
        // One interleaved stereo buffer of 2048 floats, 8192 bytes. It points into `block`, which
        // is refilled in place and must not be resized while in use.
        in.buffer = {2, uint32_t(block.size() * sizeof(float)), block.data()};
        kr_strip_set_channels(e, 0, 0, 1);
        // The inner loop advances `k`, so the sine's phase runs on across blocks without a click
        // at the seams.
        for (uint64_t k = 0; k < uint64_t(seconds * 48000);) {
            for (uint32_t i = 0; i < n; ++i, ++k)
                block[2 * i] = block[2 * i + 1] =
                    float(0.1 * std::sin(2 * std::numbers::pi * 1000 * double(k) / 48000));
            kr_process(e, reinterpret_cast<AudioBufferList*>(&in), nullptr, n);
        }
    }
};

TEST_F(LoudnessViewTest, TheSwitchShowsReadingsAndTheResetStartsAfresh) {
    MixerModel& m = makeModel(false);
    ContentView& w = window(m);
    LoudnessReadout* b1 = readout(kB1);
    ASSERT_NE(b1, nullptr);
    EXPECT_FALSE(b1->isVisible());
    EXPECT_EQ(b1->accessibleName(), "B1: rövid távú hangosság");
    EXPECT_EQ(b1->resetButton()->accessibleName(), "B1: integrált hangosság újraindítása");

    clickSwitch(*w.header());
    EXPECT_TRUE(m.loudnessOn());
    EXPECT_TRUE(b1->isVisible());
    EXPECT_EQ(kr_loud_enabled(m.engine()), 1);

    // Short-term loudness is measured over a 3 s window, so 3.5 s fills it.
    play(m.engine(), 3.5);
    // Playing only feeds the engine; the refresh brings its readings to the model and so to the
    // readout.
    m.refreshLoudness();
    EXPECT_TRUE(std::isfinite(b1->reading().shortTerm));
    EXPECT_TRUE(std::isfinite(b1->reading().integrated));
    EXPECT_TRUE(b1->accessibleDescription().endsWith(" LUFS"))
        << b1->accessibleDescription().toStdString();
    EXPECT_FALSE(std::isfinite(readout(0)->reading().integrated)) << "A1 heard nothing";

    QTest::mouseClick(b1->resetButton(), Qt::LeftButton);
    // Read from the engine again, so the cleared values show that the reset reached it and not
    // just the label. A value that is not finite means there is nothing measured.
    m.refreshLoudness();
    EXPECT_FALSE(std::isfinite(b1->reading().integrated));
    EXPECT_FALSE(std::isfinite(b1->reading().truePeak));

    clickSwitch(*w.header());
    EXPECT_FALSE(m.loudnessOn());
    EXPECT_FALSE(b1->isVisible());
    EXPECT_EQ(kr_loud_enabled(m.engine()), 0);
    // No refresh comes before this check: switching off must itself clear the old numbers.
    EXPECT_EQ(b1->reading(), LoudnessReading{});
}

} // namespace
