#pragma once
// Modules beside the running program. A part whose libraries are large and seldom needed
// lives in a "libzrv_<name>.so" file next to the program and is loaded on first use, so
// that starting the program does not load (and relocate) those libraries.

#include <QString>

#include <initializer_list>
#include <vector>

namespace platform {

// The functions asked of a module, in the order asked, or why there are none.
struct ProgramModule {
    std::vector<QFunctionPointer> functions; // every one resolved, or empty
    QString error;                           // why `functions` is empty

    bool loaded() const { return !functions.empty(); }
    template <typename Fn> Fn function(size_t index) const
    {
        return loaded() ? reinterpret_cast<Fn>(functions.at(index)) : nullptr;
    }
};

// Loads `fileName` from the running program's folder and resolves `symbols`, once per
// process, from whichever thread asks first; the module is never unloaded, since what it
// makes may live until the end. Each module is asked for the same symbols on every call;
// later calls return the first result.
const ProgramModule &LoadProgramModule(const QString &fileName,
                                       std::initializer_list<const char *> symbols);

} // namespace platform
