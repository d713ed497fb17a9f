/*
 * Loads a shared library that lies beside the executable and turns a list of symbol names into
 * function pointers, under one lock, keeping the outcome, good or bad, by file name for later
 * calls.
 */
#include "platform/modules/ProgramModule.h"

#include <QFileInfo>
#include <QLibrary>

#include <map>
#include <memory>
#include <mutex>

namespace platform {

const ProgramModule &LoadProgramModule(const QString &fileName,
                                       std::initializer_list<const char *> symbols)
{
    static std::mutex mutex;
    static std::map<QString, std::unique_ptr<ProgramModule>> modules;
    const std::lock_guard lock(mutex);
    // Indexing adds a null entry for a new name, so null means a first request. Map entries and
    // the objects they own do not move, which keeps returned references valid.
    std::unique_ptr<ProgramModule> &module = modules[fileName];
    if (module)
        return *module;
    module = std::make_unique<ProgramModule>();
    // Beside the running program; /proc/self/exe needs no application object, so tools
    // without one find their modules too.
    const QString dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    QLibrary lib(dir + QLatin1Char('/') + fileName);
    if (!lib.load()) {
        module->error = lib.errorString();
        return *module;
    }
    // Gathered apart, so that a missing symbol leaves the module's list empty instead of half
    // filled.
    std::vector<QFunctionPointer> functions;
    for (const char *symbol : symbols) {
        const QFunctionPointer function = lib.resolve(symbol);
        if (!function) {
            module->error =
                QStringLiteral("%1 lacks %2").arg(lib.fileName(), QLatin1String(symbol));
            return *module;
        }
        functions.push_back(function);
    }
    module->functions = std::move(functions);
    return *module;
}

} // namespace platform
