// Draws the start window's artwork at the sizes the window shows it and
// writes it as one block of raw pixels, which the build puts into the
// program's resources:  draw_start_artwork <output file>
// The pictures are found by making the start window itself, so the block
// always holds what the window asks for.
#include "app/desktop_services_ui.h"
#include "app/start_window.h"
#include "common/artwork.h"
#include "common/widgets_ui.h"

#include <QApplication>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_start_artwork <output file>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    scaffaro::DesktopServices services;
    scaffaro::TfrmAvvio start(services);
    QList<scaffaro::PackedArtwork> pictures;
    for (const auto* picture : start.findChildren<scaffaro::PictureWidget*>()) {
        if (picture->artwork().isEmpty())
            continue;
        const QImage image = scaffaro::RenderArtwork(picture->artwork(), picture->artworkSize());
        if (image.isNull()) {
            std::fprintf(stderr, "cannot draw %s\n", qPrintable(picture->artwork()));
            return 1;
        }
        pictures.append({picture->artwork(), image});
    }
    QSaveFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly) || out.write(scaffaro::WriteArtworkPack(pictures)) < 0 ||
        !out.commit()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
