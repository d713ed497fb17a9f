// The player's controls in the main window: seek bars, transport and mode commands,
// volume, now-playing label and the desktop's media controls.

#include "mainwindow/frmMainPlayer.h"
#include "platform/ui/forms/FlushLayout.h"

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/ui/uDialogs.h"
#include "database/dmMain.h"
#include "mainwindow/frmMain.h"
#include "platform/ui/grid/GridView.h"
#include "platform/ui/ribbon/ActionUpdater.h"
#include "platform/ui/ribbon/Ribbon.h"
#include "player/uMediaPlayer.h"
#include "player/uPlaybackControl.h"
#include "player/uPlaylistAppend.h"
#include "player/ui/uSeekBar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScopeGuard>
#include <QSlider>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// The order of the steps matters. FControl comes first because the rest talks to it, and
// BuildPanel must run before the loop that connects both seek bars. The playlist callback and
// ApplyLanguage come last, when the widgets they touch exist. The playlist is held by reference
// and must outlive this object.
TZRVMainPlayer::TZRVMainPlayer(TZRVMainForm &form, QTimer *timer)
    : QObject(&form), FForm(form), FPlaylist(*form.Playlist())
{
    setObjectName(QStringLiteral("MainPlayer"));
    lNowPlaying = form.findChild<QLabel *>(QStringLiteral("lNowPlaying"));
    // The filter sits on the label's parent row, because the room for the text depends on that
    // row's size and its other widgets.
    if (lNowPlaying && lNowPlaying->parentWidget())
        lNowPlaying->parentWidget()->installEventFilter(this);
    FControl = new TPlaybackControl(form.Player(), form.Playlist(), timer, this);
    // The control starts from the check marks the two actions already have, without writing them
    // back to the settings.
    FControl->SetShuffle(form.Action(QStringLiteral("actShufflePlaylist"))->isChecked());
    FControl->SetRepeat(form.Action(QStringLiteral("actRepeatPlaylist"))->isChecked());
    // The desktop's "raise" brings the window back, from the task bar if minimised.
    connect(FControl, &TPlaybackControl::raiseRequested, this, [this] {
        if (FForm.isMinimized())
            FForm.showNormal();
        else
            FForm.show();
        FForm.raise();
        FForm.activateWindow();
    });
    // While a bar is being dragged this answers true. The bars are made further down, hence the
    // null tests.
    FControl->IsSeeking = [this] {
        return (FSeekBar && FSeekBar->Seeking()) ||
               (FPlaylistSeekBar && FPlaylistSeekBar->Seeking());
    };

    // 1. The ribbon seek bar, in the player group beside the transport buttons.
    FSeekBar = new TSeekBar;
    FSeekBar->setObjectName(QStringLiteral("FSeekBar"));
    FSeekBar->setFixedWidth(161);
    // The group is found by climbing from a ribbon button that carries the play action to its
    // nearest RibbonGroup; the first one found is kept. It stays null without a ribbon or such a
    // button.
    RibbonGroup *group = nullptr;
    if (Ribbon *ribbon = form.RibbonControl())
        for (QToolButton *button : ribbon->findChildren<QToolButton *>())
            if (button->defaultAction() == form.Action(QStringLiteral("actPlayerPlay")))
                for (QObject *p = button->parent(); p && !group; p = p->parent())
                    group = qobject_cast<RibbonGroup *>(p);
    // The volume: 0..100, 70 at every start.
    edtPlayerVolume = new QSlider(Qt::Horizontal);
    edtPlayerVolume->setObjectName(QStringLiteral("edtPlayerVolume"));
    edtPlayerVolume->setRange(0, 100);
    edtPlayerVolume->setValue(TPlaybackControl::InitialVolume);
    edtPlayerVolume->setFixedWidth(100);
    lblVolume = new QLabel(QStringLiteral("70%"));
    lblVolume->setObjectName(QStringLiteral("lblVolume"));
    auto *volume = new QWidget;
    auto *volumeLayout = flushRow(volume);
    volumeLayout->addWidget(edtPlayerVolume);
    volumeLayout->addWidget(lblVolume);
    if (group) {
        group->addWidget(FSeekBar);
        group->addWidget(volume);
    } else {
        // Without a group the controls become hidden children of the window, so that the code
        // using FSeekBar and the slider still has valid objects.
        FSeekBar->setParent(&form);
        FSeekBar->hide();
        volume->setParent(&form);
        volume->hide();
    }
    connect(edtPlayerVolume, &QSlider::valueChanged, this, [this](int value) {
        lblVolume->setText(QString::number(value) + QLatin1Char('%'));
        FControl->SetVolume(value);
    });
    // The slider got its value before it was connected, so the first volume has to be passed on by
    // hand.
    FControl->SetVolume(edtPlayerVolume->value());

    BuildPanel();
    // Each bar sends its own position, so a seek works the same from the ribbon and from the
    // panel.
    for (TSeekBar *bar : {FSeekBar, FPlaylistSeekBar})
        connect(bar, &TSeekBar::OnSeek, this, [this, bar] { FControl->SeekTo(bar->Position()); });

    connect(FControl, &TPlaybackControl::ItemStarted, this, [this](const QString &, qint32 length) {
        // A new item gives both bars its length and puts them at 0; later ticks move the two
        // together.
        for (TSeekBar *bar : {FSeekBar, FPlaylistSeekBar}) {
            bar->SetMax(length);
            bar->SetPosition(0);
        }
    });
    // "Now playing" names a track only once it plays.
    connect(FControl, &TPlaybackControl::ItemPlaying, this,
            [this](const QString &displayText, qint32) {
                SetTabAreaText(GetLangString(QStringLiteral("cSNowPlayingFmt"))
                                   .replace(QStringLiteral("%s"), displayText));
            });
    connect(FControl, &TPlaybackControl::PositionTick, this, [this](qint32 position) {
        FSeekBar->SetPosition(position);
        FPlaylistSeekBar->SetPosition(position);
    });
    // Nothing in the playlist could be played: said once, in words, where "Now playing"
    // would stand, blaming the sound output when that is what failed.
    connect(FControl, &TPlaybackControl::NothingPlayable, this,
            [this](int count, bool noSoundOutput) {
                const QString text =
                    noSoundOutput ? GetLangString(QStringLiteral("cSMsgNoSoundOutput"))
                                  : GetLangString(QStringLiteral("cSMsgNothingPlayable"))
                                        .replace(QStringLiteral("%d"), QString::number(count));
                SetTabAreaText(text);
                // SetTabAreaText reaches just the tab row, so the panel's label is set here as
                // well.
                lblPL_NowPlaying->setText(text);
                lblPL_NowPlaying->setToolTip(text);
            });
    connect(FControl, &TPlaybackControl::Stopped, this, [this] { SetTabAreaText({}); });
    connect(FControl, &TPlaybackControl::StatesChanged, this, [this] {
        if (FForm.Updater())
            FForm.Updater()->updateNow();
    });
    // A media button runs the action, so that a command that does not apply does nothing.
    connect(
        FControl, &TPlaybackControl::mediaButtonPressed, this, [this](TTaskbarMediaButton button) {
            // The button's value is the index, so this order must match TTaskbarMediaButton: value
            // 2 runs actPlayerPause. AfterFirstShow passes its texts in the same order.
            static const char *const names[] = {"actPlayerPrev", "actPlayerPlay", "actPlayerPause",
                                                "actPlayerStop", "actPlayerNext"};
            // The actions' enabled states may be out of date, so they are refreshed before
            // isEnabled() is asked.
            if (FForm.Updater())
                FForm.Updater()->updateNow();
            if (QAction *action = FForm.Action(QLatin1String(names[button]));
                action && action->isEnabled())
                action->trigger();
        });
    BindActions();
    FPlaylist.OnChange = [this](TPlaylistModel *, TPlaylistChangeKind kind, int i1, int i2) {
        OnPlaylistChange(kind, i1, i2);
    };
    ApplyLanguage();
}

