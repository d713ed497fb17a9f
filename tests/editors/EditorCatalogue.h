#pragma once
// A small catalogue for the editor tests: three releases, the first with two discs of
// tracks, credits, flags, ratings, a cover and another picture; and reading the file back
// through a connection of its own.

#include "database/dmMain.h"
#include "platform/dataset/SqlConnection.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace editorfix {

inline QByteArray png(int w, int h, const QColor &color)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline void exec(SqlConnection &c, const QString &sql, const QVariantList &params = {})
{
    c.exec(sql, params);
}

// Release 1 "Blue Water" by "The Tides": disc 1 tracks 1-3, disc 2 tracks 1-2, two credits,
// live and rare, rating 7 (3.5 stars), a red cover and a green other picture. Releases 2
// and 3 hold one track each.
inline void makeCatalogue(const QString &path)
{
    {
        TDataModuleMain dm;
        dm.CreateNewDB(path, TDataModuleMain::GetNewDatabaseSQL());
    }
    SqlConnection c(QStringLiteral("editorfix"));
    c.setDatabaseName(path);
    c.open();
    c.startTransaction();
    const QByteArray cover = png(300, 300, QColor(200, 40, 40));
    exec(c,
         QStringLiteral("INSERT INTO Releases2 (ID, Artist, ReleaseName, \"No\", MediaType, Genre, "
                        "ReleaseYear, Label, IsLive, IsRare, Rating, Comments, LargePicture) "
                        "VALUES (1, 'The Tides', 'Blue Water', 1, 'CD', 'Rock', 1999, 'Harbour', "
                        "1, 1, 7, 'Recorded at sea', ?)"),
         {cover});
    exec(c, QStringLiteral("INSERT INTO Releases2 (ID, Artist, ReleaseName, \"No\", MediaType) "
                           "VALUES (2, 'Quiet Field', 'Morning', 2, 'LP')"));
    exec(c, QStringLiteral("INSERT INTO Releases2 (ID, Artist, ReleaseName, \"No\", MediaType) "
                           "VALUES (3, 'Stone Choir', 'Echoes', 3, 'CD')"));
    const QList<QVariantList> tracks{
        {1, 1, 1, QStringLiteral("Harbour Lights"), 4}, {2, 1, 1, QStringLiteral("Undertow"), 8},
        {3, 1, 1, QStringLiteral("Salt"), 6},           {4, 1, 2, QStringLiteral("Driftwood"), 0},
        {5, 1, 2, QStringLiteral("Low Tide"), 10},      {6, 2, 1, QStringLiteral("Dawn"), 2},
        {7, 3, 1, QStringLiteral("First Echo"), 0},
    };
    int no = 0;
    for (const QVariantList &t : tracks) {
        const int id = t[0].toInt();
        no = (id == 4 || id == 6 || id == 7) ? 1 : no + 1;
        exec(c,
             QStringLiteral(
                 "INSERT INTO Tracks2 (ID, ReleaseId, DiscNo, TrackNo, TrackTitle, "
                 "Artist, TrackLength, Rating) VALUES (?, ?, ?, ?, ?, 'The Tides', ?, ?)"),
             {id, t[1], t[2], no, t[3], (180 + id * 7) / 86400.0, t[4]});
    }
    exec(c, QStringLiteral("INSERT INTO Musicians2 (Musician, Instrument, ReleaseId) "
                           "VALUES ('Ann Reed', 'Vocals', 1), ('Ben Cole', 'Bass', 1)"));
    exec(c, QStringLiteral("INSERT INTO OtherPictures2 (ReleaseId, Picture) VALUES (1, ?)"),
         {png(120, 80, QColor(40, 160, 60))});
    c.commit();
    c.close();
}

// Rows of a query on the file, read through a connection of its own (values as texts,
// blobs as their size and a hash).
inline QList<QStringList> query(const QString &path, const QString &sql)
{
    QList<QStringList> rows;
    const QString name = QStringLiteral("editorfix-read");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql))
                while (q.next()) {
                    QStringList r;
                    for (int i = 0; i < q.record().count(); ++i) {
                        const QVariant v = q.value(i);
                        if (v.typeId() == QMetaType::QByteArray)
                            r << QStringLiteral("blob:%1:%2")
                                     .arg(v.toByteArray().size())
                                     .arg(qHash(v.toByteArray()));
                        else
                            r << v.toString();
                    }
                    rows << r;
                }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// Everything the editors can change, as one comparable list.
inline QList<QStringList> snapshot(const QString &path)
{
    QList<QStringList> all;
    all << query(path, QStringLiteral("SELECT ID, Artist, ReleaseName, \"No\", IsLive, IsRare, "
                                      "Rating, Comments, LargePicture FROM Releases2 ORDER BY ID"));
    all << query(path, QStringLiteral("SELECT ID, ReleaseId, DiscNo, TrackNo, TrackTitle, "
                                      "TrackLength, Rating FROM Tracks2 ORDER BY ID"));
    all << query(path, QStringLiteral("SELECT ID, Musician, Instrument, ReleaseId, TrackId FROM "
                                      "Musicians2 ORDER BY ID"));
    all << query(path,
                 QStringLiteral("SELECT ID, ReleaseId, Picture FROM OtherPictures2 ORDER BY ID"));
    return all;
}

} // namespace editorfix
