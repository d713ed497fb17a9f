// The playlist panel of the main window's details pane: the tree of entries, the
// now-playing line, its commands, saving and loading playlist files and moving rows by
// drag and drop.

#include "core/uKWStrings.h"
#include "core/ui/uCommandGuard.h"
#include "database/dmMain.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainDetails.h"
#include "mainwindow/frmMainPlayer.h"
#include "platform/dataset/SqlConnection.h"
#include "platform/ui/grid/GridView.h"
#include "platform/ui/ribbon/ActionUpdater.h"
#include "player/uPlaybackControl.h"
#include "player/uPlaylistIO.h"
#include "player/ui/uSeekBar.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSqlQuery>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The playlist's cover place: its picture is drawn when the panel is first shown, not
// while the window is being made.
class PlaceholderCover : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    // A cover that ShowCurrentTrackCover has already set is kept: the stock disc is put in only
    // while the label has no picture yet, and later shows leave it alone.
    void showEvent(QShowEvent *event) override
    {
        if (pixmap().isNull())
            setPixmap(QIcon::fromTheme(QStringLiteral("media-optical-audio")).pixmap(64, 64));
        QLabel::showEvent(event);
    }
};

// Each row carries a bare pointer to its entry in column 0 under UserRole and does not own it. A
// row must therefore not outlive its entry, which is why the rows are rebuilt whenever the model
// changes its entries. No row gives null.
TPlaylistItem *itemOf(const QTreeWidgetItem *row)
{
    return row ? static_cast<TPlaylistItem *>(row->data(0, Qt::UserRole).value<void *>()) : nullptr;
}

// "Text|*.a;*.b|Text|*.c" as a file dialog's filter list.
QStringList dialogFilters(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // The parts are taken in pairs of caption and patterns, and a last part without a partner is
    // dropped. "Music|*.a;*.b" becomes "Music (*.a *.b)", as Qt reads the patterns from the
    // brackets and wants spaces between them.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        QString caption = parts[i];
        caption.replace(QLatin1Char(';'), QLatin1Char(' '));
        // A caption that already has a bracket is taken to list its own patterns, so they are not
        // added a second time.
        if (!caption.contains(QLatin1Char('(')))
            caption += QStringLiteral(" (") + patterns + QLatin1Char(')');
        filters << caption;
    }
    return filters;
}

} // namespace

// ---- the tree ----------------------------------------------------------------------------

TPlaylistTree::TPlaylistTree(QWidget *parent) : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("cxPlaylist"));
    setColumnCount(1);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    // DragDrop rather than InternalMove, because records dragged in from the catalogue views have
    // to reach dropEvent too.
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

void TPlaylistTree::paintEvent(QPaintEvent *event)
{
    // The base class paints first and the hint goes on top. The painter must be opened on the
    // viewport, since that is the widget a scroll area's paint event belongs to.
    QTreeWidget::paintEvent(event);
    if (EmptyHint.isEmpty() || topLevelItemCount() > 0)
        return;
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    p.drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
               EmptyHint);
}

void TPlaylistTree::dragEnterEvent(QDragEnterEvent *event)
{
    // The base class runs first to keep its own drag state, but it may refuse data its model does
    // not know. Accepting afterwards lets every drag through, and dropEvent sorts out what is
    // taken.
    QTreeWidget::dragEnterEvent(event);
    event->acceptProposedAction();
}

void TPlaylistTree::dragMoveEvent(QDragMoveEvent *event)
{
    // The base call also works out the drop indicator's position, which dropEvent reads to tell a
    // drop above a row from one below it.
    QTreeWidget::dragMoveEvent(event);
    event->acceptProposedAction();
}

