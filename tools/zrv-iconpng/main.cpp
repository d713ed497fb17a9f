// zrv-iconpng: draws the SVG icons of icon sets into PNGs of each folder size.
//   zrv-iconpng [-platform offscreen] SET_FOLDER...
// A set has size folders N (SET/N/*.svg, listed smallest first in its index.theme). For
// every icon and every N this writes SET/png/N/<name>.png: what Qt's theme lookup gives for
// an N x N request, that is the SVG of folder N or, where the icon has none there, the SVG
// of the folder nearest in size (the smaller on a tie), drawn as Qt's SVG icon engine
// draws it: the default size scaled into the square keeping its aspect, on a transparent
// premultiplied image. The program reads these instead of parsing and drawing the SVGs at
// every start. The set's index.theme does not list the png folders: Qt would take a PNG
// over the SVG beside it for every size that folder serves, not only its own.

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "zrv-iconpng: %s\n", qUtf8Printable(message));
    return 1;
}

// What QSvgIconEngine::pixmap draws for an N x N request.
QImage render(const QString &svgPath, int size)
{
    QSvgRenderer renderer(svgPath);
    if (!renderer.isValid())
        return {};
    QSize actual = renderer.defaultSize();
    if (!actual.isNull())
        actual.scale(size, size, Qt::KeepAspectRatio);
    if (actual.isEmpty())
        return {};
    QImage image(actual, QImage::Format_ARGB32_Premultiplied);
    image.fill(0x00000000);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image;
}

// Writes the file only when its bytes change, so an unchanged icon keeps its time.
bool writeIfChanged(const QString &path, const QByteArray &bytes)
{
    QFile old(path);
    if (old.open(QIODevice::ReadOnly) && old.readAll() == bytes)
        return true;
    old.close();
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList sets = app.arguments().mid(1);
    if (sets.isEmpty())
        return fail(QStringLiteral("usage: zrv-iconpng [-platform offscreen] SET_FOLDER..."));
    int written = 0;
    for (const QString &set : sets) {
        const QDir root(set);
        if (!root.exists())
            return fail(set + QStringLiteral(": no such folder"));
        QList<int> sizes;
        for (const QString &folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool numeric = false;
            const int size = folder.toInt(&numeric);
            if (numeric && size > 0)
                sizes.append(size);
        }
        std::sort(sizes.begin(), sizes.end());
        // Each icon name with the sizes that have its SVG.
        QMap<QString, QList<int>> icons;
        for (int size : sizes)
            for (const QString &svg : QDir(root.filePath(QString::number(size)))
                                          .entryList({QStringLiteral("*.svg")}, QDir::Files))
                icons[QFileInfo(svg).completeBaseName()].append(size);
        for (int size : sizes) {
            const QString target = root.filePath(QStringLiteral("png/%1").arg(size));
            if (!QDir().mkpath(target))
                return fail(target + QStringLiteral(": cannot be made"));
            for (auto it = icons.cbegin(); it != icons.cend(); ++it) {
                // The nearest size with the icon; the first (smaller) one wins a tie.
                int source = it.value().constFirst();
                for (int candidate : it.value())
                    if (std::abs(candidate - size) < std::abs(source - size))
                        source = candidate;
                const QString svg =
                    root.filePath(QStringLiteral("%1/%2.svg").arg(source).arg(it.key()));
                const QImage image = render(svg, size);
                if (image.isNull())
                    return fail(svg + QStringLiteral(": not a drawable SVG"));
                QByteArray bytes;
                {
                    QBuffer buffer(&bytes);
                    buffer.open(QIODevice::WriteOnly);
                    if (!image.save(&buffer, "PNG"))
                        return fail(svg + QStringLiteral(": not saved as PNG"));
                }
                const QString png = target + u'/' + it.key() + QStringLiteral(".png");
                if (!writeIfChanged(png, bytes))
                    return fail(png + QStringLiteral(": cannot be written"));
                ++written;
            }
        }
    }
    if (written == 0)
        return fail(QStringLiteral("no SVG icons in ") + sets.join(QStringLiteral(", ")));
    return 0;
}
