#pragma once
// Small pictures for tests, drawn at test time and encoded by Qt.

#include <QByteArray>
#include <QColor>

namespace imgfix {

// A w x h image of one colour, encoded in `format` ("PNG", "JPG", "BMP", ...).
QByteArray imageBytes(int w, int h, const char *format, QColor color = Qt::red);

// A JPEG of a busy pattern, so that its scan data is long enough to be damaged.
QByteArray patternJpeg(int w, int h, bool progressive = false, bool grey = false);

// The JPEG with its first Huffman table made impossible (three codes of one bit, the
// counts still adding up to the symbols it lists): its header reads, decoding it fails.
QByteArray withImpossibleHuffmanTable(QByteArray jpeg);

} // namespace imgfix
