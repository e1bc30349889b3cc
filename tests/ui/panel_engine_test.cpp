// The panels against the running mixer on the null audio system: a fader
// drag travels through the model into the engine, and the engine's meter
// comes back to the panel.
#include "ui/strip_view.h"

#include "control_test_support.h"
#include "engine/kr_engine.h"
#include "panel_fixture.h"
#include "ui/fader.h"
#include "ui/field_menu.h"
#include "ui/gain_fader.h"
#include "ui/level_meter.h"

#include <cmath>
#include <vector>

namespace {

class PanelEngineTest : public PanelTest {};

float engineMeter(MixerModel& model, int strip) {
    float left = 0, right = 0;
    kr_strip_get_meter(model.engine(), uint32_t(strip), &left, &right);
    return left;
}

TEST_F(PanelEngineTest, FaderDragReachesTheEngineAndItsMeterComesBack) {
    null().setInputSignal(QStringLiteral("null.input"), std::vector<float>(2 * 480, 0.5f));
    MixerModel& model = makeModel(true);
    StripModel* strip = model.strips()[0];
    StripView view(strip, &model);
    view.resize(StripView::kWidth, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(choose(view.source().deviceMenu, QStringLiteral("Null Input")));
    strip->setGainDb(0);

    LevelMeter* meter = view.fader()->fader()->meter();
    float unity = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            unity = engineMeter(model, 0);
            return model.status().isRunning() && unity > 0.2f &&
                   std::fabs(meter->level().left - unity) < 0.01f;
        },
        20000))
        << "the engine runs strip 0 from the null input and the panel shows its meter";

    // Down by about 6 dB through a real drag on the fader's track.
    Fader* fader = view.fader()->fader();
    const int x = int(fader->trackRect().center().x());
    const int from = int(std::lround(fader->yFor(0)));
    const int to = int(std::lround(fader->yFor(-6)));
    uitest::drag(fader, QPoint(x, from), QPoint(x, to));
    const float gain = strip->gainDb();
    ASSERT_LT(gain, -5.0f);
    ASSERT_GT(gain, -7.0f);

    const float expected = unity * std::pow(10.0f, gain / 20.0f);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::fabs(engineMeter(model, 0) - expected) < 0.01f &&
                   std::fabs(meter->level().left - expected) < 0.01f;
        },
        20000))
        << "engine " << engineMeter(model, 0) << ", panel " << meter->level().left << ", expected "
        << expected;
}

} // namespace
