#pragma once
// The details pane of the main window: a vertical property grid of the current release
// (its cover, its data by category, custom fields, and its discs and tracks), read from
// the database module's current-release queries. A double-click opens the cover in the
// picture viewer or a track in the track editor; the cover has its own menu, every other
// row the pane's menu (search and customise). The search bar above the rows marks the
// rows that hold the text; the customisation form hides and shows rows.

#include "mainwindow/uDetailsRows.h"

#include <QDialog>
#include <QMenu>
#include <QPointer>

#include <QSet>
#include <QWidget>
#include <functional>

class Dataset;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;
class TDataModuleMain;
class TZRVEditTrackForm;

class TZRVDetailsPane : public QWidget
{
    Q_OBJECT

public:
    TZRVDetailsPane(TDataModuleMain *dm, QWidget *parent = nullptr);

    // Sets every detail query's release parameter to the current release of the list,
    // refreshes the open ones, and fills the grid again.
    // releaseId: the release to show instead of the list's current one (0: none).
    void RefreshDetails(const QVariant &releaseId = QVariant());
    // Fills the grid from the queries as they are.
    void Fill();
    // The cover row's height: the value area's width without a picture; with one, the
    // picture's proportion, at most 0.4 of the pane's height.
    void AdjustCoverRowHeight();
    // The custom category is shown when custom fields are on; its rows take the captions
    // of the enabled release definitions.
    void ApplyCustomFields();

    int LoadCount() const { return FLoads; }
    QTreeWidget *Grid() const { return VG; }
    QLabel *CoverLabel() const { return FCoverLabel; }
    // The shown disc and track rows.
    const QList<TDetailsDisc> &TrackRows() const { return FDiscs; }
    // The grid's item of a track row; none for an ID no row shows.
    QTreeWidgetItem *TrackItem(qint64 id) const;
    // Reads the current release's tracks into the disc and track rows again.
    void RebuildTrackRows();

    // A double-click on a row: the cover opens in the picture viewer, a track row in the
    // track editor on that track (its rows are built again after OK); other rows: nothing.
    void VGDblClick(QTreeWidgetItem *row);
    // The menu of a row: the cover's own menu on the cover, else the pane's menu.
    void VGContextPopup(QTreeWidgetItem *row, const QPoint &globalPos);
    // The pane's menu (the window's search and customise commands).
    void SetPopupMenu(QMenu *menu) { FPopupMenu = menu; }
    QMenu *PopupMenu() const { return FPopupMenu; }
    // The cover's menu: cut, copy, paste, delete, load from and save to a file.
    QMenu *CoverMenu() const { return FCoverMenu; }
    // The track editor the pane opens (the main window's one); without it the pane makes
    // its own on first use.
    std::function<TZRVEditTrackForm *()> TrackEditorProvider;

    // The search bar at the top of the rows: rows that hold the text are marked, none is
    // removed, and the focus stays in the bar.
    void ShowFindPanel();
    void HideFindPanel();
    bool IsFindPanelVisible() const;
    QLineEdit *FindEdit() const { return FFindEdit; }
    // The rows marked by the search, in order.
    QList<QTreeWidgetItem *> FindMatches() const;

    // The rows the user hid (by name); disc and track rows are never among them.
    QSet<QString> HiddenRows() const { return FHiddenRows; }
    void SetRowHidden(const QString &name, bool hidden);
    // The category rows' captions from the language table.
    void ApplyLanguage();
    // The grid's layout (the rows the user hid, the collapsed categories) under `key`.
    void StoreLayout(const QString &key) const;
    void RestoreLayout(const QString &key);
    // The customisation form: one check per category and row, unchecked ones hidden.
    void ShowCustomizationForm();
    QDialog *CustomizationForm() const { return FCustomization; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildTrackRows();
    QTreeWidgetItem *Category(const QString &key, const QString &english);
    void BuildCoverMenu();
    void SetCover(const QVariant &bytes);
    QVariant CoverValue() const;
    void ApplyFind();
    void ApplyHiddenRows();
    static QString RowName(const QTreeWidgetItem *row);

    TDataModuleMain *FDM;
    QTreeWidget *VG;
    QTreeWidgetItem *VGCover = nullptr;
    QTreeWidgetItem *VGCategoryTracks = nullptr;
    QTreeWidgetItem *VGCategoryRowCustom = nullptr;
    QLabel *FCoverLabel = nullptr;
    QWidget *FFindPanel = nullptr;
    QLineEdit *FFindEdit = nullptr;
    QMenu *FCoverMenu = nullptr;
    QPointer<QMenu> FPopupMenu;
    QPointer<TZRVEditTrackForm> FTrackEditor;
    QPointer<QDialog> FCustomization;
    QList<TDetailsDisc> FDiscs;
    QList<QTreeWidgetItem *> FMatches;
    QSet<QString> FHiddenRows;
    int FLoads = 0;
    bool FRefreshing = false; // inside RefreshDetails, which fills the grid itself
    bool FFillQueued = false;
};

// The picture a release without a cover shows: the blank CD of the image module.
const QImage &BlankCoverImage();
