// Draws the program's icon at the sizes the desktop's icon theme keeps as
// pictures: draw_icon <icon.svg> <output folder> <size>...
// Each size goes to <output folder>/<size>x<size>/<name>.png.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

// Renders the SVG named first into one square PNG with a transparent background for each size
// argument, placing each under a folder named for its size; it exits with 2 on too few arguments
// and with 1 on an unreadable SVG or a failed write.
int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: draw_icon ICON.svg FOLDER SIZE...\n");
        return 2;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "draw_icon: %s is not a picture\n", argv[1]);
        return 1;
    }
    const QString name = QFileInfo(QString::fromLocal8Bit(argv[1])).completeBaseName();
    for (int i = 3; i < argc; ++i) {
        const int size = QByteArray(argv[i]).toInt();
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // Filled first so that pixels the SVG leaves unpainted stay transparent.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // With no target rectangle, the whole picture is scaled to fill the image.
        renderer.render(&painter);
        painter.end();
        // For example, folder out, size 48 and icon.svg give out/48x48/icon.png.
        const QString folder =
            QStringLiteral("%1/%2x%2").arg(QString::fromLocal8Bit(argv[2])).arg(size);
        if (!QDir().mkpath(folder) || !image.save(folder + u'/' + name + QStringLiteral(".png"))) {
            std::fprintf(stderr, "draw_icon: cannot write %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
