#pragma once
// The duplicate finder's search: the statement that lists the rows sharing
// the values of a set of fields, and removing the releases marked for deletion.

#include "platform/dataset/SqlConnection.h"

#include <QList>
#include <QString>

// A column of the finder: the result column's name, its caption and the name
// of the editor-repository item that shows its values (empty for plain text).
struct TDuplicateField {
    TDuplicateField() = default;
    TDuplicateField(const QString &fieldName, const QString &fieldDisplayName,
                    const QString &repositoryItem = {})
        : FieldName(fieldName), FieldDisplayName(fieldDisplayName), RepositoryItem(repositoryItem)
    {
    }
    QString FieldName;
    QString FieldDisplayName;
    QString RepositoryItem;
};
using TDuplicateFieldList = QList<TDuplicateField>;

// The search statement for one field set over `tableName` (a table or a
// parenthesised sub-select of the program's own). Rows whose compared values
// are null are never listed; groups come ordered by the set's fields.
QString BuildDuplicatesSQL(const QString &tableName, const TDuplicateFieldList &preset);

// The releases' table expression: only the columns the finder shows, plus
// the number of tracks of each release as TotalTracksCount (no pictures).
QString ReleasesDuplicatesTable();
// The finder's columns for releases (captions as language keys' texts), and
// its field sets: (Artist, ReleaseName), (Barcode), (No).
TDuplicateFieldList ReleasesDuplicatesVisibleFields();
QList<TDuplicateFieldList> ReleasesDuplicatesPresets();

// Adds `id` to the marks when it is not there, else removes it; true when it
// is marked afterwards.
bool ToggleDuplicateMark(QList<qint64> &marks, qint64 id);

// Deletes the releases `ids` in one transaction, in statements of at most 500
// ids; their tracks, credits, pictures and loans go with them (cascades).
void DeleteReleasesByIds(SqlConnection &connection, const QList<qint64> &ids);