// The tree moves nothing itself: the rows move in the playlist once the drag handling has
// returned, and the model's change rebuilds the rows.
void TPlaylistTree::dropEvent(QDropEvent *event)
{
    // These two are filled only to find out whether the drag holds catalogue records. The handler
    // of catalogueDropped does not get them; it adds the current selection instead.
    QString viewName;
    QVariantList keys;
    if (event->source() != this &&
        GridView::readRecordsMimeData(event->mimeData(), viewName, keys)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        emit catalogueDropped();
        return;
    }
    if (event->source() != this) {
        event->ignore();
        return;
    }
    // Walking the rows from top to bottom gives the dragged entries in playlist order, whatever
    // order they were selected in.
    QList<TPlaylistItem *> dragged;
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->isSelected())
            dragged << itemOf(topLevelItem(i));
    QTreeWidgetItem *target = itemAt(event->position().toPoint());
    // Only a drop above a row goes before it; a drop on the row itself or below it goes after.
    const bool append = dropIndicatorPosition() != QAbstractItemView::AboveItem;
    // After a drag that ends as a move, Qt's item view removes the dragged rows itself. Reporting
    // IgnoreAction prevents that, so the rows stay until the model has moved the entries.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    if (!dragged.isEmpty())
        emit rowsDropped(dragged,
                         target && dropIndicatorPosition() != OnViewport ? itemOf(target) : nullptr,
                         target ? append : true);
}

