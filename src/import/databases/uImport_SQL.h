#pragma once
// Importers that read another cataloguing program's database through SQL: SQLite files,
// Firebird files and MS Access files. The base runs four templates per source (count, select,
// releases, tracks) and turns their rows into releases; a source class names its driver,
// connection, template prefix and texts. No source file is ever written.

#include "core/uDownloader.h"
#include "import/uImporterClass.h"

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class QSqlRecord;
class TAlbumRelease;

// The template's text: <program folder>/<name>.sql when that file exists (a byte-order mark
// chooses its encoding, else the ANSI code page), else the built-in text of that name
// (compared without regard to case). Raises when neither exists.
QString LoadSQLTemplate(const QString &Name);
// The built-in template of that name; a null text when there is none.
QString BuiltInSQLTemplate(const QString &Name);

// Where the Firebird password lives in the settings store, and its default.
inline constexpr const char *FirebirdPasswordValueName = "FirebirdPassword";
inline constexpr const char *FirebirdPasswordDefault = "plumbvine";
QString FirebirdPassword();

// Picture downloads of a "_URL" column: at most this many bytes, within this time.
inline constexpr qint64 SQLPictureMaxBytes = 16 * 1024 * 1024;
inline constexpr int SQLPictureTimeoutMs = 15000;

class TZRVImporter_SQL : public TZRVImporter
{
    Q_OBJECT

public:
    using TZRVImporter::TZRVImporter;
    ~TZRVImporter_SQL() override;

    // Expands "%RelativePath%", "%DBFilenameWithoutExt%" (any case) and environment
    // references of a picture path template for the source file.
    static QString ExpandPicturePath(const QString &Template, const QString &SourcePath);

protected:
    void Import() override;

    virtual QString GetDriverID() const = 0;
    // name=value lines, each ending in CR LF.
    virtual QString GetConnectionParams() const = 0;
    virtual QString GetSQLPrefix() const = 0;
    virtual void BeforeConnect() {}
    virtual void AfterConnect(QSqlDatabase &Connection) { Q_UNUSED(Connection); }
    virtual QString PrepareSQL(const QString &SQL) { return SQL; }

private:
    QSqlDatabase OpenSource(const QString &ConnectionName);
    void ListJob(QSqlDatabase &Db);
    void ImportJob(QSqlDatabase &Db);
    int CountReleases(QSqlDatabase &Db);
    void CopyFieldsToRelease(const QSqlRecord &Row, TAlbumRelease &Release) const;
    void AddPictureFromURL(const QString &URL, TAlbumRelease &Release);

    std::unique_ptr<QTemporaryDir> FWorkDir;
    std::unique_ptr<TDownloader> FDownloader;
    bool FBlobTypeIsText = false; // QIBASE: a text blob column is a memo, not a field
};

class TZRVImporter_MSAccesss : public TZRVImporter_SQL
{
    Q_OBJECT

public:
    using TZRVImporter_SQL::TZRVImporter_SQL;
    // True when the mdbtools programs that stage an Access file are installed.
    static bool CheckForMissingDrivers();

protected:
    QString GetDriverID() const override { return QStringLiteral("MSAcc"); }
    QString GetConnectionParams() const override;
};

class TZRVImporter_SQLite : public TZRVImporter_SQL
{
    Q_OBJECT

public:
    using TZRVImporter_SQL::TZRVImporter_SQL;

protected:
    QString GetDriverID() const override { return QStringLiteral("SQLite"); }
    QString GetConnectionParams() const override;
};

class TZRVImporter_Firebird : public TZRVImporter_SQL
{
    Q_OBJECT

public:
    using TZRVImporter_SQL::TZRVImporter_SQL;
};

struct TMusicLabelFlags {
    bool HasConditionTable = false;
    bool HasConditionInline = false;
    bool HasUpc = false;
    bool HasTrackSeconds = false;
    bool HasTrackLength = false;
    bool HasVinylSide = false;
};

class TZRVImporter_MusicLabel : public TZRVImporter_Firebird
{
    Q_OBJECT

public:
    using TZRVImporter_Firebird::TZRVImporter_Firebird;
    static TZRVImporterClass Describe(TZRVImporterClass c);
    // The placeholders of the MusicLabel templates filled for a schema.
    static QString FillPlaceholders(const QString &SQL, const TMusicLabelFlags &Flags);

protected:
    QString GetDriverID() const override { return QStringLiteral("FB"); }
    QString GetConnectionParams() const override;
    QString GetSQLPrefix() const override { return QStringLiteral("musiclabel"); }
    void BeforeConnect() override;
    void AfterConnect(QSqlDatabase &Connection) override;
    QString PrepareSQL(const QString &SQL) override { return FillPlaceholders(SQL, FFlags); }

private:
    TMusicLabelFlags FFlags;
};

#define ZRV_SQL_SOURCE(Class, Base, Prefix)                                                        \
    class Class : public Base                                                                      \
    {                                                                                              \
    public:                                                                                        \
        using Base::Base;                                                                          \
        static TZRVImporterClass Describe(TZRVImporterClass c);                                    \
                                                                                                   \
    protected:                                                                                     \
        QString GetSQLPrefix() const override { return QStringLiteral(Prefix); }                   \
    };

ZRV_SQL_SOURCE(TZRVImporter_MusicNizer, TZRVImporter_SQLite, "musicnizer")
ZRV_SQL_SOURCE(TZRVImporter_Catraxx, TZRVImporter_MSAccesss, "catraxx")
ZRV_SQL_SOURCE(TZRVImporter_GSoft4U_MC, TZRVImporter_MSAccesss, "gsoft4u")
ZRV_SQL_SOURCE(TZRVImporter_CD_Trustee, TZRVImporter_MSAccesss, "cd_trustee")
ZRV_SQL_SOURCE(TZRVImporter_Extreme_Music_Manager, TZRVImporter_MSAccesss, "extreme_music_manager")
ZRV_SQL_SOURCE(TZRVImporter_Album_Player, TZRVImporter_MSAccesss, "album_player")
ZRV_SQL_SOURCE(TZRVImporter_Wensoft, TZRVImporter_MSAccesss, "wensoft")
ZRV_SQL_SOURCE(TZRVImporter_Music_Database_2000, TZRVImporter_MSAccesss, "music_database_2000")

#undef ZRV_SQL_SOURCE

// Another catalogue of this program: the list comes from the templates, while an import
// copies each release with every column, its tracks in their order, credits, pictures and
// custom fields, as copying between catalogues does.
class TZRVImporter_ZRV : public TZRVImporter_SQLite
{
    Q_OBJECT

public:
    using TZRVImporter_SQLite::TZRVImporter_SQLite;
    static TZRVImporterClass Describe(TZRVImporterClass c);

protected:
    QString GetSQLPrefix() const override { return QStringLiteral("zrv"); }
    void Import() override;

private:
    void CopyJob();
};
