#pragma once
// The importer list: every importer's descriptor, in the order the wizard shows them.
// This unit includes the importers; they include only the descriptor's own header.

#include "import/uImporterClass.h"

#include <QList>
#include <QString>

// Whether this build carries the importer that is built only on request (ZRV_WITH_MELOMANIA).
#ifdef ZRV_WITH_MELOMANIA
inline constexpr bool ZRVWithMelomania = true;
#else
inline constexpr bool ZRVWithMelomania = false;
#endif

// The program's list, made once.
const QList<TZRVImporterClass> &ImporterClasses();
// The list as the build with or without the 32-bit-only importer has it.
QList<TZRVImporterClass> BuildImporterClasses(bool withMelomania);
// Position of the class in the list; -1 when absent.
int IndexOfImporterClass(const QList<TZRVImporterClass> &classes, const QString &className);

// The text "<class> is not available in this build" shown for an importer without a factory.
QString ImporterNotAvailableText(const TZRVImporterClass &importerClass);
