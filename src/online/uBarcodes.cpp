/*
 * Reads a barcode from an image and keeps the list of barcode lines trimmed and free of
 * duplicates.
 */
#include "online/uBarcodes.h"

#include "platform/barcode/BarcodeScanner.h"

#include <QSet>

QString ScanBarcodeFromBitmap(const QImage &bitmap)
{
    return platform::scanBarcode(bitmap);
}

bool AddScannedBarcode(QStringList &lines, const QString &scanned)
{
    const QString key = scanned.toLower().trimmed();
    if (key.isEmpty())
        return false;
    for (const QString &line : lines) {
        if (line.toLower().trimmed() == key)
            return false;
    }
    lines << key;
    return true;
}

QStringList CleanBarcodeLines(const QStringList &lines)
{
    QStringList kept;
    QSet<QString> seen;
    // Walking from the end keeps the last of equal lines, and prepending restores the order: A, B,
    // A gives B, A.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || seen.contains(line))
            continue;
        seen.insert(line);
        kept.prepend(line);
    }
    return kept;
}
