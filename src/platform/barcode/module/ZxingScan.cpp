// The barcode module: zxing-cpp behind two C functions (see BarcodeModule.h).

#include "platform/barcode/BarcodeModule.h"

// The library's text() gives UTF-8 with this set; without it, a wide string.
#define ZX_USE_UTF8 1

#include <ZXing/ReadBarcode.h>

#include <cstdlib>
#include <cstring>

// Wraps one zxing-cpp read in a C interface: the scan checks its arguments, reads the grey pixels
// and hands back a malloc'd UTF-8 copy, which the caller later gives to the free function. A
// refused call leaves `text` untouched; past that check it is set to null first, so it is non-null
// only when 1 is returned.
extern "C" __attribute__((visibility("default"))) int zrv_zxing_scan(int version,
                                                                     const unsigned char *gray,
                                                                     int width, int height,
                                                                     int bytesPerLine, char **text)
{
    if (version != kBarcodeModuleVersion || !gray || !text || width <= 0 || height <= 0)
        return -1;
    *text = nullptr;
    try {
        const ZXing::ImageView view(gray, width, height, ZXing::ImageFormat::Lum, bytesPerLine);
        const ZXing::Result result = ZXing::ReadBarcode(view);
        if (!result.isValid())
            return 0;
        const std::string found = result.text();
        // One byte extra holds the terminating zero: "ABC" takes 4 bytes.
        char *copy = static_cast<char *>(std::malloc(found.size() + 1));
        if (!copy)
            return 0;
        std::memcpy(copy, found.c_str(), found.size() + 1);
        *text = copy;
        return 1;
    } catch (...) {
        // No exception may cross the C boundary, so a throw counts as no barcode.
        return 0;
    }
}

extern "C" __attribute__((visibility("default"))) void zrv_zxing_free(char *text)
{
    std::free(text);
}
