/*
 * Joins a Fader, a decibel read-out and a model's gain. A change of the gain reaches refresh(),
 * which renews the read-out and passes on to the fader; meter levels take a separate path straight
 * to the fader. StripFader and BusFader differ only in the model and the level list they connect.
 */
#include "ui/gain_fader.h"

#include "model/bus_model.h"
#include "model/meter_model.h"
#include "model/strip_model.h"
#include "ui/fader.h"
#include "ui/fonts.h"
#include "ui/format.h"
#include "ui/model_binding.h"
#include "ui/theme.h"

#include <QVBoxLayout>

// gain is moved into m_gain first and the fader is built from m_gain, which relies on m_gain being
// declared before m_fader.
GainFader::GainFader(FloatBinding gain, QColor accent, QWidget* parent)
    : QWidget(parent), m_gain(std::move(gain)),
      m_fader(new Fader(m_gain, std::move(accent), kLo, kHi, this)), m_readout(new QLabel(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);
    m_fader->setMinimumHeight(kMinFaderHeight);
    // Only the fader has a stretch factor, so it takes the extra height while the read-out keeps
    // its own.
    column->addWidget(m_fader, 1, Qt::AlignHCenter);
    m_readout->setFont(Fonts::font(11, QFont::Medium, Fonts::Design::monospaced));
    m_readout->setAlignment(Qt::AlignCenter);
    column->addWidget(m_readout, 0, Qt::AlignHCenter);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    refresh();
}

QString GainFader::readoutText(float gainDb) {
    return formatDb(gainDb) + QStringLiteral(" dB");
}

void GainFader::refresh() {
    const float gain = m_gain.value();
    m_readout->setText(readoutText(gain));
    QPalette palette = m_readout->palette();
    palette.setColor(QPalette::WindowText, gain > 0 ? Theme::solo() : Theme::text());
    m_readout->setPalette(palette);
    m_fader->refresh();
}

StripFader::StripFader(StripModel* strip, MeterModel* meters, QColor accent, QWidget* parent)
    : GainFader(bindLevel(strip, Param::Id::gain), std::move(accent), parent) {
    onChange(strip, Param::Id::gain, this, [this] { refresh(); });
    if (meters && strip) {
        // The index is read once and captured, so later levels arrive without touching the strip.
        const int index = strip->index();
        // Shows the present level at once instead of waiting for the next signal. value() yields a
        // default level when the list has no such index.
        fader()->setLevel(meters->strips().value(index));
        connect(meters, &MeterModel::stripsChanged, this,
                [this, index](const QList<StereoLevel>& levels) {
                    fader()->setLevel(levels.value(index));
                });
    }
}

BusFader::BusFader(BusModel* bus, MeterModel* meters, QColor accent, QWidget* parent)
    : GainFader(bindLevel(bus, Param::Id::busGain), std::move(accent), parent) {
    onChange(bus, Param::Id::busGain, this, [this] { refresh(); });
    if (meters && bus) {
        // As in StripFader: a fixed index, and a default level while the list is shorter.
        const int index = bus->index();
        fader()->setLevel(meters->buses().value(index));
        connect(meters, &MeterModel::busesChanged, this,
                [this, index](const QList<StereoLevel>& levels) {
                    fader()->setLevel(levels.value(index));
                });
    }
}