void TPlaylistTree::keyPressEvent(QKeyEvent *event)
{
    // Delete together with a modifier is left to the base class. That includes the keypad's
    // Delete, which Qt reports with KeypadModifier.
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        emit DeletePressed();
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

// ---- the panel ---------------------------------------------------------------------------

void TZRVMainPlayer::BuildPanel()
{
    FPanel = new QWidget(&FForm);
    FPanel->setObjectName(QStringLiteral("tsPlaylist"));
    // The panel is a child of the window but has no place in it yet. Hidden explicitly, it does
    // not appear over the window's corner when the window is shown.
    FPanel->hide();
    auto *layout = new QVBoxLayout(FPanel);
    layout->setContentsMargins(4, 4, 4, 4);
    auto *top = new QHBoxLayout;
    imgPlaylistCover = new PlaceholderCover;
    imgPlaylistCover->setObjectName(QStringLiteral("imgPlaylistCover"));
    imgPlaylistCover->setFixedSize(88, 84);
    imgPlaylistCover->setAlignment(Qt::AlignCenter);
    top->addWidget(imgPlaylistCover);
    auto *right = new QVBoxLayout;
    lblPL_NowPlaying = new TElidingLabel;
    lblPL_NowPlaying->setObjectName(QStringLiteral("lblPL_NowPlaying"));
    QFont bold = lblPL_NowPlaying->font();
    bold.setBold(true);
    lblPL_NowPlaying->setFont(bold);
    // A long text is cut at the panel's edge with "…"; the hint holds all of it.
    lblPL_NowPlaying->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    right->addWidget(lblPL_NowPlaying);
    FPlaylistSeekBar = new TSeekBar;
    FPlaylistSeekBar->setObjectName(QStringLiteral("FPlaylistSeekBar"));
    FPlaylistSeekBar->setContentsMargins(2, 0, 2, 0);
    right->addWidget(FPlaylistSeekBar);
    auto *buttons = new QHBoxLayout;
    // Pairs of action and button name, in display order. The null pair stands for the stretch that
    // pushes shuffle and repeat to the right edge. Each button takes its icon, enabled state and
    // trigger from its action.
    const std::pair<const char *, const char *> transport[] = {
        {"actPlayerPrev", "btnPL_Prev"},         {"actPlayerPlay", "btnPL_Play"},
        {"actPlayerPause", "btnPL_Pause"},       {"actPlayerStop", "btnPL_Stop"},
        {"actPlayerNext", "btnPL_Next"},         {nullptr, nullptr},
        {"actShufflePlaylist", "btnPL_Shuffle"}, {"actRepeatPlaylist", "btnPL_Repeat"}};
    for (const auto &[action, name] : transport) {
        if (!action) {
            buttons->addStretch();
            continue;
        }
        auto *button = new QToolButton;
        button->setObjectName(QLatin1String(name));
        button->setDefaultAction(FForm.Action(QLatin1String(action)));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setAutoRaise(true);
        button->setIconSize(QSize(24, 24));
        buttons->addWidget(button);
    }
    right->addLayout(buttons);
    top->addLayout(right, 1);
    layout->addLayout(top);
    cxPlaylist = new TPlaylistTree;
    layout->addWidget(cxPlaylist, 1);

    // A drop from a catalogue view adds what that view has selected; it shows no message.
    connect(cxPlaylist, &TPlaylistTree::catalogueDropped, this,
            [this] { AddSelectionToPlaylist(); });
    // The drop is only noted here. The posted event comes back through event() to
    // WMDeferredPlaylistMove, which reads these three fields, so they must be set before it is
    // posted.
    connect(cxPlaylist, &TPlaylistTree::rowsDropped, this,
            [this](const QList<TPlaylistItem *> &items, TPlaylistItem *target, bool append) {
                FDeferredMoveItems = items;
                FDeferredMoveTarget = target;
                FDeferredMoveAppend = append;
                QCoreApplication::postEvent(this, new QEvent(WM_USER_DEFERRED_PLAYLIST_MOVE));
            });
    connect(cxPlaylist, &TPlaylistTree::DeletePressed, this,
            [this] { RemoveSelectedPlaylistItems(); });
    // The row is turned into its entry and then into that entry's present index, so playing does
    // not rely on the row number matching the model.
    ConnectGuarded(cxPlaylist, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *row) {
        FControl->PlayIndex(FPlaylist.IndexOf(itemOf(row)));
    });
    // The menu is looked up by name at each click, so it need not exist when the panel is built. A
    // scroll area reports this position relative to its viewport, hence the mapping from there.
    connect(cxPlaylist, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        if (QMenu *menu = FForm.findChild<QMenu *>(QStringLiteral("rpmPlaylist")))
            menu->popup(cxPlaylist->viewport()->mapToGlobal(pos));
    });

    auto bind = [this](const char *name, std::function<void()> fn) {
        FForm.SetActionHandler(QLatin1String(name), std::move(fn));
    };
    bind("actPlPlay",
         [this] { FControl->PlayIndex(FPlaylist.IndexOf(itemOf(cxPlaylist->currentItem()))); });
    bind("actPlMoveUp", [this] { MoveFocused(-1); });
    bind("actPlMoveDown", [this] { MoveFocused(1); });
    bind("actPlRemove", [this] { RemoveSelectedPlaylistItems(); });
    bind("actPlSave", [this] {
        if (FPlaylist.Count() == 0)
            return;
        const QStringList filters =
            dialogFilters(GetLangString(QStringLiteral("cSPlaylistFileFilter")));
        QString selected;
        QString name = QFileDialog::getSaveFileName(&FForm, QString(), QString(),
                                                    filters.join(QStringLiteral(";;")), &selected);
        if (name.isEmpty())
            return;
        // A suffix is added only to a name without one: "mix" becomes "mix.pls" when the third
        // filter (index 2) is chosen and "mix.m3u" in all other cases, also when the dialog's
        // filter is not found in the list (index -1).
        if (QFileInfo(name).suffix().isEmpty())
            name +=
                filters.indexOf(selected) == 2 ? QStringLiteral(".pls") : QStringLiteral(".m3u");
        SavePlaylist(name);
    });
    bind("actPlLoad", [this] {
        const QStringList filters =
            dialogFilters(GetLangString(QStringLiteral("cSPlaylistFileFilter")));
        const QString name = QFileDialog::getOpenFileName(&FForm, QString(), QString(),
                                                          filters.join(QStringLiteral(";;")));
        if (!name.isEmpty())
            LoadPlaylist(name);
    });
}

// Takes the deferred move and passes everything else on, since QObject handles its own events,
// such as deferred deletion, there.
bool TZRVMainPlayer::event(QEvent *event)
{
    if (event->type() == WM_USER_DEFERRED_PLAYLIST_MOVE) {
        WMDeferredPlaylistMove();
        return true;
    }
    return QObject::event(event);
}

