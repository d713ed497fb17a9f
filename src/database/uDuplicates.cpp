/*
 * Builds the statement that lists rows sharing the values of a field set, supplies the table
 * expression, columns and field sets for releases, and deletes releases by id. A preset and
 * ReleasesDuplicatesTable() go into BuildDuplicatesSQL together, so the field names in the lists
 * must also be result columns of that expression.
 */
#include "database/uDuplicates.h"

#include "core/uKWStrings.h"
#include "database/uCopyReleases.h"
#include "platform/dataset/TransactionGuard.h"

#include <QStringList>

namespace {

const QString CRLF = QStringLiteral("\r\n");

// "No" is a keyword of SQL; every name goes in quoted.
QString quoted(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

} // namespace

QString BuildDuplicatesSQL(const QString &tableName, const TDuplicateFieldList &preset)
{
    // The inner select finds the value groups with more than one row, and the join brings back the
    // full rows of those groups. For barcodes A, A, B, null, null the groups are A and null, but
    // null = null is not true in the join, so the two A rows are listed. The preset needs at least
    // one field, or the SELECT and GROUP BY lists stay empty.
    QStringList fields, join, order;
    for (const TDuplicateField &f : preset) {
        fields.append(quoted(f.FieldName));
        join.append(QStringLiteral("R.%1 = R2.%1").arg(quoted(f.FieldName)));
        order.append(QStringLiteral("R.") + quoted(f.FieldName));
    }
    const QString fieldList = fields.join(QStringLiteral(", "));
    return QStringList{QStringLiteral("SELECT"),
                       QStringLiteral("    R.*"),
                       QStringLiteral("FROM"),
                       QStringLiteral("  ") + tableName + QStringLiteral(" R JOIN"),
                       QStringLiteral("    (SELECT ") + fieldList,
                       QStringLiteral("     FROM ") + tableName,
                       QStringLiteral("     GROUP BY ") + fieldList,
                       QStringLiteral("     HAVING COUNT(*) > 1"),
                       QStringLiteral("    ) R2 ON ") + join.join(QStringLiteral(" AND ")),
                       QStringLiteral("ORDER BY"),
                       QStringLiteral("  ") + order.join(QStringLiteral(", "))}
        .join(CRLF);
}

QString ReleasesDuplicatesTable()
{
    // The count is a sub-select, so a release without tracks stays in the result with 0 and one
    // with ten tracks is still a single row.
    return QStringLiteral(
        "(SELECT RR.ID, RR.Artist, RR.ReleaseName, RR.ReleaseYear, RR.MediaType, RR.Barcode, "
        "RR.\"No\", RR.Label, (SELECT COUNT(*) FROM Tracks2 T WHERE T.ReleaseId = RR.ID) AS "
        "TotalTracksCount FROM Releases2 RR)");
}

TDuplicateFieldList ReleasesDuplicatesVisibleFields()
{
    const auto f = [](const char *name, const char *key, const char *item = "") {
        return TDuplicateField(QLatin1String(name), GetLangString(QLatin1String(key)),
                               QLatin1String(item));
    };
    return {
        f("Artist", "cSReleasesFieldArtist"),
        f("ReleaseName", "cSReleasesFieldReleaseName"),
        f("ReleaseYear", "cSReleasesFieldReleaseYear", "repSimplePositiveNumber"),
        f("MediaType", "cSReleasesFieldMediaTypeId", "repMediaTypes"),
        f("Barcode", "cSReleasesFieldBarcode"),
        f("No", "cSReleasesFieldNo", "repSimplePositiveNumber"),
        f("Label", "cSReleasesFieldLabel"),
        f("TotalTracksCount", "cSReleasesInfoFieldTotalTracksCount", "repSimplePositiveNumber")};
}

QList<TDuplicateFieldList> ReleasesDuplicatesPresets()
{
    const auto f = [](const char *name, const char *key) {
        return TDuplicateField(QLatin1String(name), GetLangString(QLatin1String(key)));
    };
    // Fields within a set are joined by AND: two releases must agree on both artist and name to
    // match the first set.
    return {{f("Artist", "cSReleasesFieldArtist"), f("ReleaseName", "cSReleasesFieldReleaseName")},
            {f("Barcode", "cSReleasesFieldBarcode")},
            {f("No", "cSReleasesFieldNo")}};
}

bool ToggleDuplicateMark(QList<qint64> &marks, qint64 id)
{
    // removeAll also clears repeated entries, so a removed id is gone altogether.
    if (marks.removeAll(id) > 0)
        return false;
    marks.append(id);
    return true;
}

void DeleteReleasesByIds(SqlConnection &connection, const QList<qint64> &ids)
{
    if (ids.isEmpty())
        return;
    // 1200 ids make three statements (500, 500 and 200); the shared transaction keeps an error in
    // a later one from leaving the earlier deletions in place.
    TransactionGuard transaction(connection);
    for (const QString &idList : JoinIDsChunked(ids))
        connection.exec(QStringLiteral("DELETE FROM Releases2 WHERE ID IN (%1);").arg(idList));
    transaction.commit();
}
