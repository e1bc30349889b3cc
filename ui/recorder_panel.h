// The recorder's panel in the deck: record button, clock, the bus to record,
// file format, folder buttons and the name of the last file.
#pragma once

#include "ui/accessibility.h"
#include "ui/binding.h"
#include "ui/panel_background.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <array>

class ChipToggle;
class FieldMenu;
class MeterModel;
class MixerModel;
class QPushButton;

// [main] The last path component of a file or folder path.
QString lastPathComponent(const QString& path);

// "00:00:00" in the monospaced face: the recorded time while recording,
// zero otherwise.
class RecordClock : public QLabel {
    Q_OBJECT
public:
    // [main]
    RecordClock(MeterModel* meters, std::function<bool()> recording, QWidget* parent = nullptr);
    // [main] Re-reads the time and whether a recording runs.
    void refresh();

private:
    QPointer<MeterModel> m_meters;
    std::function<bool()> m_recording;
};

// Starts and stops recording; to assistive technology a switch that is on
// while recording.
class RecordButton : public QAbstractButton, public Accessibility::SwitchControl {
    Q_OBJECT
public:
    static constexpr int kSize = 46;
    // [main]
    explicit RecordButton(MixerModel* model, QWidget* parent = nullptr);
    void refresh();
    bool accessibleChecked() const override;

protected:
    void focusInEvent(QFocusEvent* e) override {
        m_focusRing.focusIn(e);
        QAbstractButton::focusInEvent(e);
    }
    void paintEvent(QPaintEvent*) override;

private:
    QPointer<MixerModel> m_model;
    FocusRing m_focusRing;
    bool m_announcedOn = false; // what assistive technology last heard
};

class RecorderPanel : public PanelBackground {
    Q_OBJECT
public:
    static constexpr int kHeight = 104;

    // [main]
    explicit RecorderPanel(MixerModel* model, QWidget* parent = nullptr);

    RecordButton* recordButton() const { return m_button; }
    QLabel* recMark() const { return m_rec; }
    RecordClock* clock() const { return m_clock; }
    ChipToggle* sourceChip(int bus) const { return m_sources.at(size_t(bus)); }
    FieldMenu* formatMenu() const { return m_format; }
    QPushButton* revealButton() const { return m_reveal; }
    QPushButton* folderButton() const { return m_folder; }
    QLabel* fileLine() const { return m_file; }

private:
    QWidget* makeStatusColumn();
    QWidget* makeFileColumn();
    void refresh();

    QPointer<MixerModel> m_model;
    RecordButton* m_button = nullptr;
    QLabel* m_rec = nullptr;
    RecordClock* m_clock = nullptr;
    std::array<ChipToggle*, 5> m_sources{};
    FieldMenu* m_format = nullptr;
    QPushButton* m_reveal = nullptr;
    QPushButton* m_folder = nullptr;
    QLabel* m_file = nullptr;
};
