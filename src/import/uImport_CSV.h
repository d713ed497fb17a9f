#pragma once
// The CSV importer: each row of a CSV file or of pasted text gives a few fields of one
// release, which an online service action looks up; the row's values are laid over the
// release found and the result is added to the catalogue.

#include "import/uImporterClass.h"

#include <QChar>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <memory>

class TAlbumRelease;
class TInfoGrabberServiceAction;
class TInfoGrabberServices;

// Which CSV column (from 0) fills which release field; owned by the wizard.
class TZRVImporter_CSV_MapFields : public QList<QPair<QString, int>>
{
public:
    bool IsMapped(const QString &fieldName) const;
    bool IsArtistReleaseSearchPossible() const;
    bool IsBarcodeSearchPossible() const;
    bool IsCatalogNoSearchPossible() const;
    bool IsASINSearchPossible() const;
    bool IsDiscogsIDSearchPossible() const;
    bool IsMusicBrainzIDSearchPossible() const;
};

// Reads the quoted cell whose opening quote stands at text[i]: its text (into `cell` when
// given), a doubled quote read as one, and `i` left behind the closing quote. False when the
// text ends inside the cell.
bool ReadQuotedCell(QStringView text, qsizetype &i, QChar quote, QString *cell);
// One text line split at `delimiter`, fields enclosed in `quote` honoured.
QStringList SplitCSVLine(const QString &line, QChar delimiter, QChar quote);
// The lines of a file joined into its records: a line break inside a quoted cell belongs to
// the cell, as spreadsheets write it. `lineEnds` holds the break that ended each line as the
// text has it; a line without one is joined with CR LF.
QStringList JoinCSVRecords(const QStringList &lines, QChar delimiter, QChar quote,
                           const QStringList &lineEnds = {});
// A text split into its lines, each line's break (CR LF, CR or LF; empty for the last line
// when it has none) into `lineEnds`.
QStringList SplitCSVText(const QString &text, QStringList *lineEnds);
// A mapped cell as the release field takes it: a date, date and time or decimal number of a
// field of that kind written in the user's regional format becomes that value; anything else
// stays the text.
QVariant CSVCellValue(const QString &fieldName, const QString &cell);

class TZRVImporter_CSV : public TZRVImporter
{
    Q_OBJECT

public:
    using TZRVImporter::TZRVImporter;
    static TZRVImporterClass Describe(TZRVImporterClass c);

    const TZRVImporter_CSV_MapFields *MapFields = nullptr; // not owned
    const TInfoGrabberServiceAction *Action = nullptr;     // not owned
    QChar Delimiter = QLatin1Char(',');
    QChar Quote = QLatin1Char('"');
    bool HasHeaders = false;
    int CodePage = 0; // 0: a byte-order mark, else the system code page (UTF-8, else ANSI)
    // The catalogue the action belongs to; the program's when null.
    const TInfoGrabberServices *Services = nullptr;

    // The lookup of one row: the found release with the row's values laid over it.
    std::unique_ptr<TAlbumRelease> CompleteFromServiceLookup(const TAlbumRelease &row) const;

protected:
    void Import() override;
};