void TZRVMainPlayer::WMDeferredPlaylistMove()
{
    if (FDeferredMoveItems.isEmpty())
        return;
    // Positions are looked up now and not at the drop, as the playlist may have changed in
    // between. The target is an insertion place counted with the dragged entries still in the
    // list: above row 2 gives 2, below it 3, and the empty area of a list of five gives 5. A
    // target that has gone counts as the end.
    int target = FDeferredMoveTarget ? FPlaylist.IndexOf(FDeferredMoveTarget) : -1;
    if (target < 0)
        target = FPlaylist.Count();
    else if (FDeferredMoveAppend)
        ++target;
    QList<int> indices;
    for (TPlaylistItem *item : std::as_const(FDeferredMoveItems))
        if (const int index = FPlaylist.IndexOf(item); index >= 0)
            indices << index;
    // The noted drop is cleared before the model moves anything, so a second event finds nothing
    // to do and no entry pointers are kept past this point.
    FDeferredMoveItems.clear();
    FDeferredMoveTarget = nullptr;
    if (!indices.isEmpty())
        FPlaylist.MoveMany(indices, target);
}

// The entries pass into the model's ownership; the caller keeps none of them.
int TZRVMainPlayer::PlaylistAppendFiles(std::vector<std::unique_ptr<TPlaylistItem>> items)
{
    return FPlaylist.AddMany(std::move(items));
}

bool TZRVMainPlayer::SavePlaylist(const QString &fileName)
{
    return SavePlaylistToFile(fileName, &FPlaylist);
}

bool TZRVMainPlayer::LoadPlaylist(const QString &fileName)
{
    // One rebuild for the whole file instead of one per entry.
    auto handler = std::move(FPlaylist.OnChange);
    // A moved-from std::function is not guaranteed to be empty, so it is cleared explicitly to
    // keep the model silent during the load.
    FPlaylist.OnChange = nullptr;
    const bool ok = LoadPlaylistFromFile(fileName, &FPlaylist);
    FPlaylist.OnChange = std::move(handler);
    // The reset is sent even when loading failed, because the file may have been read in part and
    // the old rows could point to entries that are gone.
    OnPlaylistChange(TPlaylistChangeKind::pckReset, -1, -1);
    return ok;
}

void TZRVMainPlayer::MoveFocused(int delta)
{
    const int from = FPlaylist.IndexOf(itemOf(cxPlaylist->currentItem()));
    const int to = from + delta;
    // Covers no focused row as well as both ends of the list: the first row moved up would give
    // -1, the last one moved down would give Count().
    if (from < 0 || to < 0 || to >= FPlaylist.Count())
        return;
    // The move makes OnPlaylistChange rebuild the tree, which deletes the rows and loses focus and
    // selection. The entry is remembered instead of its row, then found again and selected, so
    // repeated moves keep acting on it.
    TPlaylistItem *moved = FPlaylist.Items(from);
    FPlaylist.Move(from, to);
    const int row = FPlaylist.IndexOf(moved);
    if (QTreeWidgetItem *item = cxPlaylist->topLevelItem(row)) {
        cxPlaylist->clearSelection();
        cxPlaylist->setCurrentItem(item);
        item->setSelected(true);
        cxPlaylist->scrollToItem(item);
    }
}

void TZRVMainPlayer::RemoveSelectedPlaylistItems()
{
    // All indices are collected before the first removal, since each removal can rebuild the tree
    // and delete the rows being read.
    QList<int> indices;
    for (QTreeWidgetItem *row : cxPlaylist->selectedItems())
        if (const int index = FPlaylist.IndexOf(itemOf(row)); index >= 0)
            indices << index;
    // Removing from the highest index down keeps the remaining ones valid. With 1 and 3 selected,
    // taking out 1 first would shift the other entry to 2.
    std::sort(indices.begin(), indices.end());
    for (auto it = indices.crbegin(); it != indices.crend(); ++it)
        FPlaylist.Remove(*it);
}

// ---- following the model -----------------------------------------------------------------

