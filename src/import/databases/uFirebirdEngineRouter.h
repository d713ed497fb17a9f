#pragma once
// Checks, before a Firebird source is attached, that this program's engine can open the
// file's on-disk structure, and says what is needed when it cannot.

#include <QString>

#include <stdexcept>

class EFbEngineRouter : public std::runtime_error
{
public:
    explicit EFbEngineRouter(const QString &Message) : std::runtime_error(Message.toStdString()) {}
};

class EFbEngineUnsupported : public EFbEngineRouter
{
public:
    using EFbEngineRouter::EFbEngineRouter;
};

class EFbEngineMissing : public EFbEngineRouter
{
public:
    EFbEngineMissing(const QString &Message, QString AEngineFolder, QString AExpectedDll)
        : EFbEngineRouter(Message), EngineFolder(std::move(AEngineFolder)),
          ExpectedDll(std::move(AExpectedDll))
    {
    }
    QString EngineFolder; // the engine generation the file needs ("fb40")
    QString ExpectedDll;  // what has to be present to open it
};

// The ODS major this program's engine (embedded Firebird 3 through the QIBASE driver) opens.
inline constexpr quint16 BuiltInEngineOdsMajor = 12;

// Returns when the engine can open the file; raises one of the exceptions above otherwise.
void PrepareFirebirdEngine(const QString &SourcePath);
