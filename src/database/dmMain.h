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

    // Raised after qReleaseInfo posted; the main window refreshes the row.
    std::function<void(Dataset &)> OnReleaseInfoAfterPost;
    // Messages to the user go through these so that tools and tests answer
    // without a window; the main window installs the message dialog.
    // OnWarning shows a warning with an OK button (unset: the debug log).
    std::function<void(const QString &text)> OnWarning;
    // OnQuestion asks a Yes/No question and returns the modal result
    // (unset: mrNo, so nothing is changed without an answer).
    std::function<int(const QString &text)> OnQuestion;
    // The splash screen's status line; receives a language key.
    std::function<void(const QString &key)> OnSplashText;

    // Validates, opens, upgrades and opens the datasets; updates the recent
    // list. Validation failures are shown through OnWarning and leave the
    // open catalogue as it was; other errors throw DatasetError.
    void ConnectToDB(const QString &path);
    // Builds a new catalogue at `path` from `script` (see GetNewDatabaseSQL);
    // the open catalogue is closed. Throws DatasetError.
    void CreateNewDB(const QString &path, const QString &script);
    static QString GetNewDatabaseSQL();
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
    static void EditIfApplicable(Dataset *dataset);
    static void CancelIfApplicable(Dataset *dataset);
    void DisableControlsAll();
    void EnableControlsAll();
    void InitLanguage();
    void UpgradeDB1To2();
    static Field *FindFieldByDisplayLabel(Dataset *dataset, const QString &text);

    // Writing a release and reading the current one back; their definitions
    // live in dmMainRelease.cpp. AddAlbumReleaseToDB throws after rolling back.
    void AddAlbumReleaseToDB(TAlbumRelease *AlbumRelease, bool AssignNewNo = true);
    std::unique_ptr<TAlbumRelease> CurrentReleaseToAlbumRelease();
    int GetNextReleaseNo();
    // The default value of a new release's field when `Value` is empty.
    QVariant GetDefaultFieldValue(const QVariant &Value, const QString &FieldName);

private:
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
    void rememberLargestNo(const QVariant &writtenNo);

    void setUpDatasets();
    void openConnection(const QString &path);
    void splash(const QString &key);
    void warn(const QString &text);
};

// Routines on dataset fields used by the writers and the import wizard
// (defined with the release writer).
bool IsFieldImportable(const Field *field);
void ApplyFieldValue(Field *field, const QVariant &Value);

// Lets the release model read country attributes with the image module's
// country list (the model sits in a lower library). The program calls it at
// start; every TDataModuleMain calls it too. Calling it again does no harm.
void InstallCountryCodeNormalizer();

// The one instance, created by the program at start.
extern TDataModuleMain *DataModuleMain;
