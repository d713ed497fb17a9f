#pragma once
// The catalogue views of the main window: the five views' default items and sizes, the
// track list opened when its view is first shown, the details pane and its delayed
// reload, the item count, the one-row refresh after an edit, and the letter, status and
// keyword filters; the blank CD of releases without a cover, the picture rows sized to
// their cards, the shelf on its bitmap, the keyword editor of the chosen field, and the
// opening of a release's folder. Installed into a main window once it is made.

#include "mainwindow/uTableViewCustomizations.h"
#include "mainwindow/uViewFilters.h"

#include <QHash>

#include <QEvent>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>

struct GridCellInfo;
class QPainter;
class TEditRepositoryItem;

class DatasetModel;
class QAction;
class GridDatasetRowSource;
class GridView;
class QComboBox;
class QLabel;
class QMenu;
class QToolButton;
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
    // WM_USER+9: the grouping of a table view changed; WM_USER+10: the group-by box moved.
    static constexpr QEvent::Type WM_USER_ADJUST_TABLEVIEW_GROUPING_CHANGED =
        QEvent::Type(QEvent::User + 9);
    static constexpr QEvent::Type WM_USER_ADJUST_TABLEVIEW_GROUPBY_CONTROLS =
        QEvent::Type(QEvent::User + 10);

    TZRVViewsController(TZRVMainForm &form, TDataModuleMain *dm);
    // The controller installed in the window; none before InstallCatalogueViews.
    static TZRVViewsController *Of(const TZRVMainForm &form);

    TZRVDetailsPane *Details() const { return FDetails; }
    TDetailsThrottle *DetailTimer() const { return FThrottle; }
    QLabel *ItemCountLabel() const { return FItemCount; }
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
    // Reads the track list's rows of one release again.
    void RefreshReleaseTracks(qint64 id);

    // The layout of the focused card view changed: the thumbnail and card views size the
    // picture row about as tall as wide; the shelf sizes it from its bitmap.
    void GridMainLayoutChanged();
    // The shelf bitmap of the chosen thumbnail size, when the shelf is the focused view.
    void ApplyShelfBackground();

    // The chosen "search by" field's editor takes the keyword box's place; a field
    // without one gives the plain text box back.
    void SearchByChanged();
    // The editor the keyword is entered in now: the field's own, or the text box.
    QWidget *SearchEditor() const;

    // Opens the current release's folder on the desktop; a missing one is reported.
    void OpenReleaseFolder();

    // The views' own texts from the language table (empty text, group-by hint, quick-filter
    // bar, customise button, presets, details categories), again at a language switch.
    void ApplyLanguage();
    // The table views' customise button with the presets' drop-down.
    QToolButton *CustomizeButton() const { return btnTableViewCustomize; }
    // The release the details pane shows for the focused view: the current release, the
    // focused track's release in the tracks view, 0 when the view shows no record.
    QVariant DetailsReleaseID() const;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SetUpViews();
    void SetUpQuickFilterBar();
    void SetUpPresets();
    void UpdateTrackCaptions();
    void CurrentReleaseChanged();
    void DetailsTargetChanged();
    void SetUpCustomizeButton();
    void PostAdjustGroupByControls();
    void WMAdjustTableViewGroupingChanged();
    void AdjustGroupByControls();
    void ActiveViewChanged();
    void SetUpCardViews();
    void SetUpSearchEditor();
    QVariant SearchValue(QString &displayText) const;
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
    QPointer<QWidget> FSearchEditor;
    TEditRepositoryItem *FSearchEditorItem = nullptr;
    bool FLayingOut = false;
    QToolButton *btnTableViewCustomize = nullptr;
    bool FAdjustPosted = false;
};

// The cards view's picture row is at most this tall (twice a thumbnail).
constexpr int MaxCardPictureHeight = 240;

// The shelf picture's share of the shelf bitmap's height by thumbnail size (0 small,
// 1 medium, 2 large); 0 for any other size.
double ShelfPictureFactor(int thumbSize);
// The shelf bitmap of a thumbnail size at a DPI scale: one board under one row of cards,
// repeated down the view. Small, medium and large differ in height.
QImage ShelfBitmap(int thumbSize, double scale = 1.0);

// How the shelf lays its cards on the bitmap: the picture row's lines, the card's width
// (the picture about square), the indent that centres a card on its board, and the space
// between rows of cards that makes every row start on the next board.
struct TShelfLayout {
    int Lines = 0;
    int CardWidth = 0;
    int CardIndent = 0;
    int LayerSeparator = 0;
};
TShelfLayout ShelfLayout(int bitmapHeight, double factor, int lineHeight, int titleHeight,
                         int border);

// Draws the blank CD, stretched over the cell's background, into a picture cell of the
// "ThumbPicture" item whose value is empty; false (nothing drawn) for every other cell.
bool DrawBlankCover(GridView *view, QPainter *painter, const QRect &rect, const GridCellInfo &cell);

// Draws a card's title row: its text wrapped over the row's lines, the last one that fits
// ending in an ellipsis; false for every other cell.
bool DrawCardTitle(GridView *view, QPainter *painter, const QRect &rect, const GridCellInfo &cell);

// Builds the views' content, the details pane and the filter commands into the window.
TZRVViewsController *InstallCatalogueViews(TZRVMainForm &form, TDataModuleMain *dm);
