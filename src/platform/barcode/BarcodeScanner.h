#pragma once
// Reading a barcode from a picture (zxing-cpp, every format it knows, no hints).

#include <QImage>
#include <QString>

namespace platform {

// The text of the first barcode found in `image`; empty when there is none or
// the picture cannot be read.
QString scanBarcode(const QImage &image);

} // namespace platform
