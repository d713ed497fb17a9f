#pragma once
// The disc and track rows of the details pane, read from the current release's tracks:
// a disc row "Disc No: 01" whenever the disc number changes, and one row per track
// "01. Artist - Title (m:ss)". No widgets.

#include <QList>
#include <QString>

class Dataset;

// One track row's object: the track's "ID" and its text.
struct TVGTrackRowObj {
    qint64 ID = 0;
    QString DisplayValue;
};

struct TDetailsDisc {
    int DiscNo = 0;
    QString Caption;
    QList<TVGTrackRowObj> Tracks;
};

// "01. Artist - Title", with " (m:ss)" when the length (a fraction of a day) is not 0.
QString TrackRowText(int trackNo, const QString &artist, const QString &title, double length);

// Reads the tracks from the first row to the last by position (the cursor stays where it
// is, so no control follows the walk). `discLabel` is the display name of "DiscNo". A
// closed dataset gives no rows.
QList<TDetailsDisc> BuildTrackRows(Dataset &tracks, const QString &discLabel);
