#pragma once
// Hitbase 2012 catalogues: THitbaseReader recovers the albums, this importer writes them in
// one catalogue transaction for the whole run.

#include "import/uImporterClass.h"

class TZRVImporter_Hitbase2012 : public TZRVImporter
{
    Q_OBJECT

public:
    using TZRVImporter::TZRVImporter;
    static TZRVImporterClass Describe(TZRVImporterClass c);

protected:
    void Import() override;
};
