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

#include <QScopeGuard>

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
        if (!OptionsForm)
            FContext.OnFirstUse(FContext.OptionsForm, QStringLiteral("OptionsForm"));
        if (!OptionsForm)
            throw std::runtime_error("The options window cannot be made here");
        OptionsForm->SetMainWindow(this);
        const QString language = GetCurrentLanguage();
        if (OptionsForm->exec() == QDialog::Accepted) {
            // The views take the custom fields and the article options as changed.
            BeginUpdateAll();
            {
                const auto endUpdate = qScopeGuard([&] { EndUpdateAll(); });
                if (TZRVViewsController *views = TZRVViewsController::Of(*this))
                    views->ApplyCustomFields();
                ApplyArticleHooks(false);
            }
            return;
        }
        if (GetCurrentLanguage() == language)
            return;
        // The window switches the language as it is picked; Cancel takes the switch back.
        LoadUILanguage(language);
        OptionsForm->InitLanguage();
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
