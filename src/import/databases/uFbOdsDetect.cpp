/*
 * Decodes the start of a Firebird file into a TFbOdsInfo and turns the ODS major found there into
 * engine names and readable text. The lookups take a bare major and share one table, so they work
 * without a file; only the header reader touches the disk.
 */
#include "import/databases/uFbOdsDetect.h"

#include "readers/ByteOrder.h"

#include <stdexcept>

#include <QFile>
#include <QStringList>

TFbOdsInfo ReadFirebirdHeader(const QString &FilePath)
{
    QFile file(FilePath);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Cannot open \"%1\": %2")
                                     .arg(FilePath, file.errorString())
                                     .toStdString());
    // A short file simply yields fewer bytes here; 68 are enough for the furthest field read
    // below.
    const QByteArray head = file.read(128);
    TFbOdsInfo info;
    // Byte 0 is the page type, 1 for a header page. The early return leaves Valid false and the
    // other fields zero.
    if (head.size() < 68 || head.at(0) != 1)
        return info;
    info.PageSize = quint16(byteorder::le16At(head, 16));
    const quint16 ods = quint16(byteorder::le16At(head, 18));
    // The top bit is the flag and the low 15 bits the major: 0x800C gives the flag and major 12.
    info.FirebirdFlag = ods & 0x8000;
    info.OdsMajor = ods & 0x7FFF;
    info.ImplementationId = quint16(byteorder::le16At(head, 60));
    // From ODS 12 on the implementation is four bytes (cpu, os, compiler, flags) and the
    // minor version moved behind it.
    info.OdsMinor = quint16(byteorder::le16At(head, info.OdsMajor >= 12 ? 64 : 62));
    info.Valid = true;
    return info;
}

namespace {

// The engine generations: the ODS major each opens, its folder and what it takes.
struct TEngineGeneration {
    quint16 OdsMajor;
    const char *Folder;
    const char *Engine;
};
constexpr TEngineGeneration kEngineGenerations[] = {
    {11, "fb25", "Firebird 2.5 engine (fbembed)"},
    {12, "fb30", "Firebird 3.0 engine (fbclient)"},
    {13, "fb40", "Firebird 4.0 or 5.0 engine (fbclient)"},
};

// Null when no entry matches; otherwise it points into the static table, so callers need not free
// it.
const TEngineGeneration *engineGeneration(quint16 OdsMajor)
{
    for (const TEngineGeneration &g : kEngineGenerations)
        if (g.OdsMajor == OdsMajor)
            return &g;
    return nullptr;
}

} // namespace

QString GetEngineFolderForOds(quint16 OdsMajor)
{
    const TEngineGeneration *g = engineGeneration(OdsMajor);
    return g ? QLatin1String(g->Folder) : QString();
}

QString GetEngineForOds(quint16 OdsMajor)
{
    const TEngineGeneration *g = engineGeneration(OdsMajor);
    return g ? QLatin1String(g->Engine) : QString();
}

QString DescribeOds(const TFbOdsInfo &Info)
{
    if (!Info.Valid)
        return QStringLiteral("invalid Firebird header");
    QString suffix;
    switch (Info.OdsMajor) {
    case 10:
        suffix = QStringLiteral(" (Firebird 1.x / InterBase)");
        break;
    case 11:
        // The minor indexes the list, so this bound keeps at() in range: 11.2 gives "11.2
        // (Firebird 2.5)", while 11.3 stays a bare "11.3".
        if (Info.OdsMinor <= 2)
            suffix =
                QStringList{QStringLiteral(" (Firebird 2.0)"), QStringLiteral(" (Firebird 2.1)"),
                            QStringLiteral(" (Firebird 2.5)")}
                    .at(Info.OdsMinor);
        break;
    case 12:
        suffix = QStringLiteral(" (Firebird 3.0)");
        break;
    case 13:
        if (Info.OdsMinor <= 1)
            suffix = Info.OdsMinor == 0 ? QStringLiteral(" (Firebird 4.0)")
                                        : QStringLiteral(" (Firebird 5.0)");
        break;
    default:
        break;
    }
    return QStringLiteral("%1.%2").arg(Info.OdsMajor).arg(Info.OdsMinor) + suffix;
}

// Unlike the table lookups, this has no empty result: each major other than 11 gets the fbclient
// name.
QString GetEngineDllName(quint16 OdsMajor)
{
    return OdsMajor == 11 ? QStringLiteral("fbembed.dll") : QStringLiteral("fbclient.dll");
}
