// zrv-langtable: compiles a UI language file into the compact table the program reads
// instead of parsing the file (see core/langtable/uLangTable.h).
//   zrv-langtable INPUT.xml OUTPUT
// Fails, and writes nothing, when the file does not parse.

#include "core/langtable/uLangTable.h"

#include <QFile>
#include <QSaveFile>
#include <QString>

#include <cstdio>

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "zrv-langtable: %s\n", qUtf8Printable(message));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3)
        return fail(QStringLiteral("usage: zrv-langtable INPUT.xml OUTPUT"));
    const QString inputPath = QString::fromLocal8Bit(argv[1]);
    const QString outputPath = QString::fromLocal8Bit(argv[2]);

    QFile input(inputPath);
    if (!input.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1").arg(inputPath));
    const QByteArray xml = input.readAll();

    QString error;
    const auto table = ParseLanguageXml(xml, true, &error);
    if (!table)
        return fail(QStringLiteral("%1 does not parse: %2").arg(inputPath, error));

    const QByteArray compact = EncodeLanguageTable(*table, xml);
    QSaveFile output(outputPath);
    if (!output.open(QIODevice::WriteOnly) || output.write(compact) != compact.size() ||
        !output.commit())
        return fail(QStringLiteral("cannot write %1").arg(outputPath));
    return 0;
}
