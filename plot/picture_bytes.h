#pragma once
/// A picture drawn into memory as the bytes of an SVG or PNG file, for the
/// caller to write and check: a full disk cannot then leave half a picture
/// that looks complete.

#include <QPainter>
#include <QSize>
#include <QString>

#include <functional>
#include <string>

namespace batchplot {

/// Draws `size` pixels with `paint` on a white page and returns the file's
/// bytes, as SVG when `format` is "svg", else as PNG. `option` ("--plot")
/// heads the message of the std::runtime_error thrown when it cannot be drawn.
std::string PictureBytes(const std::string& format, QSize size, const QString& title, const QString& description,
                         const std::function<void(QPainter&)>& paint, const char* option);

}  // namespace batchplot
