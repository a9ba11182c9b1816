// Writes the program's PDF manual from its help topics; the build runs it and
// puts Guida.pdf beside the program.
#include "help/help_manual.h"

#include <QGuiApplication>
#include <QPdfWriter>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.pdf>\n", argv[0]);
        return 2;
    }
    // Fonts and pictures need a GUI application, but no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QString path = QString::fromLocal8Bit(argv[1]);
    QPdfWriter writer(path);
    writer.setPageLayout(scaffaro::HelpManualLayout());
    writer.setResolution(600);
    writer.setTitle(QStringLiteral("Scaffaro - Guida all'utilizzo del software"));
    writer.setCreator(QStringLiteral("Scaffaro"));
    if (scaffaro::PaintHelpManual(writer).isEmpty()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
