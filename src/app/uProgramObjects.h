#pragma once
// The program's own list of units and of the objects its program block makes: the data
// modules, the main window with its player, the editors and the options window, each
// handed what it needs from the start-up's context.

#include "app/uStartup.h"

// The units' start and end; the services unit puts the installed downloader factory in
// the context.
std::vector<TStartupUnit> ProgramStartupUnits(const TStartupConfig &config,
                                              TZRVAppContext &context);
std::vector<TStartupObject> ProgramStartupObjects();
