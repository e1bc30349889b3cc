// The notices under the header that ask the user to act: a staged update,
// a driver to update or install, unreachable driver connections, a refused
// microphone and the model's message, always in that order. Each shows
// while its condition holds.
#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class MixerModel;
class QPushButton;
class QVBoxLayout;

class Banners : public QWidget {
    Q_OBJECT
public:
    struct Notice {
        QString icon;
        QColor color;
        QString text;
        QString action;
        std::function<void()> perform;
    };

    // [main] `quit` asks the application to quit (after "Újraindítás most").
    Banners(MixerModel* model, std::function<void()> quit, QWidget* parent = nullptr);

    // [main] The notices the model's state calls for now, in order.
    static QList<Notice> notices(MixerModel& model, const std::function<void()>& quit);

    // [main] The shown notices' texts and their buttons, in order.
    QStringList texts() const;
    QList<QPushButton*> buttons() const;

private:
    void rebuild();

    QPointer<MixerModel> m_model;
    std::function<void()> m_quit;
    QVBoxLayout* m_column = nullptr;
    QList<QWidget*> m_rows;
    QList<Notice> m_shown;
};
