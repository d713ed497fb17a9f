#pragma once
// Small pictures for tests, drawn at test time and encoded by Qt.

#include <QByteArray>
#include <QColor>

namespace imgfix {

// A w x h image of one colour, encoded in `format` ("PNG", "JPG", "BMP", ...).
QByteArray imageBytes(int w, int h, const char *format, QColor color = Qt::red);

} // namespace imgfix
