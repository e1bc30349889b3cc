/*
 * Checks three pieces of interface that show state held by their caller: a chip that toggles, a
 * field that opens a menu, and the dark look of menus. The controls are built from callbacks, so
 * the tests keep the state in locals, send mouse clicks and then read both the local and the
 * control. Where looks matter, rendered pixels are compared: two narrow faces must differ, and the
 * parts of a menu must differ in brightness. The menu look is set on the whole application, which
 * later tests share, so that test saves the style and palette first and puts them back last.
 */
#include "ui/chip_toggle.h"
#include "ui/field_menu.h"
#include "ui/fonts.h"
#include "ui/menu_style.h"

#include "control_test_support.h"
#include "ui/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QStyle>
#include <gtest/gtest.h>

namespace {

TEST(ChipToggle, ClickCallsTheActionAndKeepsNoState) {
    bool flag = false;
    int calls = 0;
    // Both lambdas capture the locals by reference, so `flag` and `calls` have to be declared
    // before the chip and outlive it.
    ChipToggle chip(
        {"M", Theme::mute(), 26, 22, "Némítás"}, [&] { return flag; },
        [&] {
            ++calls;
            flag = !flag;
        });
    EXPECT_EQ(chip.toolTip(), "Némítás");
    QTest::mouseClick(&chip, Qt::LeftButton);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(chip.isOn()) << "reads the caller's flag";
    // The flag changes here without a click, so a chip that cached its state on the last click
    // would still read true.
    flag = false;
    EXPECT_FALSE(chip.isOn());

    chip.setEnabled(false);
    // The count stands at 1 from the first click, so a second call could come from this click
    // alone.
    QTest::mouseClick(&chip, Qt::LeftButton);
    EXPECT_EQ(calls, 1) << "a disabled chip ignores clicks";
}

TEST(ChipToggle, WidthStretchesUnlessGiven) {
    QWidget container;
    auto* row = new QHBoxLayout(&container);
    // No margins and a spacing of 4 leave the stretching chip exactly 300 - 4 - 26 = 270 points.
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // An empty width lets this chip take what the row has left, while 26 fixes the other one. The
    // layout makes both children of `container`, which deletes them.
    auto* mono = new ChipToggle({"MONO", Theme::mono(), {}, 22, ""}, [] { return false; }, {});
    auto* solo = new ChipToggle({"S", Theme::solo(), 26, 22, ""}, [] { return true; }, {});
    row->addWidget(mono);
    row->addWidget(solo);
    container.resize(300, 40);
    container.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&container));
    EXPECT_EQ(solo->width(), 26);
    EXPECT_EQ(solo->height(), 22);
    EXPECT_EQ(mono->width(), 300 - 4 - 26);
    EXPECT_EQ(mono->height(), 22);
}

TEST(FieldMenu, ClickOpensTheCallersItemsAndHelpIsTheTitle) {
    QString chosen;
    FieldMenu field({[] { return QStringLiteral("Beépített mikrofon"); },
                     "mic",
                     [] { return false; },
                     [&](QMenu& menu) {
                         menu.addAction("Nincs", [&] { chosen = "none"; });
                         menu.addSeparator();
                         menu.addAction("Beépített mikrofon  ✓", [&] { chosen = "mic"; });
                     },
                     {}});
    field.resize(120, FieldMenu::kHeight);
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    EXPECT_EQ(field.helpText(), "Beépített mikrofon");
    EXPECT_EQ(field.height(), 24);

    QTest::mouseClick(&field, Qt::LeftButton);
    // The click has already returned with the menu still open, so opening it does not block; a
    // menu run in its own event loop would hold the test inside the click.
    QMenu* menu = field.openMenu();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    // A dash stands in for each separator, so its place among the items is compared too.
    for (QAction* a : menu->actions()) texts << (a->isSeparator() ? "—" : a->text());
    EXPECT_EQ(texts, QStringList({"Nincs", "—", "Beépített mikrofon  ✓"}));
    // Triggering the action runs its callback but does not close the popup, hence the explicit
    // close at the end.
    menu->actions().first()->trigger();
    EXPECT_EQ(chosen, "none");
    menu->close();
}

// Devices of one card share the start of their names: a narrow picker (a
// bus's) must still tell them apart, and a name that fits is drawn whole.
TEST(FieldMenu, NamesThatShareTheirStartStayApartInANarrowPicker) {
    const QStringList names = {QStringLiteral("Built-in Audio Analog Stereo"),
                               QStringLiteral("Built-in Audio Digital Stereo (HDMI)")};
    QList<QImage> faces;
    for (const QString& name : names) {
        FieldMenu field({[name] { return name; }, "speaker", [] { return false; }, {}, {}});
        field.resize(76, FieldMenu::kHeight); // a bus's picker
        faces << uitest::render(&field);
        // At 60 points neither name fits. The first and last characters must survive around the
        // ellipsis, "B" and "o" for the first name, "B" and ")" for the second, so the cut falls
        // inside the name.
        const Fonts::NameLine line = Fonts::nameLine(QFont(), name, 60);
        EXPECT_TRUE(line.text.contains(QChar(0x2026))) << line.text.toStdString();
        EXPECT_TRUE(line.text.startsWith(name.left(1)) && line.text.endsWith(name.right(1)))
            << line.text.toStdString();
    }
    EXPECT_NE(faces[0], faces[1]);
    EXPECT_EQ(Fonts::nameLine(QFont(), QStringLiteral("Null Output"), 200).text,
              QStringLiteral("Null Output"));
}

} // namespace

namespace {

// Menus on the dark palette: a separator is a visible line, a section title
// is inked dimmer than the items, so it does not read as one.
TEST(MenuStyleTest, SeparatorsShowAndSectionsReadAsTitles) {
    const QPalette palette = QApplication::palette();
    // The style is remembered by name, not by pointer, because QApplication deletes its old style
    // when a new one is set.
    const QString styleName = QApplication::style()->name();
    MenuStyle::applyDarkLook(*qApp);
    QMenu menu;
    QAction* item = menu.addAction(QStringLiteral("Teljes rendszerhang"));
    QAction* line = menu.addSeparator();
    QAction* section = menu.addSection(QStringLiteral("Alkalmazás hangja"));
    menu.addAction(QStringLiteral("pw-play"));
    // The menu is never shown, so it is polished and sized by hand; the action rectangles read
    // below depend on that layout.
    menu.ensurePolished();
    menu.adjustSize();
    const QImage image = menu.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor background = Theme::panel();
    // Measures ink as the grey level of the brightest pixel above the panel colour. Starting from
    // 0, an area with nothing brighter than the panel gives 0. The bounds are inclusive, as
    // QRect's bottom() and right() name the last row and column.
    const auto brightest = [&](const QRect& area) {
        int best = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                best = std::max(best, qGray(image.pixel(x, y)) - qGray(background.rgb()));
        return best;
    };
    const QRect lineRect = menu.actionGeometry(line);
    const QRect sectionRect = menu.actionGeometry(section);
    const QRect itemRect = menu.actionGeometry(item);
    EXPECT_GT(brightest(lineRect), 15) << "the separator line is visible";
    EXPECT_GT(brightest(sectionRect), 40) << "the section title is inked";
    EXPECT_LT(brightest(sectionRect), brightest(itemRect))
        << "and dimmer than an item: " << brightest(sectionRect) << " vs " << brightest(itemRect);
    // The checks above are EXPECTs, so a failed one still gets here; an ASSERT would return early
    // and leave the dark look on for later tests.
    QApplication::setStyle(styleName);
    QApplication::setPalette(palette);
}

} // namespace
