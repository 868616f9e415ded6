/*
 * Runs a caller's paint function against either an SVG generator or a raster image and collects
 * the encoded file in a memory buffer. Title and description reach only the SVG; failures in both
 * branches throw the same kind of message.
 */
#include "plot/picture_bytes.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSvgGenerator>

#include <stdexcept>

namespace batchplot {

std::string PictureBytes(const std::string& format, QSize size, const QString& title, const QString& description,
                         const std::function<void(QPainter&)>& paint, const char* option) {
  const bool svg = format == "svg";
  const std::string failure = std::string(option) + (svg ? ": cannot draw the SVG picture" : ": cannot draw the PNG picture");
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (svg) {
    QSvgGenerator gen;
    gen.setOutputDevice(&buffer);
    gen.setSize(size);
    gen.setViewBox(QRect(QPoint(0, 0), size));
    gen.setTitle(title);
    gen.setDescription(description);
    QPainter p;
    if (!p.begin(&gen)) throw std::runtime_error(failure);
    paint(p);
    // The generator writes its document to the buffer when painting ends, so this must come before
    // the bytes are read.
    if (!p.end()) throw std::runtime_error(failure);
  } else {
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
      // The scope ends the painter before the image is saved.
      QPainter p(&img);
      paint(p);
    }
    // Quality 0 is the strongest compression for PNG; the picture is lossless either way.
    if (!img.save(&buffer, "PNG", 0)) throw std::runtime_error(failure);
  }
  buffer.close();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace batchplot
