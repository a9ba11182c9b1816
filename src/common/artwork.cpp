#include "common/artwork.h"

#include <QColor>
#include <QImageReader>

namespace scaffaro {

QImage RenderArtwork(const QString& resource, const QSize& size)
{
    QImageReader reader(resource);
    if (resource.endsWith(QLatin1String(".svg")))
        reader.setScaledSize(size);
    return reader.read();
}

QImage BuiltInPicture(const QString& resource, const QSize& size)
{
    QImage image = RenderArtwork(resource, size).convertToFormat(QImage::Format_RGB32);
    if (image.size() != size) {
        image = QImage(size, QImage::Format_RGB32);
        image.fill(QColor(0xE0, 0xE9, 0xF1));
    }
    return image;
}

} // namespace scaffaro
