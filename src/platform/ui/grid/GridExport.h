#pragma once
// Exporting and printing what a grid view shows: its visible items in display
// order as columns, and every filtered record in view order as rows, whatever is
// collapsed on screen. Writers of CSV (RFC 4180), fixed-width text, HTML, XML
// and Excel (xlsx); PDF, printing and preview draw pages (GridExportPrint.h).

#include <QFont>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class GridController;

// Percent done, 0 to 100.
using GridExportProgress = std::function<void(int percent)>;

struct GridExportTable {
    QStringList captions;
    QList<QStringList> texts;   // as shown
    QList<QVariantList> values; // the values behind them (numbers stay numbers)
};

GridExportTable CollectGridTable(const GridController &grid,
                                 const GridExportProgress &progress = {});

enum class GridExportFormat { Html, Excel, Text, Csv, Xml };

// Writes the table to `fileName` (replaced whole only when the export worked).
// False with the reason in `error`.
bool ExportGridTable(const GridExportTable &table, GridExportFormat format, const QString &fileName,
                     QString *error = nullptr, const GridExportProgress &progress = {});
bool ExportGrid(const GridController &grid, GridExportFormat format, const QString &fileName,
                QString *error = nullptr, const GridExportProgress &progress = {});
