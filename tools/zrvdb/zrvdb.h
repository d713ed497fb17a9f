#pragma once
// The catalogue inspector's subcommand table. A source file of this folder
// adds a subcommand with one line:
//     ZRVDB_COMMAND("show", "show PATH ID", runShow);
// where runShow takes the arguments after the subcommand's name and returns
// the exit code.

#include <QString>
#include <QStringList>

#include <memory>

class TDataModuleMain;

struct ZrvdbCommand {
    QString name;
    QString usage;
    int (*run)(const QStringList &args);
};

QList<ZrvdbCommand> &zrvdbCommands();

struct ZrvdbRegistrar {
    ZrvdbRegistrar(const char *name, const char *usage, int (*run)(const QStringList &))
    {
        zrvdbCommands().append({QString::fromUtf8(name), QString::fromUtf8(usage), run});
    }
};

#define ZRVDB_CONCAT2(a, b) a##b
#define ZRVDB_CONCAT(a, b) ZRVDB_CONCAT2(a, b)
#define ZRVDB_COMMAND(name, usage, fn)                                                             \
    static const ZrvdbRegistrar ZRVDB_CONCAT(zrvdbRegistrar_, __LINE__)(name, usage, fn)

// Connects to a catalogue as the program does; the upgrade question is
// answered with `answerYes`. Returns null and prints the reason on standard
// error when the file is refused or cannot be opened.
std::unique_ptr<TDataModuleMain> zrvdbOpen(const QString &path, bool answerYes = true);
// Writes a line to standard output / standard error (UTF-8).
void zrvdbOut(const QString &line);
void zrvdbErr(const QString &line);