void TZRVMainPlayer::OnPlaylistChange(TPlaylistChangeKind kind, int index1, int index2)
{
    // Rows are added in place only if the tree is otherwise in step with the model: with 10 rows
    // and entries 10 to 12 inserted, 10 + 3 must equal a count of 13. If not, everything is
    // rebuilt below. An index2 below index1 means a single entry.
    if (kind == TPlaylistChangeKind::pckInsert && index1 >= 0 &&
        cxPlaylist->topLevelItemCount() + (std::max(index2, index1) - index1 + 1) ==
            FPlaylist.Count()) {
        // New entries become new rows; the rows already there stay as they are.
        QList<QTreeWidgetItem *> rows;
        for (int i = index1; i <= std::max(index1, index2); ++i) {
            auto *row = new QTreeWidgetItem({FPlaylist.Items(i)->DisplayText()});
            row->setData(0, Qt::UserRole, QVariant::fromValue<void *>(FPlaylist.Items(i)));
            rows << row;
        }
        cxPlaylist->insertTopLevelItems(index1, rows);
    } else if (kind != TPlaylistChangeKind::pckCurrentChanged) {
        RefreshPlaylistView();
    }
    // This comes after the rows are in place, as new rows start without the bold mark. It also
    // runs when only the current entry changed, where the rows themselves are kept.
    RestylePlaylistRows();
    ShowCurrentTrackCover();
    UpdateNowPlaying();
    if (FForm.Updater())
        FForm.Updater()->updateNow();
    else
        UpdateStates();
}

// The cover of the current entry's release; the blank disc for an entry from a playlist
// file, a release without a cover or no current entry.
void TZRVMainPlayer::ShowCurrentTrackCover()
{
    QImage cover;
    const TPlaylistItem *current = FPlaylist.CurrentItem();
    SqlConnection *connection = DataModuleMain ? DataModuleMain->ADConnection : nullptr;
    // Without a positive track ID or an open database there is nothing to look up, and the blank
    // cover is used.
    if (current && current->SourceTrackID > 0 && connection && connection->isOpen()) {
        QSqlQuery q = connection->prepare(
            QStringLiteral("SELECT R.ThumbPicture FROM Releases2 R JOIN Tracks2 T ON "
                           "T.ReleaseId = R.ID WHERE T.ID = :TID"));
        q.bindValue(QStringLiteral(":TID"), current->SourceTrackID);
        connection->execPrepared(q);
        if (q.next()) {
            const QByteArray bytes = q.value(0).toByteArray();
            if (!bytes.isEmpty())
                cover.loadFromData(bytes);
        }
    }
    // Also reached when the stored bytes cannot be decoded, as a failed load leaves the image
    // null.
    if (cover.isNull())
        cover = BlankCoverImage();
    // The label has a fixed size of 88 by 84, so a square cover of 300 by 300 is scaled to 84 by
    // 84 and centred.
    const QSize box = imgPlaylistCover->size();
    imgPlaylistCover->setPixmap(
        QPixmap::fromImage(cover.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TZRVMainPlayer::RefreshPlaylistView()
{
    // Painting is held back so that the emptied tree, with its hint, does not flash up between
    // clearing and refilling. Selection and focus are lost here; a caller that needs them must
    // restore them.
    cxPlaylist->setUpdatesEnabled(false);
    cxPlaylist->clear();
    QList<QTreeWidgetItem *> rows;
    for (int i = 0; i < FPlaylist.Count(); ++i) {
        auto *row = new QTreeWidgetItem({FPlaylist.Items(i)->DisplayText()});
        row->setData(0, Qt::UserRole, QVariant::fromValue<void *>(FPlaylist.Items(i)));
        rows << row;
    }
    cxPlaylist->addTopLevelItems(rows);
    cxPlaylist->setUpdatesEnabled(true);
}

void TZRVMainPlayer::RestylePlaylistRows()
{
    const TPlaylistItem *current = FPlaylist.CurrentItem();
    for (int i = 0; i < cxPlaylist->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = cxPlaylist->topLevelItem(i);
        // Starting from the tree's own font each time removes the bold of the entry that was
        // current before.
        QFont font = cxPlaylist->font();
        font.setBold(itemOf(row) == current && current);
        // Setting a font makes the view update the row, so rows whose font is already right are
        // skipped.
        if (row->font(0) != font)
            row->setFont(0, font);
    }
}

void TZRVMainPlayer::UpdateNowPlaying()
{
    const TPlaylistItem *current = FPlaylist.CurrentItem();
    // Without a current entry both the label and its hint become empty.
    const QString text = current ? current->DisplayText() : QString();
    lblPL_NowPlaying->setText(text);
    lblPL_NowPlaying->setToolTip(text);
}
