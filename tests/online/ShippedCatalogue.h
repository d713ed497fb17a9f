#pragma once
// The shipped services catalogue and its stylesheets for tests that talk to a local server
// in the two services' shapes.

#include "core/uDefaults.h"

#include <QDir>
#include <QFile>
#include <QString>

namespace onlinetest {

inline QString shippedFolder()
{
    return qEnvironmentVariable("ZRV_SOURCE_DIR") + QStringLiteral("/src/resources/InfoGrabber/");
}

// Copies the shipped catalogue and stylesheets into the program's folder for them; false
// when one could not be copied.
inline bool installShippedFiles()
{
    const QString folder = GetInfoGrabberFolder();
    const QStringList names = QDir(shippedFolder()).entryList(QDir::Files);
    if (!names.contains(QStringLiteral("infograbber.xml")))
        return false;
    for (const QString &name : names) {
        QFile::remove(folder + name);
        if (!QFile::copy(shippedFolder() + name, folder + name))
            return false;
    }
    return true;
}

// The shipped catalogue's text with both services' addresses at `baseUrl`.
inline QString shippedCatalogueAt(const QString &baseUrl)
{
    QFile file(shippedFolder() + QStringLiteral("infograbber.xml"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    text.replace(QStringLiteral("https://api.discogs.com"), baseUrl);
    text.replace(QStringLiteral("https://musicbrainz.org"), baseUrl);
    return text;
}

} // namespace onlinetest
