// The main window's commands on catalogue files: new, open, save, save as, optimise, the
// settings backup and the cover-picture wizard.

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uOptions.h"
#include "core/uSettingsBackup.h"
#include "core/ui/uDialogs.h"
#include "database/dmMain.h"
#include "database/uCatalogueFiles.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/uMainFileDialogs.h"
#include "online/ui/frmUpdateCoverImagesWizard.h"
#include "platform/ui/grid/GridView.h"

#include <QFileInfo>

#include <stdexcept>

namespace {

// New, Open and Save As share this description, so filter, extension and start folder agree; just
// the save flag differs.
TMainFileDialog databaseDialog(bool save)
{
    TMainFileDialog dialog;
    dialog.Save = save;
    dialog.Filter = QStringLiteral("Database File (*.db)|*.db|All files (*.*)|*.*");
    dialog.DefaultExt = QStringLiteral("db");
    dialog.InitialDir = GetDefaultDBFolder();
    return dialog;
}

} // namespace

// The ids are the key field's values in whichever view is active, not record numbers. The list is
// empty without a view, a row source or a key field.
QList<qint64> TZRVMainForm::SelectedReleaseIds() const
{
    QList<qint64> ids;
    GridView *view = ActiveView();
    if (!view)
        return ids;
    const GridController *c = view->controller();
    const GridRowSource *source = c->source();
    // -1 stands both for a missing source and for an unknown key field, so one test covers the
    // two.
    const int key = source ? source->fieldIndex(c->keyField()) : -1;
    if (key < 0)
        return ids;
    // Every filtered record counts, also one inside a collapsed group.
    for (const int record : c->records()) {
        if (c->isSelected(record))
            ids << source->value(record, key).toLongLong();
    }
    return ids;
}

// Without the data module no file command is bound. The handlers outlive this method, so they hold
// dm and the two local helpers by value.
void TZRVMainForm::BindFileCommands()
{
    TDataModuleMain *dm = FContext.DataModuleMain;
    if (!dm)
        return;
    auto open = [this, dm](const QString &path) {
        dm->ConnectToDB(path);
        // The path is stored only after a successful connection, so a failed opening leaves the
        // stored option as it was.
        if (dm->IsConnected())
            FOptions->SetValue(QStringLiteral("DBPath"), dm->DatabasePath());
        // The title takes the bare file name: "C:/music/rock.db" gives "rock.db", and an empty
        // path gives no document name.
        SetDocumentName(DBPath.isEmpty() ? QString() : QFileInfo(DBPath).fileName());
        BuildRecentFilesMenu();
    };
    // The catalogue file the user picks; once picked, the open catalogue's work is kept.
    auto pickAndSave = [this](bool forSaving) {
        const QString path = RunMainFileDialog(this, databaseDialog(forSaving));
        // The commit waits until a file is picked, so a cancelled dialog commits nothing.
        if (!path.isEmpty())
            FHandlers.value(QStringLiteral("actSaveDatabase"))();
        return path;
    };

    On("actSaveDatabase", [dm] {
        // Does nothing without a connection, so the other commands can run this handler without
        // asking first.
        if (dm->IsConnected())
            dm->CommitTransaction();
    });
    On("actNewDatabase", [this, dm, open] {
        // Unlike Open and Save As, this commits before the dialog, so the work is kept even when
        // the dialog is cancelled.
        FHandlers.value(QStringLiteral("actSaveDatabase"))();
        const QString path = RunMainFileDialog(this, databaseDialog(true));
        if (path.isEmpty())
            return;
        // Building anew the file that is open would empty the catalogue under its datasets.
        if (dm->IsConnected() && IsSameCatalogueFile(path, dm->DatabasePath())) {
            MessageBoxByType(this, GetLangString(QStringLiteral("cSMsgNewDatabaseIsOpen")),
                             mtWarning, mbOKOnly, mbOK);
            return;
        }
        dm->CreateNewDB(path, TDataModuleMain::GetNewDatabaseSQL());
        open(path);
    });
    On("actOpenDatabase", [pickAndSave, open] {
        const QString path = pickAndSave(false);
        if (!path.isEmpty())
            open(path);
    });
    On("actSaveDatabaseAs", [dm, pickAndSave, open] {
        const QString path = pickAndSave(true);
        // Picking the open file itself needs no copy: pickAndSave has just committed to it.
        if (path.isEmpty() || !dm->IsConnected() || IsSameCatalogueFile(path, dm->DatabasePath()))
            return;
        QString error;
        // The commit in pickAndSave came first, so the copy includes the latest work. If copying
        // fails, the exception skips open() and the present catalogue stays connected.
        if (!SaveCatalogueCopy(*dm->ADConnection, dm->DatabasePath(), path, &error))
            throw std::runtime_error(error.toStdString());
        // From here on the copy is the open catalogue, not the file it was made from.
        open(path);
    });
    On("actVacuumDB", [this, dm] {
        if (MessageBoxByType(this, GetLangString(QStringLiteral("cSConfirmOptimization")),
                             mtWarning, mbYesNo, mbYes) == mrYes)
            dm->VacuumDB();
    });
    On("actBackupSettings", [this] {
        TMainFileDialog dialog;
        dialog.Filter = QStringLiteral("Registry files (*.reg)|*.reg");
        dialog.DefaultExt = QStringLiteral("reg");
        dialog.FileName = QStringLiteral("ZRV_Settings.reg");
        const QString path = RunMainFileDialog(this, dialog);
        if (path.isEmpty())
            return;
        // The settings in use are written first, so that the backup holds them and not those of
        // the last save.
        SaveSettings();
        // The backup is built once just to see whether there is anything in it; if not, the picked
        // file is left untouched.
        if (SettingsKey.isEmpty() || BuildSettingsBackup(SettingsKey).isEmpty()) {
            MessageBoxByType(this, QStringLiteral("No settings found in registry."), mtInformation,
                             mbOKOnly, mbOK);
            return;
        }
        QString error;
        if (!WriteSettingsBackup(path, SettingsKey, &error))
            throw std::runtime_error(error.toStdString());
    });
    On("actDownloadCoverImagesForSelection", [this, dm] {
        // The wizard lives on the stack, so its ids and the refresh connection must be in place
        // before exec(), which returns once it is closed.
        TUpdateCoverImagesWizardForm wizard(dm, this);
        wizard.IDs = SelectedReleaseIds();
        connect(&wizard, &TUpdateCoverImagesWizardForm::refreshRequested, this,
                [this] { A("actRefresh")->trigger(); });
        wizard.exec();
    });
    On("actDownloadCoverImagesForAllRecords", [this] {
        // The selection must be made first, because the handler called next reads it through
        // SelectedReleaseIds.
        A("actSelectAll")->trigger();
        FHandlers.value(QStringLiteral("actDownloadCoverImagesForSelection"))();
    });
}
