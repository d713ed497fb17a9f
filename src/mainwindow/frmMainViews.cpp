#include "mainwindow/frmMainViews.h"

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "database/dmMain.h"
#include "database/uDBSchema.h"
#include "database/ui/dmImagesRepository.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainDetails.h"
#include "mainwindow/frmSort.h"
#include "mainwindow/uDetailsThrottle.h"
#include "mainwindow/uTableViewCustomizations.h"
#include "platform/dataset/DatasetModel.h"
#include "platform/ui/grid/GridCardView.h"
#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridRowSource.h"
#include "platform/ui/grid/GridTableView.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace {

QString lang(const char *key, const char *english)
{
    const QString text = GetLangString(QLatin1String(key));
    return text.isEmpty() || text == QLatin1String(key) ? QString::fromUtf8(english) : text;
}

GridItem viewItem(const QString &field, bool visible)
{
    GridItem item;
    item.name = QStringLiteral("col") + field;
    item.fieldName = field;
    item.caption = field;
    item.visible = visible;
    if (field == u"ThumbPicture") {
        item.editorKind = GridEditorKind::Image;
        item.showCaption = false;
        item.sortable = false;
        item.groupable = false;
    } else if (field == u"Rating_Calc") {
        item.editorKind = GridEditorKind::Rating;
    } else if (field == u"Artist" || field == u"Label" || field == u"ReleaseArtist") {
        item.width = 170;
    } else if (field == u"ReleaseName" || field == u"TrackTitle") {
        item.width = 230;
    }
    return item;
}

// Fills a view with its default items in order, then every other field of the dataset as a
// hidden item (the user shows it through the customisation or a preset). The fields come
// from the schema, so the items exist before a catalogue is open and the stored layouts
// find them.
void fillItems(GridView *view, const QStringList &allFields, const QList<GridItem> &shown,
               const QStringList &never, const QString &namePrefix = QString())
{
    GridController *c = view->controller();
    c->beginUpdate();
    c->clearItems();
    QStringList used;
    for (GridItem item : shown) {
        if (!namePrefix.isEmpty())
            item.name = namePrefix + item.fieldName;
        used << item.fieldName;
        c->addItem(item);
    }
    for (const QString &name : allFields) {
        if (used.contains(name, Qt::CaseInsensitive) || never.contains(name, Qt::CaseInsensitive))
            continue;
        used << name;
        GridItem item = viewItem(name, false);
        if (!namePrefix.isEmpty())
            item.name = namePrefix + name;
        c->addItem(item);
    }
    c->endUpdate();
}

GridItem picture(int lines)
{
    GridItem item = viewItem(QStringLiteral("ThumbPicture"), true);
    item.lineCount = lines;
    return item;
}

GridItem titleRow()
{
    GridItem item = viewItem(QStringLiteral("Release"), true);
    item.captionRow = true;
    item.showCaption = false;
    item.alignment = Qt::AlignHCenter | Qt::AlignVCenter;
    item.lineCount = 2; // artist and title wrap in a narrow card
    return item;
}

GridEditorKind editorOfType(int type)
{
    switch (type) {
    case cfdtText:
        return GridEditorKind::Text;
    case cfdtInteger:
        return GridEditorKind::Integer;
    case cfdtFloat:
        return GridEditorKind::Float;
    case cfdtCurrency:
        return GridEditorKind::Currency;
    case cfdtBoolean:
        return GridEditorKind::Check;
    default:
        return GridEditorKind::Default;
    }
}

} // namespace

