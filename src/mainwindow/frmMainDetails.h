#pragma once
// The details pane of the main window: a vertical property grid of the current release
// (its cover, its data by category, custom fields, and its discs and tracks), read from
// the database module's current-release queries.

#include "mainwindow/uDetailsRows.h"

#include <QWidget>

class Dataset;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class TDataModuleMain;

class TZRVDetailsPane : public QWidget
{
    Q_OBJECT

public:
    TZRVDetailsPane(TDataModuleMain *dm, QWidget *parent = nullptr);

    // Sets every detail query's release parameter to the current release of the list,
    // refreshes the open ones, and fills the grid again.
    void RefreshDetails();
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
    // The shown disc and track rows.
    const QList<TDetailsDisc> &TrackRows() const { return FDiscs; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildTrackRows();
    QTreeWidgetItem *Category(const QString &key, const QString &english);

    TDataModuleMain *FDM;
    QTreeWidget *VG;
    QTreeWidgetItem *VGCover = nullptr;
    QTreeWidgetItem *VGCategoryTracks = nullptr;
    QTreeWidgetItem *VGCategoryRowCustom = nullptr;
    QLabel *FCoverLabel = nullptr;
    QImage *FCover = nullptr;
    QList<TDetailsDisc> FDiscs;
    int FLoads = 0;
};
