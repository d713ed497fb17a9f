#pragma once
// The player in the main window: the seek bars, the transport and mode commands, the
// volume, the now-playing label, the desktop's media controls and the playlist panel of
// the details pane. The logic is TPlaybackControl; this part wires it to the widgets.

#include "player/uPlaylist.h"

#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QTreeWidget>

class QSlider;
class QTabWidget;
class QTimer;
class TPlaybackControl;
class TSeekBar;
class TZRVMainForm;

// The playlist tree: one row per entry, the current one in bold, a hint in the empty
// area, and rows dragged inside it moved after the drop has returned.
class TPlaylistTree : public QTreeWidget
{
    Q_OBJECT
public:
    explicit TPlaylistTree(QWidget *parent = nullptr);
    QString EmptyHint;

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

signals:
    void DeletePressed();
    // Rows dropped inside the tree: the dragged items, the item dropped on (none below
    // the rows) and whether they go after it.
    void rowsDropped(const QList<TPlaylistItem *> &items, TPlaylistItem *target, bool append);
    // Records dropped from one of the catalogue views.
    void catalogueDropped();
};

// A one-line label that shows as much of its text as fits and ends a cut text with "…";
// text() keeps all of it.
class TElidingLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;
    // What the label shows at its present width.
    QString ShownText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class TZRVMainPlayer : public QObject
{
    Q_OBJECT
public:
    // WM_USER_DEFERRED_PLAYLIST_MOVE.
    static constexpr QEvent::Type WM_USER_DEFERRED_PLAYLIST_MOVE = QEvent::Type(QEvent::User + 437);

    // Set-up when the window is created: `timer` is the window's player timer.
    TZRVMainPlayer(TZRVMainForm &form, QTimer *timer);
    ~TZRVMainPlayer() override;

    TPlaybackControl *Control() const { return FControl; }
    TSeekBar *SeekBar() const { return FSeekBar; }
    TSeekBar *PlaylistSeekBar() const { return FPlaylistSeekBar; }
    QWidget *PlaylistPanel() const { return FPanel; }
    TPlaylistTree *PlaylistTree() const { return cxPlaylist; }
    TElidingLabel *NowPlayingLabel() const { return lblPL_NowPlaying; }

    // After the first show: the details pane gets its "Player" tab, the desktop's media
    // controls are made and the options applied.
    void AfterFirstShow();
    void ApplyPlayerOptions();
    // The idle-time update: enabled states of the commands and the seek bar.
    void UpdateStates();
    void ApplyLanguage();

    // The ways entries get into the playlist; each returns how many were added.
    int PlaylistAppendFiles(std::vector<std::unique_ptr<TPlaylistItem>> items);
    // The selected (else the focused) releases of the active view, or tracks of the
    // tracks view, appended in one batch.
    int AddSelectionToPlaylist();
    bool SavePlaylist(const QString &fileName);
    bool LoadPlaylist(const QString &fileName);
    void MoveFocused(int delta);
    void RemoveSelectedPlaylistItems();
    // Moves the items that were dropped (the deferred move).
    void WMDeferredPlaylistMove();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildPanel();
    void BindActions();
    void OnPlaylistChange(TPlaylistChangeKind kind, int index1, int index2);
    void RefreshPlaylistView();
    void RestylePlaylistRows();
    void UpdateNowPlaying();
    // The tab-area text: `text` as its hint, its caption in the room the ribbon's tabs
    // leave, cut with "…" where it does not fit.
    void SetTabAreaText(const QString &text);
    void FitTabAreaText();
    void ShowCurrentTrackCover();
    void ShowDetailsTabs();

    TZRVMainForm &FForm;
    TPlaylistModel &FPlaylist;
    TPlaybackControl *FControl = nullptr;
    TSeekBar *FSeekBar = nullptr;
    TSeekBar *FPlaylistSeekBar = nullptr;
    QSlider *edtPlayerVolume = nullptr;
    QLabel *lblVolume = nullptr;
    QWidget *FPanel = nullptr;
    QLabel *imgPlaylistCover = nullptr;
    TElidingLabel *lblPL_NowPlaying = nullptr;
    QPointer<QLabel> lNowPlaying;
    QString FTabAreaCaption;
    bool FFitting = false;
    TPlaylistTree *cxPlaylist = nullptr;
    QPointer<QTabWidget> pcDetails;
    QList<TPlaylistItem *> FDeferredMoveItems;
    TPlaylistItem *FDeferredMoveTarget = nullptr;
    bool FDeferredMoveAppend = true;
};