TZRVViewsController::TZRVViewsController(TZRVMainForm &form, TDataModuleMain *dm)
    : QObject(&form), FForm(form), FDM(dm)
{
    setObjectName(QStringLiteral("ViewsController"));
    SetUpViews();

    // The details pane in its place, reloaded once the focus rests.
    FDetails = new TZRVDetailsPane(dm, form.DetailsPane());
    auto *paneLayout = new QVBoxLayout(form.DetailsPane());
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->addWidget(FDetails);
    FThrottle = new TDetailsThrottle([this] { RefreshDetails(); }, this);
    if (dm) {
        connect(dm->qReleasesMain, &Dataset::currentChanged, this,
                [this] { CurrentReleaseChanged(); });
        connect(dm->qReleasesMain, &Dataset::reset, this, [this] { CurrentReleaseChanged(); });
        connect(dm, &TDataModuleMain::releasePosted, this,
                [this](qint64 id) { ReleasePosted(id); });
        connect(dm, &TDataModuleMain::catalogueOpened, this, [this] {
            // The window gave the items their field captions; custom fields keep theirs.
            UpdateTrackCaptions();
            ApplyCustomFields();
            if (FForm.ActiveViewIndex() == TZRVMainForm::vTracks)
                EnsureTracksOpen();
            FThrottle->Flush();
        });
    }

    // The item count at the left of the status bar.
    FItemCount = new QLabel(&form);
    FItemCount->setObjectName(QStringLiteral("lItemCount"));
    form.statusBar()->insertWidget(0, FItemCount, 1);
    for (int i = TZRVMainForm::vThumbs; i <= TZRVMainForm::vTracks; ++i)
        connect(form.View(i)->controller(), &GridController::layoutChanged, this, [this, i] {
            if (FForm.ActiveViewIndex() == i)
                UpdateItemCount();
        });
    connect(form.ViewStack(), &QStackedWidget::currentChanged, this,
            [this] { ActiveViewChanged(); });

    SetUpQuickFilterBar();
    BuildStatusFilterMenu();
    SetUpPresets();

    form.SetActionHandler(QStringLiteral("actQuickFilter"), [this] {
        QAction *a = FForm.Action(QStringLiteral("actQuickFilter"));
        const bool on = a->isCheckable() ? a->isChecked() : !pnlQuickFilter->isVisible();
        pnlQuickFilter->setVisible(on);
    });
    form.SetActionHandler(QStringLiteral("actFilterStatusAll"), [this] { FilterStatusAll(); });
    form.SetActionHandler(QStringLiteral("actSearch"), [this] { Search(); });
    form.SetActionHandler(QStringLiteral("actShowAll"), [this] { ShowAll(); });
    form.SetActionHandler(QStringLiteral("actSort"),
                          [this] { ExecuteSortDialog(&FForm, FForm.ActiveView()); });
    if (auto *edtSearch = form.findChild<QLineEdit *>(QStringLiteral("edtSearch")))
        connect(edtSearch, &QLineEdit::returnPressed, this,
                [this] { FForm.Action(QStringLiteral("actSearch"))->trigger(); });
    // Ctrl+wheel over the thumbnails (the wheel reaches the scrolled area first).
    GridView *thumbs = form.View(TZRVMainForm::vThumbs);
    thumbs->installEventFilter(this);
    for (auto *area : thumbs->findChildren<QAbstractScrollArea *>())
        area->viewport()->installEventFilter(this);

    ApplyCustomFields();
    ActiveViewChanged();
    FThrottle->Flush();
}

TZRVViewsController *TZRVViewsController::Of(const TZRVMainForm &form)
{
    return form.findChild<TZRVViewsController *>(QStringLiteral("ViewsController"),
                                                 Qt::FindDirectChildrenOnly);
}

GridView *TZRVViewsController::Active() const
{
    return FForm.ActiveView();
}

