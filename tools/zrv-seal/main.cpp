// zrv-seal: seals a branding XML file into the "reg.enc" form the program reads.
//   zrv-seal --key-file KEYFILE INPUT.xml OUTPUT.enc
// The key file holds 64 hex digits. Never pass a key on the command line, where other
// users of the machine can read it.

#include "core/uOEM.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <cstdio>

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "zrv-seal: %s\n", qUtf8Printable(message));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 4 || args[0] != u"--key-file")
        return fail(QStringLiteral("usage: zrv-seal --key-file KEYFILE INPUT.xml OUTPUT.enc"));

    QFile keyFile(args[1]);
    if (!keyFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read the key file %1").arg(args[1]));
    const auto key = ParseBrandingKeyText(keyFile.read(4096));
    if (!key)
        return fail(QStringLiteral("%1 does not hold a key of 64 hex digits").arg(args[1]));

    QFile input(args[2]);
    if (!input.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1").arg(args[2]));
    const QByteArray plain = input.readAll();

    const QByteArray sealed = SealBrandingData(plain, *key);
    if (sealed.isEmpty())
        return fail(QStringLiteral("sealing failed"));
    QSaveFile output(args[3]);
    if (!output.open(QIODevice::WriteOnly) || output.write(sealed) != sealed.size() ||
        !output.commit())
        return fail(QStringLiteral("cannot write %1").arg(args[3]));
    return 0;
}
