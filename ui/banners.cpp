#include "ui/banners.h"

#include "model/mixer_model.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/painting.h"
#include "ui/theme.h"
#include "update/updater.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace {

constexpr int kIconSize = 16;

// One notice: icon, text of at most two lines, and its button, on a tinted
// rounded rectangle with a border in the notice's colour.
class BannerRow : public QWidget {
public:
    BannerRow(const Banners::Notice& notice, QWidget* parent)
        : QWidget(parent), m_color(notice.color), m_icon(notice.icon) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12 + kIconSize + 10, 8, 12, 8);
        row->setSpacing(10);
        auto* text = new QLabel(notice.text, this);
        text->setWordWrap(true);
        text->setFont(Fonts::font(12, QFont::Normal));
        text->setMaximumHeight(QFontMetrics(text->font()).lineSpacing() * 2 + 2);
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, Theme::text());
        text->setPalette(palette);
        row->addWidget(text, 1);
        auto* button = new QPushButton(notice.action, this);
        button->setFont(Fonts::font(11, QFont::Normal));
        button->setFocusPolicy(Qt::TabFocus);
        connect(button, &QPushButton::clicked, this, [perform = notice.perform] {
            if (!perform) return;
            // Clicking may remove this very banner; let the click finish first.
            QTimer::singleShot(0, perform);
        });
        row->addWidget(button);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::faded(m_color, 0.10));
        p.drawPath(Paint::roundedRect(rect(), 8));
        Paint::strokeInside(p, rect(), 8, 1, Theme::faded(m_color, 0.35));
        Icons::paint(p, m_icon, QRectF(12, (height() - kIconSize) / 2.0, kIconSize, kIconSize),
                     m_color);
    }

private:
    QColor m_color;
    QString m_icon;
};

} // namespace

QList<Banners::Notice> Banners::notices(MixerModel& model, const std::function<void()>& quit) {
    QList<Notice> out;
    const QPointer<MixerModel> m(&model);
    Updater& updater = model.updater();
    if (updater.phase().kind == Updater::Phase::Kind::ready && updater.available()) {
        const ReleaseInfo& release = *updater.available();
        QString text = QStringLiteral("Letöltve: Korbelin ") + release.version +
                       QStringLiteral(". ") +
                       (updater.autoInstall() ? QStringLiteral("Kilépéskor automatikusan települ.")
                                              : QStringLiteral("Telepítésre kész."));
        if (release.notes && !release.notes->isEmpty())
            text += QStringLiteral(" \u2013 ") + *release.notes;
        out.append({QStringLiteral("arrow.down.circle.fill"), Theme::busA(), text,
                    QStringLiteral("Újraindítás most"), [m, quit] {
                        if (!m || m->updater().phase().kind != Updater::Phase::Kind::ready) return;
                        m->updater().launchInstaller(true);
                        if (quit) quit();
                    }});
    }
    const auto install = [m] {
        if (m) m->installDriver();
    };
    if (model.driverInstalled() && model.driverUpdateAvailable()) {
        out.append({QStringLiteral("puzzlepiece.extension"), Theme::virtualInput(),
                    QStringLiteral("Új verzió érhető el a virtuális hangeszköz-driverből. A "
                                   "frissítés rendszergazdai jelszót kér, és pár másodpercre "
                                   "megszakítja a hangot."),
                    QStringLiteral("Driver frissítése…"), install});
    }
    if (!model.driverInstalled()) {
        out.append({QStringLiteral("puzzlepiece.extension"), Theme::virtualInput(),
                    QStringLiteral("A Korbelin virtuális hangeszközei még nincsenek telepítve. "
                                   "Enélkül a virtuális bemenetek és a B1/B2 kimenetek nem "
                                   "működnek."),
                    QStringLiteral("Telepítés…"), install});
    } else if (!model.driverTapsReachable()) {
        out.append({QStringLiteral("exclamationmark.triangle"), Theme::solo(),
                    QStringLiteral("A virtuális eszközök telepítve vannak, de a keverő nem éri el "
                                   "a belső csatlakozókat. Telepítsd újra a drivert."),
                    QStringLiteral("Újratelepítés…"), install});
    }
    const MixerModel::MicPermission mic = model.micPermission();
    if (mic == MixerModel::MicPermission::denied || mic == MixerModel::MicPermission::restricted) {
        out.append({QStringLiteral("mic.slash"), Theme::mute(),
                    QStringLiteral("Nincs mikrofon-hozzáférés, ezért a bemenetek némák. "
                                   "Engedélyezd a Korbelinet az Adatvédelem › Mikrofon alatt."),
                    QStringLiteral("Beállítások…"), [m] {
                        if (m) m->openMicrophonePrivacy();
                    }});
    }
    if (model.message()) {
        out.append({QStringLiteral("info.circle"), Theme::dim(), *model.message(),
                    QStringLiteral("Bezárás"), [m] {
                        if (m) m->clearMessage();
                    }});
    }
    return out;
}

Banners::Banners(MixerModel* model, std::function<void()> quit, QWidget* parent)
    : QWidget(parent), m_model(model), m_quit(std::move(quit)) {
    m_column = new QVBoxLayout(this);
    m_column->setSpacing(6);
    if (model) {
        for (auto signal :
             {&MixerModel::driverInstalledChanged, &MixerModel::driverTapsReachableChanged,
              &MixerModel::driverUpdateAvailableChanged})
            connect(model, signal, this, &Banners::rebuild);
        connect(model, &MixerModel::micPermissionChanged, this, &Banners::rebuild);
        connect(model, &MixerModel::messageChanged, this, &Banners::rebuild);
        Updater* updater = &model->updater();
        connect(updater, &Updater::phaseChanged, this, &Banners::rebuild);
        connect(updater, &Updater::availableChanged, this, &Banners::rebuild);
        connect(updater, &Updater::autoInstallChanged, this, &Banners::rebuild);
    }
    rebuild();
}

QStringList Banners::texts() const {
    QStringList out;
    for (const Notice& n : m_shown) out << n.text;
    return out;
}

QList<QPushButton*> Banners::buttons() const {
    QList<QPushButton*> out;
    for (QWidget* row : m_rows) out << row->findChild<QPushButton*>();
    return out;
}

void Banners::rebuild() {
    m_shown = m_model ? notices(*m_model, m_quit) : QList<Notice>();
    for (QWidget* row : m_rows) {
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    for (const Notice& notice : m_shown) {
        auto* row = new BannerRow(notice, this);
        m_column->addWidget(row);
        m_rows << row;
    }
    // No notice, no room: the column collapses to nothing.
    m_column->setContentsMargins(18, m_shown.isEmpty() ? 0 : 10, 18, 0);
    setVisible(!m_shown.isEmpty());
}