void TZRVViewsController::SetUpViews()
{
    const QStringList releases =
        ReleasesColumns() + QStringList{QStringLiteral("Release"), QStringLiteral("Rating_Calc"),
                                        QStringLiteral("TotalTracksCount"),
                                        QStringLiteral("TotalTracksLength")};
    QStringList tracks = TracksColumns();
    tracks << QStringLiteral("ReleaseArtist") << QStringLiteral("ReleaseName")
           << QStringLiteral("ReleaseYear") << QStringLiteral("ReleaseDate")
           << QStringLiteral("MediaType") << QStringLiteral("No") << QStringLiteral("Barcode")
           << QStringLiteral("CatalogNo") << QStringLiteral("Rating_Calc");
    const QStringList pictures{QStringLiteral("LargePicture"), QStringLiteral("LargePictureBack"),
                               QStringLiteral("LargePictureMedia"),
                               QStringLiteral("ThumbPictureBack"),
                               QStringLiteral("ThumbPictureMedia")};
    auto fields = [](std::initializer_list<const char *> names) {
        QList<GridItem> items;
        for (const char *n : names)
            items << viewItem(QLatin1String(n), true);
        return items;
    };

    auto *thumbs = qobject_cast<GridCardView *>(FForm.View(TZRVMainForm::vThumbs));
    thumbs->setCardWidth(191);
    thumbs->setCardBorderWidth(2);
    thumbs->setCardIndent(7);
    thumbs->setAutoCardWidth(true);
    fillItems(thumbs, releases,
              QList<GridItem>{picture(10), titleRow()} +
                  fields({"ReleaseYear", "MediaType", "No", "Rating_Calc"}),
              pictures);

    auto *cards = qobject_cast<GridCardView *>(FForm.View(TZRVMainForm::vCards));
    cards->setCardWidth(365);
    cards->setCardBorderWidth(2);
    cards->setCardIndent(7);
    cards->setAutoCardWidth(true);
    {
        GridItem title = titleRow();
        title.alignment = Qt::AlignLeft | Qt::AlignVCenter;
        fillItems(cards, releases,
                  QList<GridItem>{picture(6), title} +
                      fields({"ReleaseYear", "MediaType", "Rating_Calc", "Condition", "Genre"}),
                  pictures);
    }

    auto *shelf = qobject_cast<GridCardView *>(FForm.View(TZRVMainForm::vShelf));
    shelf->setCardWidth(207);
    shelf->setCardIndent(35);
    shelf->setLayerSeparator(2);
    shelf->setAutoCardWidth(false);
    fillItems(shelf, releases, QList<GridItem>{titleRow(), picture(12)}, pictures);

    fillItems(FForm.View(TZRVMainForm::vReleaseTable), releases,
              fields({"Artist", "ReleaseName", "ReleaseYear", "Genre", "MediaType", "Status", "No",
                      "Rating_Calc"}),
              pictures + QStringList{QStringLiteral("ThumbPicture")});

    // The track list's items wait for its source: it opens when its view is first shown.
    fillItems(FForm.View(TZRVMainForm::vTracks), tracks,
              fields({"ReleaseArtist", "ReleaseName", "DiscNo", "TrackNo", "Artist", "TrackTitle",
                      "TrackLength", "Barcode"}),
              {QStringLiteral("Lyrics"), QStringLiteral("Comments")},
              QStringLiteral("GridMainDBTableViewTracks"));
}

void TZRVViewsController::EnsureTracksOpen()
{
    if (!FDM)
        return;
    Dataset *tracks = FDM->qTracksAll;
    if (!tracks->isOpen()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            tracks->open();
        } catch (...) {
            QApplication::restoreOverrideCursor();
            throw;
        }
        QApplication::restoreOverrideCursor();
    }
    if (FTracksSource)
        return;
    FTracksModel = new DatasetModel(tracks, this);
    FTracksSource = new GridDatasetRowSource(FTracksModel, this);
    GridView *view = FForm.View(TZRVMainForm::vTracks);
    view->controller()->setSource(FTracksSource);
    view->controller()->setKeyField(QStringLiteral("ID"));
    FTracksSource->bindCursor(view->controller());
    UpdateTrackCaptions();
    ApplyCustomFields();
}

void TZRVViewsController::UpdateTrackCaptions()
{
    if (!FTracksSource)
        return;
    GridController *c = FForm.View(TZRVMainForm::vTracks)->controller();
    for (int i = 0; i < c->itemCount(); ++i) {
        const int field = FTracksSource->fieldIndex(c->item(i).fieldName);
        if (field < 0 || c->item(i).fieldName.startsWith(QLatin1String("Custom")))
            continue;
        const QString caption = FTracksSource->fieldCaption(field);
        if (caption != c->item(i).caption)
            c->updateItem(i, [&caption](GridItem &item) { item.caption = caption; });
    }
}

void TZRVViewsController::ActiveViewChanged()
{
    const int index = FForm.ActiveViewIndex();
    if (index == TZRVMainForm::vTracks)
        EnsureTracksOpen();
    UpdateItemCount();
    // The presets of the table that is shown.
    for (auto it = FPresets.cbegin(); it != FPresets.cend(); ++it) {
        const TTableViewPreset preset = TTableViewPreset(it.value()->data().toInt());
        TTableViewCustomizationConf conf;
        it.value()->setVisible(
            (index == TZRVMainForm::vReleaseTable && MakeTableViewPreset(preset, false, conf)) ||
            (index == TZRVMainForm::vTracks && MakeTableViewPreset(preset, true, conf)));
    }
}