TZRVMainPlayer::~TZRVMainPlayer()
{
    // The callback holds this object's pointer; left in place, the next playlist change would call
    // into a deleted player.
    FPlaylist.OnChange = nullptr;
}

// The cut is worked out from the present width and text() keeps the whole string, so a wider label
// shows more again.
QString TElidingLabel::ShownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

// As narrow as the panel wants: the text is cut rather than widening it.
QSize TElidingLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

void TElidingLabel::paintEvent(QPaintEvent *)
{
    // Drawn by hand, because QLabel's own painting would show the full text cut off at the edge
    // without an ellipsis.
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(),
                          ShownText(), foregroundRole());
}

// The full caption is kept in FTabAreaCaption and cut to size separately, so each resize starts
// from the whole text. The tooltip shows what the label may have to cut.
void TZRVMainPlayer::SetTabAreaText(const QString &text)
{
    FTabAreaCaption = TPlaybackControl::NowPlayingCaption(text);
    // The label may not have existed when the player was built, so it is looked for again, and its
    // row gets the filter then.
    if (!lNowPlaying) {
        lNowPlaying = FForm.findChild<QLabel *>(QStringLiteral("lNowPlaying"));
        if (lNowPlaying && lNowPlaying->parentWidget())
            lNowPlaying->parentWidget()->installEventFilter(this);
    }
    if (lNowPlaying)
        lNowPlaying->setToolTip(text);
    FitTabAreaText();
}

