#pragma once
// What the barcode reader asks of its module (zrv_zxing): find the first barcode in a
// grey picture. Loaded on first use, so that starting the program does not load zxing-cpp.

// Raised whenever these calls change, so that a module from another build is refused.
constexpr int kBarcodeModuleVersion = 1;

// Returns 1 and sets `text` (UTF-8, freed with the module's free function) when a
// barcode was found, 0 when none was, -1 when the call was refused (another version).
using BarcodeScanFn = int (*)(int version, const unsigned char *gray, int width, int height,
                              int bytesPerLine, char **text);
using BarcodeFreeFn = void (*)(char *text);
constexpr const char kBarcodeScanSymbol[] = "zrv_zxing_scan";
constexpr const char kBarcodeFreeSymbol[] = "zrv_zxing_free";