void TZRVViewsController::SetUpPresets()
{
    QMenu *menu = FForm.findChild<QMenu *>(QStringLiteral("pmCustomizeTableView"));
    struct Entry {
        const char *Name, *Key, *English;
        TTableViewPreset Preset;
    };
    const Entry entries[] = {
        {"btnTVPresetReleaseInfo", "cSgbReleaseInfo", "Release info",
         TTableViewPreset::ReleaseInfo},
        {"btnTVPresetPurchaseInfo", "cSgbPurchaseInfo", "Purchase info",
         TTableViewPreset::PurchaseInfo},
        {"btnTVPresetMediaInfo", "cSgbMediaInformation", "Media info", TTableViewPreset::MediaInfo},
        {"btnTVPresetAdditional", "cSTabAdditional", "Additional", TTableViewPreset::Additional},
        {"btnTVPresetTracksGeneral", "cSTabGeneral", "General", TTableViewPreset::TracksGeneral},
        {"btnTVPresetClassical", "cSgbClassicMusic", "Classical music",
         TTableViewPreset::Classical},
    };
    // Under the "Configurations" separator.
    QAction *before = nullptr;
    if (menu) {
        const QList<QAction *> actions = menu->actions();
        for (int i = 0; i < actions.size(); ++i)
            if (actions.at(i)->isSeparator() && actions.at(i)->text() == u"Configurations")
                before = actions.value(i + 1);
    }
    for (const Entry &e : entries) {
        auto *action =
            new QAction(lang(e.Key, e.English), menu ? static_cast<QObject *>(menu) : this);
        action->setObjectName(QLatin1String(e.Name));
        action->setToolTip(action->text());
        action->setData(int(e.Preset));
        if (menu)
            menu->insertAction(before, action);
        const TTableViewPreset preset = e.Preset;
        connect(action, &QAction::triggered, this, [this, preset] { ApplyPreset(preset); });
        FPresets.insert(QLatin1String(e.Name), action);
    }
}

bool TZRVViewsController::ApplyPreset(TTableViewPreset preset)
{
    const int index = FForm.ActiveViewIndex();
    if (index != TZRVMainForm::vReleaseTable && index != TZRVMainForm::vTracks)
        return false;
    TTableViewCustomizationConf conf;
    if (!MakeTableViewPreset(preset, index == TZRVMainForm::vTracks, conf))
        return false;
    conf.Apply(*FForm.View(index)->controller());
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (auto *table = qobject_cast<GridTableView *>(FForm.View(index)))
        table->bestFitAll();
    return true;
}

void TZRVViewsController::UpdateItemCount()
{
    GridView *view = Active();
    const int count = view && view->controller()->source() ? view->controller()->recordCount() : 0;
    FItemCount->setText(FormatItemCount(lang("cSFmtItems", "Items: %.0n"), count));
}

void TZRVViewsController::CurrentReleaseChanged()
{
    const QVariant id = FDM && FDM->qReleasesMain->isOpen() && !FDM->qReleasesMain->isEmpty()
                            ? FDM->qReleasesMain->value(QStringLiteral("ID"))
                            : QVariant();
    // The same release as before needs no reload.
    if (!id.isNull() && id == FLastReleaseID)
        return;
    FLastReleaseID = id;
    FThrottle->Restart();
}

void TZRVViewsController::RefreshDetails()
{
    FDetails->RefreshDetails();
}

void TZRVViewsController::ReleasePosted(qint64 id)
{
    Dataset *list = FDM ? FDM->qReleasesMain : nullptr;
    if (!list || !list->isOpen() || list->isEmpty() || list->isEditing())
        return;
    if (list->value(QStringLiteral("ID")).toLongLong() != id) {
        // Another row: after the posting handler has returned.
        QCoreApplication::postEvent(this, new TRefreshRecordEvent(id));
        return;
    }
    // The list's own parameterised one-row query; no view reloads the whole list.
    list->refreshRecord(QVariant(id));
    FDetails->Fill();
}

void TZRVViewsController::WMRefreshRecord(qint64 id)
{
    Dataset *list = FDM ? FDM->qReleasesMain : nullptr;
    if (!list || !list->isOpen() || list->isEmpty() || list->isEditing())
        return;
    // The cursor stays: the row is read again where it is.
    list->refreshRecord(QVariant(id));
}

