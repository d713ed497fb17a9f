#include "platform/barcode/BarcodeScanner.h"

// The library's text() gives UTF-8 with this set; without it, a wide string.
#define ZX_USE_UTF8 1

#include <ZXing/ReadBarcode.h>

namespace platform {

QString scanBarcode(const QImage &image)
{
    if (image.isNull())
        return {};
    try {
        const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
        const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(),
                                    ZXing::ImageFormat::Lum, int(gray.bytesPerLine()));
        const ZXing::Result result = ZXing::ReadBarcode(view);
        if (!result.isValid())
            return {};
        return QString::fromStdString(result.text());
    } catch (...) {
        return {};
    }
}

} // namespace platform
