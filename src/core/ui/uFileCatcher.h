#pragma once
// One drop of files from the file manager onto a window: the dropped paths in the order
// the file manager gave them and the drop point in the receiving widget.

#include <QPoint>
#include <QStringList>

class QDropEvent;
class QMimeData;

class TFileCatcher
{
public:
    explicit TFileCatcher(const QDropEvent &event);
    TFileCatcher(const QMimeData &data, const QPoint &dropPoint);

    // The full path at the 0-based index; empty outside the drop.
    QString Files(int index) const;
    int FileCount() const { return int(FFiles.size()); }
    QPoint DropPoint() const { return FDropPoint; }

    // Whether a drag carries local files, so a window can accept it.
    static bool CanAccept(const QMimeData *data);

private:
    QStringList FFiles;
    QPoint FDropPoint;
};
