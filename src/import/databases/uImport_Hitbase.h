#pragma once
// Hitbase 2012 catalogues: THitbaseReader recovers the albums, this importer writes them in
// one catalogue transaction for the whole run.

#include "import/uImporterClass.h"

ZRV_IMPORTER_CLASS(TZRVImporter_Hitbase2012, TZRVImporter)
