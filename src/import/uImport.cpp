/*
 * Builds the table of importers, one descriptor for each importer class with its name, input type,
 * file extension and abilities. fixedName or keyName fills a descriptor, and for all entries but
 * one the class's own Describe takes it and returns what goes into the list. ImporterClasses keeps
 * one such list for the whole run, and IndexOfImporterClass turns a class name into a position in
 * a given list.
 */
#include "import/uImport.h"

#include "import/databases/uImport_Collectorz.h"
#include "import/databases/uImport_Hitbase.h"
#include "import/databases/uImport_MCM.h"
#include "import/databases/uImport_MusicWizard.h"
#include "import/databases/uImport_SQL.h"
#include "import/uImport_CSV.h"
#include "import/uImport_Discogs.h"
#include "import/uImport_MP3s.h"
#include "import/uImport_MTN.h"
#include "import/uImport_Playlist.h"
#include "import/uImport_XML.h"

namespace {

// Each value is a bit of its own, so one argument carries several abilities: Select | Driver is 1
// + 8 = 9. A further flag needs the next free bit, 16.
enum Flag : unsigned { Select = 1, Paste = 2, Drop = 4, Driver = 8 };

TZRVImporterClass fixedName(const char *className, const char *name, TZRVImporterInputType type,
                            const char *ext, unsigned flags)
{
    TZRVImporterClass c;
    c.ClassName = QLatin1String(className);
    c.DisplayName = QLatin1String(name);
    c.ImporterType = type;
    c.FileExt = QLatin1String(ext);
    // Each test yields the bit itself or 0: with flags 9, Select gives 1 and Driver gives 8, both
    // counting as set, while Paste and Drop give 0.
    c.CanSelectWhichAlbumsToImport = flags & Select;
    c.CanCopyAndPasteData = flags & Paste;
    c.AllowsDragNDrop = flags & Drop;
    c.NeedToCheckForMissingDrivers = flags & Driver;
    return c;
}

// Puts a key such as cSImporterCSVDisplayName into DisplayName and marks it as one, so code that
// shows the name must test DisplayNameIsKey first.
TZRVImporterClass keyName(const char *className, const char *key, TZRVImporterInputType type,
                          const char *ext, unsigned flags)
{
    TZRVImporterClass c = fixedName(className, key, type, ext, flags);
    c.DisplayNameIsKey = true;
    return c;
}

} // namespace

