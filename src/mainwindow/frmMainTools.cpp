// The main window's tool commands: statistics, the duplicate finder, copying between
// catalogue files, friends and loans, the SQL console and the options window.

#include "core/uKWStrings.h"
#include "database/dmMain.h"
#include "editors/frmDuplicates.h"
#include "editors/frmExecSQL.h"
#include "editors/frmFriends.h"
#include "editors/frmLoanManager.h"
#include "editors/frmOptions.h"
#include "editors/frmSplitMergeCopyMove.h"
#include "editors/frmStats.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainViews.h"

#include <stdexcept>

void TZRVMainForm::BindToolCommands()
{
    // The windows that may change releases leave the views to be read again.
    auto refresh = [this] {
        if (const auto handler = FHandlers.value(QStringLiteral("actRefresh")))
            handler();
    };

    // The options window works without a catalogue.
    On("actOptions", [this] {
        auto *options = qobject_cast<TOptionsForm *>(
            FContext.OnFirstUse(FContext.OptionsForm, QStringLiteral("OptionsForm")));
        if (!options)
            throw std::runtime_error("The options window cannot be made here");
        options->SetMainWindow(this);
        const QString language = GetCurrentLanguage();
        // The window follows the options changed on OK by itself (OptionChanged).
        if (options->exec() == QDialog::Accepted)
            return;
        if (GetCurrentLanguage() == language)
            return;
        // The window switches the language as it is picked; Cancel takes the switch back.
        LoadUILanguage(language);
        options->InitLanguage();
        InitLanguage(true);
    });

    TDataModuleMain *dm = FContext.DataModuleMain;
    if (!dm)
        return;
    On("actShowStats", [this, dm] { ShowStatistics(this, dm); });
    On("actFindDuplicates", [this, dm, refresh] {
        ShowFindDuplicates(this, dm);
        refresh();
    });
    On("actDBSplitMerge", [this, refresh] {
        ShowSplitMergeDB(this);
        refresh();
    });
    On("actEditFriends", [this, dm] { ShowFriendsList(*dm, this); });
    On("actLoanManager", [this, dm] { ShowLoanManager(*dm, this); });
    On("actExecSQL", [this, dm, refresh] {
        ShowExecSQL(*dm, this);
        refresh();
    });
}