// The tab row gives the ribbon's tabs, buttons and quick-access bar their full width
// first; the text takes what is left, so the tabs never need their scroll arrows.
void TZRVMainPlayer::FitTabAreaText()
{
    // Changing the label can resize the row, and the event filter would then call this method
    // again from within itself; FFitting stops that.
    if (!lNowPlaying || FFitting)
        return;
    FFitting = true;
    const auto done = qScopeGuard([this] { FFitting = false; });
    QWidget *row = lNowPlaying->parentWidget();
    if (!row)
        return;
    int used = 0;
    int items = 0;
    for (QWidget *w : row->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // Popup windows and hidden widgets take no room in the row. isVisibleTo also counts
        // widgets whose window is not on screen yet.
        if (w == lNowPlaying || w->isWindow() || !w->isVisibleTo(row))
            continue;
        // The larger of the two widths counts: a hint of 80 with a minimum of 100 uses 100.
        used += std::max(w->sizeHint().width(), w->minimumWidth());
        ++items;
    }
    // At least 6 pixels are reckoned per gap, even if the layout reports less. In a row 1000 wide
    // with 700 used by three items, the text gets 1000 - 700 - 6 * 4 - 8 = 268.
    int spacing = 6;
    if (QLayout *layout = row->layout()) {
        const QMargins m = layout->contentsMargins();
        used += m.left() + m.right();
        spacing = std::max(layout->spacing(), spacing);
    }
    // The spacing between the items, and a little air so a rounding never tips the tabs.
    const int room = std::max(0, row->width() - used - spacing * (items + 1) - 8);
    const QFontMetrics metrics = lNowPlaying->fontMetrics();
    // What the label needs beside its text: its contents margins, its own margin on both sides and
    // 2 spare pixels.
    const int margins = lNowPlaying->contentsMargins().left() +
                        lNowPlaying->contentsMargins().right() + 2 * lNowPlaying->margin() + 2;
    QString shown = FTabAreaCaption;
    int width = metrics.horizontalAdvance(shown) + margins;
    // With 268 pixels of room and margins of 2, a caption 300 wide needs 302, so it is cut to 266
    // and the label takes all 268.
    if (width > room) {
        shown = metrics.elidedText(FTabAreaCaption, Qt::ElideRight, std::max(0, room - margins));
        width = room;
    }
    // An empty text gives up its margins too, so the label takes no width at all.
    if (shown.isEmpty())
        width = 0;
    // Text and width are set only when they differ. Each change asks for a new layout, whose event
    // comes back here, so setting equal values would keep that going without end.
    if (lNowPlaying->text() != shown)
        lNowPlaying->setText(shown);
    if (lNowPlaying->minimumWidth() != width || lNowPlaying->maximumWidth() != width)
        lNowPlaying->setFixedWidth(width);
}

