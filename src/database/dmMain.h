#pragma once
// The database module: the one connection to the open catalogue file and the
// shared datasets over it, opening, creating, upgrading and compacting files,
// and the nested transactions every editor and writer works in. Main thread only.

#include "core/uDialogTypes.h"
#include "platform/dataset/Dataset.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/SqlConnection.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class TAlbumRelease;
class TransactionGuard;

// How long a connection to a catalogue waits for a lock that another connection or
// program holds, before the statement fails as "busy": the connections that open, check,
// recover or upgrade a catalogue.
inline constexpr int CatalogueBusyTimeoutMs = 5000;
// The same wait for the module's own connection once a catalogue is open: its statements
// run on the main thread, which must not stand still for seconds while another program
// keeps the file locked; the statement fails instead, and says so in words.
inline constexpr int CatalogueInteractiveBusyTimeoutMs = 500;
// The driver options that set it.
QString CatalogueConnectOptions();

// Modal results of a question, as the message dialog returns them.

class TDataModuleMain : public QObject
{
    Q_OBJECT
public:
    explicit TDataModuleMain(QObject *parent = nullptr);
    ~TDataModuleMain() override;

    // The connection ("MainConnection") and the shared datasets, owned here.
    SqlConnection *ADConnection = nullptr;
    Dataset *qReleasesMain = nullptr;
    Dataset *qReleaseInfo = nullptr;
    Dataset *qTracksDetail = nullptr;
    Dataset *qTracksAll = nullptr;
    Dataset *qOtherPictures = nullptr;
    Dataset *qMusiciansPerRelease = nullptr;
    Dataset *qMusiciansPerTrack = nullptr;
    Dataset *qFriends = nullptr;
    Dataset *qLoans = nullptr;
    Dataset *qStats = nullptr;
    Dataset *qRunQuery = nullptr;

    // The one question the module asks (converting a version-1000 file): a
    // Yes/No question that returns the modal result (unset: mrNo, so nothing
    // is changed without an answer). The main window installs the dialog.
    std::function<int(const QString &text)> OnQuestion;

    // Validates, opens, upgrades and opens the datasets; updates the recent
    // list. Validation failures are announced through `warning` and leave the
    // open catalogue as it was; other errors throw DatasetError, in words when
    // another program kept the file locked. True when the file is now open
    // (with its datasets, or without them after a declined conversion); false
    // after a validation failure. Nothing is written to a file that fails.
    bool ConnectToDB(const QString &path);
    // Builds a new catalogue at `path` from `script` (see GetNewDatabaseSQL);
    // the open catalogue is closed. Throws DatasetError.
    void CreateNewDB(const QString &path, const QString &script);
    static QString GetNewDatabaseSQL();
    // The rows qReleasesMain holds, as one SELECT (the list reads them in two
    // passes); for comparisons.
    static QString ReleasesListSql();
    static QString GetConnectionParams(const QString &path);
    // Commits every open transaction level, then compacts the file.
    void VacuumDB();
    int GetDBVersion();
    void ExecSQL(const QString &sql);
    // First column of the first row as an integer, -1 when null or no row.
    qint64 ExecSQLAndGetID(const QString &sql);
    bool IsConnected() const;
    QString DatabasePath() const;

    void StartTransaction();
    void CommitTransaction();
    void RollbackTransaction();

    static void PostIfApplicable(Dataset *dataset);
    static void CancelIfApplicable(Dataset *dataset);
    void DisableControlsAll();
    void EnableControlsAll();
    void InitLanguage();
    static Field *FindFieldByDisplayLabel(Dataset *dataset, const QString &text);

    // Writing a release and reading the current one back; their definitions
    // live in dmMainRelease.cpp. AddAlbumReleaseToDB throws after rolling back.
    void AddAlbumReleaseToDB(TAlbumRelease *AlbumRelease, bool AssignNewNo = true);
    // Adds the release `SourceID` of another catalogue reached through `Source` with its
    // tracks, credits and pictures, every column as the source holds it (new keys only), in
    // one transaction level of its own; throws after rolling back. Returns the new key.
    qint64 AddReleaseFromCatalogue(SqlConnection &Source, qint64 SourceID);
    std::unique_ptr<TAlbumRelease> CurrentReleaseToAlbumRelease();
    int GetNextReleaseNo();
    // The default value of a new release's field when `Value` is empty.
    QVariant GetDefaultFieldValue(const QVariant &Value, const QString &FieldName);

signals:
    // A catalogue was opened (its datasets are open) or closed.
    void catalogueOpened();
    void catalogueClosed();
    // A release row was saved (qReleasesMain or qReleaseInfo posted an edit).
    void releasePosted(qint64 id);
    // A warning for the user with an OK button; without a listener it goes
    // to the debug log.
    void warning(const QString &text);
    // The splash screen's status line; carries a language key.
    void splashText(const QString &key);

private:
    // While AddAlbumReleaseToDB writes, its posts are no saved edits to announce.
    int m_writingRelease = 0;
    bool m_catalogueOpen = false;
    bool m_mainPostInserts = false;
    // While the controls are disabled (a run of writes), the release list's
    // track totals and the release-info row are read once at the end.
    bool m_releasesStale = false;
    bool m_releaseInfoStale = false;
    void announceClosed();

    // The largest collection number as the last release written left it,
    // valid while the file shows the same change stamp; it spares a scan of
    // every release for each release a batch writes. Only a memo confirmed
    // after a commit is used: a rollback changes rows without a new stamp.
    struct NoMemo {
        QList<qint64> stamp;
        std::optional<qint64> largest; // none: no release has a number
        bool committed = false;
    };
    std::optional<NoMemo> m_noMemo;
    void rememberLargestNo(const QVariant &writtenNo, const QList<qint64> &stampAfterCommit);

    void writeRelease(TAlbumRelease *AlbumRelease, bool AssignNewNo, TransactionGuard &transaction,
                      qint64 &addedId);
    // A release's tracks and their credits go straight to the file on statements kept from
    // release to release; the datasets write them where the tables are not as expected.
    class TrackRowWriter;
    std::shared_ptr<TrackRowWriter> m_trackWriter;
    bool m_tracksWrittenPastDatasets = false;
    bool writeTracksDirectly(const TAlbumRelease &AlbumRelease, qint64 releaseId);
    void writeTracksThroughDatasets(const TAlbumRelease &AlbumRelease);
    void setUpDatasets();
    void openConnection(const QString &path);
    void openCatalogue(const QString &path);
    void splash(const QString &key);
    void warn(const QString &text);
};

// Routines on dataset fields used by the writers and the import wizard
// (defined with the release writer).
bool IsFieldImportable(const Field *field);
void ApplyFieldValue(Field *field, const QVariant &Value);

// Rolls back what a killed writer left beside a catalogue (a hot journal or
// an unreplayed log), so that the read-only validator sees the file as it
// was. True when there was nothing to do or it was done; false, with the
// reason, when the file or its folder cannot be written; `busy` then tells
// whether another connection kept the file locked past the busy time-out.
bool RecoverInterruptedWrite(const QString &path, QString *error = nullptr, bool *busy = nullptr);

// Lets the release model read country attributes with the image module's
// country list (the model sits in a lower library). The program calls it at
// start; every TDataModuleMain calls it too. Calling it again does no harm.
void InstallCountryCodeNormalizer();

// The one instance, created by the program at start.
extern TDataModuleMain *DataModuleMain;
