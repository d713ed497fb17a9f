// zrvdb: a command-line inspector of catalogue files for tests and benchmarks.
//
// Exit status: 0 on success; 1 on an error; for validate and open, the validation result
// of a file that is refused (2 too small, 3 not SQLite, 4 not a catalogue, 6 cannot be
// read, 7 damaged, 8 a folder, and 1 for a missing file); 5 whenever another program keeps
// the catalogue locked (busy), whatever the command; 64 on a usage error.

#include "zrvdb.h"

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "database/dmMain.h"
#include "database/uDBValidator.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

#include <cstdio>

QList<ZrvdbCommand> &zrvdbCommands()
{
    static QList<ZrvdbCommand> commands;
    return commands;
}

void zrvdbOut(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void zrvdbErr(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stderr);
}

namespace {

// The exit status that says another program kept the catalogue locked; the validation
// result of a file in use has the same number.
constexpr int BusyExit = dbvInUse;
// Set when a command met another program's lock, so that its failure exits as busy.
bool g_metLock = false;

} // namespace

std::unique_ptr<TDataModuleMain> zrvdbOpen(const QString &path, bool answerYes)
{
    auto dm = std::make_unique<TDataModuleMain>();
    bool warned = false;
    const QMetaObject::Connection listener =
        QObject::connect(dm.get(), &TDataModuleMain::warning, [&warned](const QString &text) {
            warned = true;
            zrvdbErr(text);
        });
    dm->OnQuestion = [answerYes](const QString &) { return answerYes ? mrYes : mrNo; };
    try {
        dm->ConnectToDB(path);
    } catch (const DatasetError &e) {
        g_metLock = g_metLock || e.isBusy();
        zrvdbErr(e.message());
        return nullptr;
    }
    QObject::disconnect(listener);
    if (warned || !dm->IsConnected())
        return nullptr;
    return dm;
}

namespace {

int runCreate(const QStringList &args)
{
    if (args.size() != 1)
        return -1;
    try {
        TDataModuleMain dm;
        dm.CreateNewDB(args.at(0), TDataModuleMain::GetNewDatabaseSQL());
    } catch (const DatasetError &e) {
        zrvdbErr(e.message());
        return 1;
    }
    return 0;
}

int runValidate(const QStringList &args)
{
    if (args.size() != 1)
        return -1;
    const int code = ValidateDatabaseFile(args.at(0));
    zrvdbOut(QStringLiteral("%1 %2").arg(code).arg(DatabaseValidationText(code)).trimmed());
    return code;
}

int runOpen(const QStringList &args)
{
    QStringList rest = args;
    const bool answerNo = rest.removeAll(QStringLiteral("--no")) > 0;
    if (rest.size() != 1)
        return -1;
    // As the program does: an interrupted write is rolled back before the check.
    RecoverInterruptedWrite(rest.at(0));
    const int code = ValidateDatabaseFile(rest.at(0));
    if (code != dbvOK) {
        zrvdbErr(QStringLiteral("%1 %2").arg(code).arg(DatabaseValidationText(code)).trimmed());
        return code;
    }
    auto dm = zrvdbOpen(rest.at(0), !answerNo);
    if (!dm)
        return 1;
    QJsonObject tables;
    try {
        QSqlQuery q = dm->ADConnection->prepare(QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
            "ORDER BY name"));
        dm->ADConnection->execPrepared(q);
        QStringList names;
        while (q.next())
            names << q.value(0).toString();
        q.finish();
        for (const QString &name : std::as_const(names)) {
            QString quoted = name;
            quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
            tables.insert(
                name,
                dm->ADConnection->scalar(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(quoted))
                    .toLongLong());
        }
        QJsonObject out;
        out.insert(QStringLiteral("version"), dm->GetDBVersion());
        out.insert(QStringLiteral("tables"), tables);
        zrvdbOut(QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact)));
    } catch (const DatasetError &e) {
        zrvdbErr(e.message());
        return 1;
    }
    return 0;
}

ZRVDB_COMMAND("create", "create PATH", runCreate);
ZRVDB_COMMAND("validate", "validate PATH", runValidate);
ZRVDB_COMMAND("open", "open PATH [--no]", runOpen);

void usage()
{
    zrvdbErr(QStringLiteral("usage: zrvdb COMMAND ARGS"));
    for (const ZrvdbCommand &c : std::as_const(zrvdbCommands()))
        zrvdbErr(QStringLiteral("  zrvdb ") + c.usage);
    zrvdbErr(QStringLiteral(
        "exit status: 0 done, 1 error, 5 busy (another program keeps the catalogue locked),\n"
        "  64 usage error; validate and open exit with the validation result of a refused\n"
        "  file: 1 not found, 2 too small, 3 not SQLite, 4 not a catalogue, 6 cannot be read,\n"
        "  7 damaged, 8 a folder"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        LoadUILanguageFromResource(QStringLiteral("ENGLISHLANG"), QStringLiteral("English"));
    } catch (const std::exception &) {
        // Without the language table the messages are empty; codes still tell.
    }
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        usage();
        return 64;
    }
    const QString name = args.takeFirst();
    for (const ZrvdbCommand &c : std::as_const(zrvdbCommands())) {
        if (c.name != name)
            continue;
        int result = 0;
        try {
            result = c.run(args);
        } catch (const DatasetError &e) {
            zrvdbErr(e.message());
            return e.isBusy() ? BusyExit : 1;
        } catch (const std::exception &e) {
            zrvdbErr(QString::fromUtf8(e.what()));
            return 1;
        }
        if (result < 0) {
            usage();
            return 64;
        }
        return result != 0 && g_metLock ? BusyExit : result;
    }
    usage();
    return 64;
}