bool TZRVMainPlayer::eventFilter(QObject *watched, QEvent *event)
{
    // The row's events are just watched, not consumed; they go on to the row as usual.
    if (lNowPlaying && watched == lNowPlaying->parentWidget() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        FitTabAreaText();
    return QObject::eventFilter(watched, event);
}

void TZRVMainPlayer::BindActions()
{
    auto bind = [this](const char *name, std::function<void()> fn) {
        FForm.SetActionHandler(QLatin1String(name), std::move(fn));
    };
    bind("actPlayerPlay", [this] { FControl->Play(); });
    bind("actPlayerPause", [this] { FControl->Pause(); });
    bind("actPlayerStop", [this] { FControl->Stop(); });
    bind("actPlayerNext", [this] { FControl->Next(); });
    bind("actPlayerPrev", [this] { FControl->Prev(); });
    bind("actShufflePlaylist", [this] {
        // The action's check mark is the mode itself: the control gets it at once, and it is
        // stored only if Settings exists.
        const bool on = FForm.Action(QStringLiteral("actShufflePlaylist"))->isChecked();
        FControl->SetShuffle(on);
        if (Settings)
            Settings->SetBoolValue(QStringLiteral("Player.Shuffle"), false, on);
    });
    bind("actRepeatPlaylist", [this] {
        const bool on = FForm.Action(QStringLiteral("actRepeatPlaylist"))->isChecked();
        FControl->SetRepeat(on);
        if (Settings)
            Settings->SetBoolValue(QStringLiteral("Player.Repeat"), true, on);
    });
    bind("actAddToPlaylist", [this] {
        // Zero covers an empty selection, a closed database and records that added nothing; all
        // get the same message.
        if (AddSelectionToPlaylist() == 0)
            MessageBoxByType(&FForm, GetLangString(QStringLiteral("cSMsgNoFilesToPlay")),
                             mtInformation, MsgDlgButtons({mbOK}), mbOK);
    });
    bind("actShowPlaylist", [this] {
        // The tabs may not be built yet, so they are asked for first; without a details pane
        // pcDetails stays null.
        ShowDetailsTabs();
        if (pcDetails)
            pcDetails->setCurrentWidget(FPanel);
    });
}

void TZRVMainPlayer::AfterFirstShow()
{
    ShowDetailsTabs();
    FControl->CreateTaskbarButtons({GetLangString(QStringLiteral("cSPlayerPrev")),
                                    GetLangString(QStringLiteral("cSPlayerPlay")),
                                    GetLangString(QStringLiteral("cSPlayerPause")),
                                    GetLangString(QStringLiteral("cSPlayerStop")),
                                    GetLangString(QStringLiteral("cSPlayerNext"))});
    ApplyPlayerOptions();
}

void TZRVMainPlayer::ApplyPlayerOptions()
{
    FControl->ApplyPlayerOptions();
}

// One item is enough to enable the ribbon's seek bar and show the toolbar; an empty playlist turns
// both off.
void TZRVMainPlayer::UpdateStates()
{
    const bool notEmpty = FPlaylist.Count() > 0;
    FSeekBar->setEnabled(notEmpty);
    FControl->SetToolbarVisible(notEmpty);
    FControl->UpdateTaskbarButtons();
}

// The details pane gets two tabs, its own content and the playlist, once it is built.
void TZRVMainPlayer::ShowDetailsTabs()
{
    // Safe to repeat: once built, the tabs stay. If the pane is missing, pcDetails stays null and
    // the next call tries again.
    if (pcDetails)
        return;
    QWidget *pane = FForm.DetailsPane();
    if (!pane)
        return;
    auto *tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("pcDetails"));
    tabs->setTabPosition(QTabWidget::South);
    auto *info = new QWidget;
    info->setObjectName(QStringLiteral("tsInfo"));
    auto *infoLayout = flushColumn(info);
    if (QLayout *old = pane->layout()) {
        // takeAt hands over the layout item, so it is deleted here, while its widget moves to the
        // new tab. An item without a widget, such as a spacer, is dropped.
        while (QLayoutItem *item = old->takeAt(0)) {
            if (QWidget *w = item->widget())
                infoLayout->addWidget(w);
            delete item;
        }
        // A widget accepts no second layout while it has one, so the old one must go before the
        // pane gets its new column.
        delete old;
    }
    auto *layout = flushColumn(pane);
    layout->addWidget(tabs);
    tabs->addTab(info, GetLangString(QStringLiteral("cSPlaylistTabInfo")));
    FPanel->setParent(nullptr);
    tabs->addTab(FPanel, GetLangString(QStringLiteral("cSPlaylistTabPlaylist")));
    // setParent(nullptr) hides a widget, so the panel has to be shown again.
    FPanel->show();
    pcDetails = tabs;
}

// The constructor calls this before the tabs are there, hence the test. Index 0 is the info tab
// and 1 the playlist, in the order ShowDetailsTabs adds them.
void TZRVMainPlayer::ApplyLanguage()
{
    cxPlaylist->EmptyHint = GetLangString(QStringLiteral("cSPlaylistEmptyHint"));
    // EmptyHint is a plain field, so setting it does not repaint the list.
    cxPlaylist->viewport()->update();
    if (pcDetails) {
        pcDetails->setTabText(0, GetLangString(QStringLiteral("cSPlaylistTabInfo")));
        pcDetails->setTabText(1, GetLangString(QStringLiteral("cSPlaylistTabPlaylist")));
    }
}

// Returns the playlist's own count from AddMany, or 0 without a view, an open database or a key
// field.
int TZRVMainPlayer::AddSelectionToPlaylist()
{
    GridView *view = FForm.ActiveView();
    SqlConnection *connection = DataModuleMain ? DataModuleMain->ADConnection : nullptr;
    if (!view || !connection || !connection->isOpen())
        return 0;
    const GridController *c = view->controller();
    const GridRowSource *source = c->source();
    const int key = source ? source->fieldIndex(c->keyField()) : -1;
    if (key < 0)
        return 0;
    QList<qint64> ids;
    for (const int record : c->records())
        if (c->isSelected(record))
            ids << source->value(record, key).toLongLong();
    // The focused record counts only when nothing is selected: with three records selected and the
    // focus on a fourth, just the three are added.
    if (ids.isEmpty() && c->focusedRecord() >= 0)
        ids << source->value(c->focusedRecord(), key).toLongLong();
    // The keys mean tracks in the tracks view and releases in the others, so the view decides
    // which query turns them into playlist items.
    auto items = FForm.ActiveViewIndex() == TZRVMainForm::vTracks
                     ? PlaylistItemsOfTracks(*connection, ids)
                     : PlaylistItemsOfReleases(*connection, ids);
    return FPlaylist.AddMany(std::move(items));
}
