// Writes the application icon into an icon-theme tree for installation:
// korbelin_icons <folder> gives <folder>/<n>x<n>/apps/hu.korbelin.Korbelin.png.
#include "ui/app_icon.h"

#include <QDir>
#include <QGuiApplication>
#include <cstdio>

// Renders one PNG for each theme size and stops at the first failure, leaving the icons already
// written in place. Returns 2 for wrong usage and 1 for a failed write.
int main(int argc, char** argv) {
    // Lets the tool run on a machine without a display; must be set before the application object
    // is created.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: korbelin_icons FOLDER\n", stderr);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (const int size : AppIcon::kThemeSizes) {
        // The size fills both places of %2, so 48 gives "48x48/apps" under the root.
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
        if (!QDir().mkpath(folder) ||
            !AppIcon::render(size).save(folder + QStringLiteral("/hu.korbelin.Korbelin.png"))) {
            std::fprintf(stderr, "korbelin_icons: cannot write into %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
