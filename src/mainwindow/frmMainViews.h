#pragma once
// The catalogue views of the main window: the five views' default items and sizes, the
// track list opened when its view is first shown, the details pane and its delayed
// reload, the item count, the one-row refresh after an edit, and the letter, status and
// keyword filters. Installed into a main window once it is made.

#include "mainwindow/uTableViewCustomizations.h"
#include "mainwindow/uViewFilters.h"

#include <QHash>

#include <QEvent>
#include <QObject>
#include <QPointer>

class DatasetModel;
class QAction;
class GridDatasetRowSource;
class GridView;
class QComboBox;
class QLabel;
class QMenu;
class QWidget;
class TDataModuleMain;
class TDetailsThrottle;
class TZRVDetailsPane;
class TZRVMainForm;

// WM_USER+11: refresh the release row of this ID after an edit elsewhere.
class TRefreshRecordEvent : public QEvent
{
public:
    static constexpr QEvent::Type WM_USER_REFRESH_RECORD = QEvent::Type(QEvent::User + 11);
    explicit TRefreshRecordEvent(qint64 id) : QEvent(WM_USER_REFRESH_RECORD), ReleaseID(id) {}
    const qint64 ReleaseID;
};

class TZRVViewsController : public QObject
{
    Q_OBJECT

public:
    TZRVViewsController(TZRVMainForm &form, TDataModuleMain *dm);
    // The controller installed in the window; none before InstallCatalogueViews.
    static TZRVViewsController *Of(const TZRVMainForm &form);

    TZRVDetailsPane *Details() const { return FDetails; }
    TDetailsThrottle *DetailTimer() const { return FThrottle; }
    QLabel *ItemCountLabel() const { return FItemCount; }
    QWidget *QuickFilterBar() const { return pnlQuickFilter; }
    QComboBox *QuickSearchBy() const { return cbQuickSearchBy; }
    QMenu *StatusMenu() const { return FStatusMenu; }

    // The focused view's row count in the status bar.
    void UpdateItemCount();
    // The details of the current release, now.
    void RefreshDetails();
    // Opens the track list under the hourglass and binds its view, once.
    void EnsureTracksOpen();
    // The custom fields' captions, editors and offering in the views and the details.
    void ApplyCustomFields();

    // Filters of the focused view.
    void LetterButtonClick(const QString &caption);
    void StatusFilterButtonClick(const QString &status);
    void FilterStatusAll();
    void Search();
    void ShowAll();
    void BuildStatusFilterMenu();

    // A preset on the active table view; false (nothing done) elsewhere.
    bool ApplyPreset(TTableViewPreset preset);
    QAction *Preset(const QString &name) const { return FPresets.value(name); }

    // The refresh of one release row after a post (WM_USER+11 for another row).
    void ReleasePosted(qint64 id);
    void WMRefreshRecord(qint64 id);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SetUpViews();
    void SetUpQuickFilterBar();
    void SetUpPresets();
    void UpdateTrackCaptions();
    void CurrentReleaseChanged();
    void ActiveViewChanged();
    GridView *Active() const;

    TZRVMainForm &FForm;
    TDataModuleMain *FDM;
    TZRVDetailsPane *FDetails = nullptr;
    TDetailsThrottle *FThrottle = nullptr;
    QLabel *FItemCount = nullptr;
    QWidget *pnlQuickFilter = nullptr;
    QComboBox *cbQuickSearchBy = nullptr;
    QMenu *FStatusMenu = nullptr;
    DatasetModel *FTracksModel = nullptr;
    GridDatasetRowSource *FTracksSource = nullptr;
    QPointer<GridView> FCountedView;
    QVariant FLastReleaseID;
    QHash<QString, QAction *> FPresets;
    TFilterRef FQuickFilter, FStatusFilter, FKeywordFilter;
};

// Builds the views' content, the details pane and the filter commands into the window.
TZRVViewsController *InstallCatalogueViews(TZRVMainForm &form, TDataModuleMain *dm);
