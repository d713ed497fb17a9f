/*
 * Turns the URLs of a drop into cleaned local paths, once, when the object is made, so it does not
 * need the event or its data afterwards.
 */
#include "core/ui/uFileCatcher.h"

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace {

QStringList localFiles(const QMimeData &data)
{
    QStringList files;
    // Only local files are paths; addresses of other schemes are not dropped files.
    for (const QUrl &url : data.urls())
        if (url.isLocalFile())
            files.append(QDir::cleanPath(url.toLocalFile()));
    return files;
}

} // namespace

TFileCatcher::TFileCatcher(const QDropEvent &event)
    : TFileCatcher(*event.mimeData(), event.position().toPoint())
{
}

TFileCatcher::TFileCatcher(const QMimeData &data, const QPoint &dropPoint)
    : FFiles(localFiles(data)), FDropPoint(dropPoint)
{
}

QString TFileCatcher::Files(int index) const
{
    if (index < 0 || index >= FFiles.size())
        return {};
    return FFiles.at(index);
}

bool TFileCatcher::CanAccept(const QMimeData *data)
{
    // Uses the same filter as the constructor, so an accepted drag yields at least one file when
    // dropped.
    return data && !localFiles(*data).isEmpty();
}