bool TZRVViewsController::event(QEvent *event)
{
    if (event->type() == TRefreshRecordEvent::WM_USER_REFRESH_RECORD) {
        WMRefreshRecord(static_cast<TRefreshRecordEvent *>(event)->ReleaseID);
        return true;
    }
    return QObject::event(event);
}

bool TZRVViewsController::eventFilter(QObject *watched, QEvent *event)
{
    // Ctrl (alone) with the wheel over the thumbnails zooms them.
    if (event->type() != QEvent::Wheel)
        return QObject::eventFilter(watched, event);
    auto *thumbs = qobject_cast<GridCardView *>(FForm.View(TZRVMainForm::vThumbs));
    auto *widget = qobject_cast<QWidget *>(watched);
    if (thumbs && widget && (widget == thumbs || thumbs->isAncestorOf(widget))) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        if (wheel->modifiers() == Qt::ControlModifier) {
            const double factor = wheel->angleDelta().y() < 0 ? 0.9 : 1.1;
            thumbs->setCardWidth(int(std::lround(thumbs->cardWidth() * factor)));
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TZRVViewsController::SetUpQuickFilterBar()
{
    pnlQuickFilter = new QWidget(&FForm);
    pnlQuickFilter->setObjectName(QStringLiteral("pnlQuickFilter"));
    auto *row = new QHBoxLayout(pnlQuickFilter);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(2);
    auto *label = new QLabel(lang("cSlQuickSearchBy", "Search by"), pnlQuickFilter);
    label->setObjectName(QStringLiteral("lQuickSearchBy"));
    row->addWidget(label);
    cbQuickSearchBy = new QComboBox(pnlQuickFilter);
    cbQuickSearchBy->setObjectName(QStringLiteral("cbQuickSearchBy"));
    cbQuickSearchBy->addItems({QStringLiteral("Artist"), QStringLiteral("Release")});
    row->addWidget(cbQuickSearchBy);
    auto button = [this, row](const QString &name, const QString &caption) {
        auto *b = new QToolButton(pnlQuickFilter);
        b->setObjectName(name);
        b->setText(caption);
        b->setAutoRaise(true);
        connect(b, &QToolButton::clicked, this, [this, b] { LetterButtonClick(b->text()); });
        row->addWidget(b);
    };
    for (char c = 'A'; c <= 'Z'; ++c)
        button(QStringLiteral("btn") + QLatin1Char(c), QString(QLatin1Char(c)));
    button(QStringLiteral("btnShowAll"), lang("cSbtnShowAll", "Show all"));
    row->addStretch(1);
    pnlQuickFilter->setVisible(false);
    // Above the views, below the ribbon.
    if (auto *layout = qobject_cast<QVBoxLayout *>(FForm.centralWidget()->layout()))
        layout->insertWidget(1, pnlQuickFilter);
}

void TZRVViewsController::LetterButtonClick(const QString &caption)
{
    GridView *view = Active();
    if (!view) {
        RemoveFilterItem(FQuickFilter);
        return;
    }
    ApplyLetterFilter(*view->controller(), FQuickFilter, cbQuickSearchBy->currentIndex(), caption);
}

void TZRVViewsController::StatusFilterButtonClick(const QString &status)
{
    if (GridView *view = Active())
        ApplyStatusFilter(*view->controller(), FStatusFilter, status);
}

void TZRVViewsController::FilterStatusAll()
{
    RemoveFilterItem(FStatusFilter);
}

void TZRVViewsController::Search()
{
    GridView *view = Active();
    QComboBox *searchBy = FForm.SearchByCombo();
    if (!view || !searchBy)
        return;
    const QString caption = searchBy->currentText();
    // The combo shows display labels; the field is the one of that label in the view's
    // source, its name matched without regard to case.
    QString fieldName;
    if (GridRowSource *source = view->controller()->source())
        for (int f = 0; f < source->fieldCount() && fieldName.isEmpty(); ++f)
            if (source->fieldCaption(f) == caption)
                fieldName = source->fieldName(f);
    if (fieldName.isEmpty())
        for (const auto &[name, editor] : std::as_const(TZRVMainForm::QuickSearchFields())) {
            Q_UNUSED(editor);
            if (name.compare(caption, Qt::CaseInsensitive) == 0)
                fieldName = name;
        }
    if (fieldName.isEmpty()) {
        RemoveFilterItem(FKeywordFilter);
        return;
    }
    auto *editor =
        reinterpret_cast<TEditRepositoryItem *>(searchBy->currentData().value<quintptr>());
    // Lists, numbers and ratings are searched by equality; texts and check boxes by
    // containment.
    bool equality = qobject_cast<TEditRepositoryListItem *>(editor) ||
                    qobject_cast<TEditRepositoryImageComboItem *>(editor) ||
                    qobject_cast<TEditRepositoryLookupItem *>(editor);
    if (!equality && editor) {
        const QString kind = editor->objectName();
        equality = kind.contains(QLatin1String("Number"), Qt::CaseInsensitive) ||
                   kind.contains(QLatin1String("Rating"), Qt::CaseInsensitive) || kind == u"repNo";
    }
    auto *edtSearch = FForm.findChild<QLineEdit *>(QStringLiteral("edtSearch"));
    ApplyKeywordFilter(*view->controller(), FKeywordFilter, fieldName,
                       edtSearch ? edtSearch->text() : QString(), equality);
}

void TZRVViewsController::ShowAll()
{
    GridView *view = Active();
    if (!view)
        return;
    ClearAllFilters(*view->controller(), FQuickFilter, FStatusFilter, FKeywordFilter);
    view->controller()->setFindText(QString());
}

void TZRVViewsController::BuildStatusFilterMenu()
{
    QAction *all = FForm.Action(QStringLiteral("actFilterStatusAll"));
    if (!FStatusMenu && all)
        for (QMenu *menu : FForm.findChildren<QMenu *>())
            if (menu->actions().contains(all)) {
                FStatusMenu = menu;
                break;
            }
    if (!FStatusMenu)
        return;
    // Everything after "All" and its separator goes, from the last to the first.
    QList<QAction *> actions = FStatusMenu->actions();
    const int keep = int(actions.indexOf(all)) + 1;
    for (int i = int(actions.size()) - 1; i >= keep; --i) {
        if (actions.at(i)->isSeparator() && i == keep)
            continue;
        if (actions.at(i)->objectName().startsWith(QLatin1String("btnStatus")))
            delete actions.at(i);
    }
    if (FStatusMenu->actions().size() == keep)
        FStatusMenu->addSeparator()->setObjectName(QStringLiteral("sepStatus"));
    auto *group = new QActionGroup(FStatusMenu);
    group->setExclusive(true);
    const QStringList lines =
        Dicts.Statuses.Values.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        QAction *button = FStatusMenu->addAction(line);
        button->setObjectName(QStringLiteral("btnStatus"));
        button->setCheckable(true);
        group->addAction(button);
        connect(button, &QAction::triggered, this, [this, line] { StatusFilterButtonClick(line); });
    }
}

void TZRVViewsController::ApplyCustomFields()
{
    for (int n = 1; n <= 10; ++n) {
        const QString field = QStringLiteral("Custom%1").arg(n);
        auto apply = [&field](GridView *view, const TZRVCustomField &def) {
            GridController *c = view->controller();
            const bool shown = CustomFieldsEnabled && def.Enabled;
            for (int i = 0; i < c->itemCount(); ++i) {
                if (c->item(i).fieldName.compare(field, Qt::CaseInsensitive) != 0)
                    continue;
                // The item's own visibility stays; it can only no longer be chosen.
                c->updateItem(i, [&](GridItem &item) {
                    if (!def.DisplayName.isEmpty())
                        item.caption = def.DisplayName;
                    item.offered = shown;
                    item.editorKind = editorOfType(def.DataType);
                });
            }
        };
        const TZRVCustomField &release = ReleasesCustomFields.CustomFields[size_t(n - 1)];
        for (int v = TZRVMainForm::vThumbs; v <= TZRVMainForm::vReleaseTable; ++v)
            apply(FForm.View(v), release);
        apply(FForm.View(TZRVMainForm::vTracks), TracksCustomFields.CustomFields[size_t(n - 1)]);
    }
    FDetails->ApplyCustomFields();
}

TZRVViewsController *InstallCatalogueViews(TZRVMainForm &form, TDataModuleMain *dm)
{
    if (TZRVViewsController *existing = TZRVViewsController::Of(form))
        return existing;
    return new TZRVViewsController(form, dm);
}