// Makes a new list on each call, with 25 entries when withMelomania is set and 24 otherwise.
QList<TZRVImporterClass> BuildImporterClasses(bool withMelomania)
{
    // The wizard maps its list position straight to this order, so entries are only
    // ever appended.
    QList<TZRVImporterClass> list{
        TZRVImporter_ZRV::Describe(fixedName("TZRVImporter_ZRV", "Zorvane", iitFile, "db", Select)),
        TZRVImporter_CSV::Describe(
            keyName("TZRVImporter_CSV", "cSImporterCSVDisplayName", iitFile, "csv", Paste)),
        TZRVImporter_MP3s::Describe(
            keyName("TZRVImporter_MP3s", "cSImporterMP3sDisplayName", iitFolder, "", Drop)),
        TZRVImporter_Catraxx::Describe(
            fixedName("TZRVImporter_Catraxx", "Catraxx", iitFile, "mdb", Select | Driver)),
        TZRVImporter_Collectorz_Chunked::Describe(fixedName("TZRVImporter_Collectorz_Chunked",
                                                            "Collectorz Music Collector", iitFile,
                                                            "xml", Select)),
        TZRVImporter_MusicLabel::Describe(
            fixedName("TZRVImporter_MusicLabel", "CodeAero MusicLabel", iitFile, "fdb", Select)),
        TZRVImporter_OrangeCD::Describe(
            fixedName("TZRVImporter_OrangeCD", "OrangeCD", iitFile, "oxl", Select)),
        TZRVImporter_CDPedia::Describe(
            fixedName("TZRVImporter_CDPedia", "CDPedia", iitFile, "xml", Select)),
        TZRVImporter_GSoft4U_MC::Describe(fixedName("TZRVImporter_GSoft4U_MC",
                                                    "GSOFT4U Music Collection", iitFile, "mdb",
                                                    Select | Driver)),
        TZRVImporter_VinylManager::Describe(
            fixedName("TZRVImporter_VinylManager", "Vinyl Manager", iitFile, "xml", Select)),
        TZRVImporter_MusicNizer::Describe(
            fixedName("TZRVImporter_MusicNizer", "MusicNizer", iitFile, "dmu", Select)),
        TZRVImporter_CD_Trustee::Describe(
            fixedName("TZRVImporter_CD_Trustee", "CD Trustee", iitFile, "mdb", Select | Driver)),
        TZRVImporter_Extreme_Music_Manager::Describe(fixedName("TZRVImporter_Extreme_Music_Manager",
                                                               "Extreme Music Manager", iitFile,
                                                               "mdb", Select | Driver)),
        TZRVImporter_Album_Player::Describe(
            fixedName("TZRVImporter_Album_Player", "AlbumPlayer", iitFile, "mdb", Select | Driver)),
        TZRVImporter_Wensoft::Describe(fixedName(
            "TZRVImporter_Wensoft", "Wensoftware Music Library", iitFile, "dbd", Select | Driver)),
        TZRVImporter_Music_Database_2000::Describe(fixedName("TZRVImporter_Music_Database_2000",
                                                             "Music Database 2000", iitFile, "mdb",
                                                             Select | Driver)),
    };
    // This entry takes position 16, after the sixteen above, and moves the later ones by one:
    // TZRVImporter_MTN is at 17 with it and at 16 without. A position therefore holds only for
    // lists built with the same argument. The entry goes in as fixedName made it, with no Describe
    // step.
    if (withMelomania)
        list << fixedName("TZRVImporter_Melomania", "Melomania", iitFile, "imc", Select);
    list << TZRVImporter_MTN::Describe(
                fixedName("TZRVImporter_MTN", "Mixonaut", iitFile, "mtn", Drop))
         << TZRVImporter_MusicCatalogMaster::Describe(fixedName(
                "TZRVImporter_MusicCatalogMaster", "Music Catalog Master", iitFolder, "", Select))
         << TZRVImporter_MusicWizard8::Describe(
                fixedName("TZRVImporter_MusicWizard8", "Music Wizard 8", iitFile, "abs", Select))
         << TZRVImporter_Hitbase2012::Describe(
                fixedName("TZRVImporter_Hitbase2012", "Hitbase 2012", iitFile, "hdbx", Select))
         << TZRVImporter_AudioCatalog::Describe(
                fixedName("TZRVImporter_AudioCatalog", "Audio Catalog", iitFile, "ac", Drop))
         << TZRVImporter_Playlist::Describe(
                fixedName("TZRVImporter_Playlist", "Playlist (M3U / PLS)", iitFile, "m3u", Drop))
         << TZRVImporter_DiscogsCollectionByUsername::Describe(
                keyName("TZRVImporter_DiscogsCollectionByUsername",
                        "cSImporterDiscogsCollectionByUsernameDisplayName", iitString, "", 0))
         << TZRVImporter_DiscogsCollectionByCSV::Describe(
                keyName("TZRVImporter_DiscogsCollectionByCSV",
                        "cSImporterDiscogsCollectionByCSVDisplayName", iitFile, "csv", Paste));
    return list;
}

const QList<TZRVImporterClass> &ImporterClasses()
{
    // Built at the first call and kept until the program ends; C++ runs this initialization once
    // even when several threads call. The reference handed out stays valid, so callers may keep
    // it.
    static const QList<TZRVImporterClass> list = BuildImporterClasses(ZRVWithMelomania);
    return list;
}

// Looks for an exact, case-sensitive match from the front. The result fits only the list passed
// in, and the -1 for an unknown name must be tested before it is used as an index.
int IndexOfImporterClass(const QList<TZRVImporterClass> &classes, const QString &className)
{
    for (int i = 0; i < classes.size(); ++i)
        if (classes.at(i).ClassName == className)
            return i;
    return -1;
}

QString ImporterNotAvailableText(const TZRVImporterClass &importerClass)
{
    // ClassName is readable for every entry, while DisplayName may hold a key: for the CSV
    // importer the text would begin with cSImporterCSVDisplayName.
    return QStringLiteral("%1 is not available in this build").arg(importerClass.ClassName);
}
