/*
 * Turns a picture into 8-bit grey rows, has the separately loaded zxing module scan them, and
 * copies the found text into a QString. A failure at any step gives an empty string.
 */
#include "platform/barcode/BarcodeScanner.h"

#include "platform/barcode/BarcodeModule.h"
#include "platform/modules/ProgramModule.h"

namespace platform {

QString scanBarcode(const QImage &image)
{
    if (image.isNull())
        return {};
    const ProgramModule &module = LoadProgramModule(QStringLiteral("libzrv_zxing.so"),
                                                    {kBarcodeScanSymbol, kBarcodeFreeSymbol});
    const auto scan = module.function<BarcodeScanFn>(0);
    // The numbers 0 and 1 are positions in the symbol list above, so its order must match.
    const auto release = module.function<BarcodeFreeFn>(1);
    if (!scan || !release) {
        qWarning("[Barcode] barcode reading is unavailable: %s", qUtf8Printable(module.error));
        return {};
    }
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    char *text = nullptr;
    if (scan(kBarcodeModuleVersion, gray.constBits(), gray.width(), gray.height(),
             int(gray.bytesPerLine()), &text) != 1 ||
        !text)
        return {};
    const QString result = QString::fromUtf8(text);
    // The module allocated the text, so its own function frees it, after the copy.
    release(text);
    return result;
}

} // namespace platform
