#pragma once
// The program's own list of units and of the objects its program block makes. Where a
// subsystem's window or module does not exist yet, a tiny stand-in takes its place; each
// is replaced by the real one when that subsystem arrives.

#include "core/ui/uStartup.h"

// The units' start and end; the services unit puts the installed downloader factory in
// the context.
std::vector<TStartupUnit> ProgramStartupUnits(const TStartupConfig &config,
                                              TZRVAppContext &context);
std::vector<TStartupObject> ProgramStartupObjects();
