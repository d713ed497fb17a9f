#pragma once
// The barcode list of the barcode dialog: codes read from camera frames are
// added once, whatever their case and surrounding blanks; on OK the typed list
// is trimmed and its duplicates removed.

#include <QImage>
#include <QString>
#include <QStringList>

// The text of the barcode in `bitmap`; empty when none was found or reading failed.
QString ScanBarcodeFromBitmap(const QImage &bitmap);

// Appends the scanned code, lower-cased and trimmed, unless a line already
// equals it in that form; true when it was added.
bool AddScannedBarcode(QStringList &lines, const QString &scanned);

// Trims every line, drops empty ones and keeps only the last of equal lines
// (compared exactly), in the order of those last occurrences.
QStringList CleanBarcodeLines(const QStringList &lines);
