/*
 * Turns a track dataset into disc groups in a single pass, formatting each track's text on the
 * way. A new group starts when the disc number differs from the previous row's, so the grouping
 * relies on the order of the rows.
 */
#include "mainwindow/uDetailsRows.h"

#include "core/uStringUtils.h"
#include "platform/dataset/Dataset.h"

#include <cmath>

QString TrackRowText(int trackNo, const QString &artist, const QString &title, double length)
{
    // Artist and title go in with one arg call, so a "%3" inside an artist's name is not taken for
    // the title's place.
    QString text =
        QStringLiteral("%1. %2 - %3").arg(trackNo, 2, 10, QLatin1Char('0')).arg(artist, title);
    // A day has 86400 seconds, so 0.0025 becomes 216. Rounding keeps a product just under a whole
    // second from losing that second.
    if (length != 0.0)
        text += QStringLiteral(" (") + SecondsToMinSec(qint64(std::llround(length * 86400.0))) +
                QLatin1Char(')');
    return text;
}

QList<TDetailsDisc> BuildTrackRows(Dataset &tracks, const QString &discLabel)
{
    QList<TDetailsDisc> discs;
    if (!tracks.isOpen())
        return discs;
    const int id = tracks.fieldIndex(QStringLiteral("ID"));
    const int disc = tracks.fieldIndex(QStringLiteral("DiscNo"));
    const int no = tracks.fieldIndex(QStringLiteral("TrackNo"));
    const int artist = tracks.fieldIndex(QStringLiteral("Artist"));
    const int title = tracks.fieldIndex(QStringLiteral("TrackTitle"));
    const int length = tracks.fieldIndex(QStringLiteral("TrackLength"));
    // A field the dataset lacks gives a null value, which reads as 0 or empty text below.
    auto at = [&tracks](int row, int field) {
        return field < 0 ? QVariant() : tracks.valueAt(row, field);
    };
    // Rows are read by position, so the cursor never moves and no control notices.
    for (int row = 0; row < tracks.recordCount(); ++row) {
        const int discNo = at(row, disc).toInt();
        // Only the last group is compared: disc numbers 1, 1, 2, 1 give three groups, the third
        // again for disc 1.
        if (discs.isEmpty() || discs.constLast().DiscNo != discNo) {
            TDetailsDisc d;
            d.DiscNo = discNo;
            d.Caption =
                QStringLiteral("%1: %2").arg(discLabel).arg(discNo, 2, 10, QLatin1Char('0'));
            discs.append(d);
        }
        TVGTrackRowObj track;
        track.ID = at(row, id).toLongLong();
        track.DisplayValue = TrackRowText(at(row, no).toInt(), at(row, artist).toString(),
                                          at(row, title).toString(), at(row, length).toDouble());
        discs.last().Tracks.append(track);
    }
    return discs;
}
