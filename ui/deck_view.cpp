/*
 * Lays out three panels in a row and paints the band behind them.
 */
#include "ui/deck_view.h"

#include "ui/apps_panel.h"
#include "ui/player_panel.h"
#include "ui/recorder_panel.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QPainter>

DeckView::DeckView(MixerModel* model, StripModel* strip, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 12, 18, 12);
    row->setSpacing(12);
    m_recorder = new RecorderPanel(model, this);
    row->addWidget(m_recorder, 0, Qt::AlignTop);
    m_apps = new AppsPanel(model, this);
    row->addWidget(m_apps, 0, Qt::AlignTop);
    m_player = new PlayerPanel(model, strip, this);
    // The only stretch in the row: the player takes the width the other two leave.
    row->addWidget(m_player, 1, Qt::AlignTop);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void DeckView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Half transparent, so what lies behind tints it. The top line comes after, or this fill would
    // cover it.
    p.fillRect(rect(), Theme::faded(Theme::panel(), 0.5));
    p.fillRect(QRect(0, 0, width(), 1), Theme::border());
}
