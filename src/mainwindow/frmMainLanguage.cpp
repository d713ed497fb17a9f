// The main window's theme and language: ApplyRibbonTheme, InitLanguage and the update
// bracket both use so that the window repaints once.

#include "mainwindow/frmMain.h"

#include "core/uDebug.h"
#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "database/dmMain.h"
#include "database/ui/dmImagesRepository.h"
#include "database/ui/dmStyles.h"
#include "database/ui/uDxClassHelpers.h"
#include "mainwindow/frmMainPlayer.h"
#include "mainwindow/frmMainViews.h"
#include "mainwindow/uMainActions.h"
#include "mainwindow/uViewFilters.h"
#include "platform/ui/grid/GridRowSource.h"
#include "platform/ui/grid/GridView.h"
#include "platform/ui/ribbon/Ribbon.h"

#include <QApplication>
#include <QCollator>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QStackedWidget>

namespace {

QString lang(const char *key)
{
    return GetLangString(QLatin1String(key));
}

QString withoutMnemonic(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

void setCaptionLabel(QWidget *widget, const QString &text)
{
    if (auto *label =
            qobject_cast<QLabel *>(widget->property("zrvCaptionLabel").value<QObject *>()))
        label->setText(text);
}

// The second line of the cover download's menu button, which is not a command.
constexpr char kCoverImagesDescriptionKey[] = "cSactDownloadCoverImagesDesc";

} // namespace

void TZRVMainForm::BeginUpdateAll()
{
    if (FUpdateDepth++ > 0)
        return;
    setUpdatesEnabled(false);
    FRibbon->beginUpdate();
    for (int i = vThumbs; i <= vTracks; ++i)
        View(i)->controller()->beginUpdate();
}

void TZRVMainForm::EndUpdateAll()
{
    if (FUpdateDepth == 0 || --FUpdateDepth > 0)
        return;
    for (int i = vTracks; i >= vThumbs; --i)
        View(i)->controller()->endUpdate();
    FRibbon->endUpdate();
    setUpdatesEnabled(true);
}

QAction *TZRVMainForm::DescribedAction(const char *name) const
{
    return std::string_view(name) == "btnUpdateCoverImages" ? btnUpdateCoverImages
                                                            : FActions.value(QLatin1String(name));
}

void TZRVMainForm::ApplyMenuDescriptions()
{
    // Only rows already made; the menu takes the rest when it is filled.
    RibbonApplicationMenu *appMenu = FRibbon->applicationMenu();
    const auto describe = [appMenu](QAction *item, const char *key) {
        if (appMenu->itemFor(item))
            appMenu->setDescription(item, lang(key));
    };
    for (const TMainActionInfo &info : MainActionTable())
        if (info.DescriptionKey)
            describe(DescribedAction(info.Name), info.DescriptionKey);
    describe(btnUpdateCoverImages, kCoverImagesDescriptionKey);
}

void TZRVMainForm::ApplyRibbonTheme(int themeIndex, int accentIndex, bool withUpdateBracket)
{
    if (withUpdateBracket)
        BeginUpdateAll();
    {
        const auto endUpdate = qScopeGuard([&] {
            if (withUpdateBracket)
                EndUpdateAll();
        });
        // The ribbon takes style, scheme and accent inside the bracket; the rest of the
        // program gets the theme's scheme itself, since the ribbon's own colours change
        // only when its bracket closes.
        TdxRibbonHelper::ApplyColorScheme(*FRibbon, themeIndex, accentIndex);
        const RibbonColorScheme scheme = ApplyTheme(nullptr, themeIndex, accentIndex);
        // The window and the quick-filter panel take the ribbon's background.
        const QColor background = scheme.partColor(rpBackground);
        if (background.isValid()) {
            QPalette palette = this->palette();
            palette.setColor(QPalette::Window, background);
            if (const QColor text = scheme.partColor(rpBackgroundText); text.isValid())
                palette.setColor(QPalette::WindowText, text);
            FViewStack->parentWidget()->setPalette(palette);
        }
    }
}

void TZRVMainForm::InitLanguage(bool ShouldBeginEndUpdate)
{
    QElapsedTimer clock;
    clock.start();
    if (ShouldBeginEndUpdate) {
        ApplyArticleHooks(true);
        BeginUpdateAll();
    }
    auto finish = [this, ShouldBeginEndUpdate] {
        if (!ShouldBeginEndUpdate)
            return;
        // The hooks go back on as the options ask, so a language change does not turn
        // article sorting off until the next options OK.
        ApplyArticleHooks(false);
        EndUpdateAll();
    };
    {
        const auto finishing = qScopeGuard([&] { finish(); });
        // 1. Reading direction.
        const Qt::LayoutDirection direction =
            IsRightToLeftLanguage() ? Qt::RightToLeft : Qt::LeftToRight;
        if (QGuiApplication::layoutDirection() != direction)
            QGuiApplication::setLayoutDirection(direction);
        // 3. The modules' own texts.
        if (FContext.DataModuleImages)
            FContext.DataModuleImages->InitLanguage();
        if (FContext.DataModuleMain)
            FContext.DataModuleMain->InitLanguage();
        // 4. Title.
        QApplication::setApplicationDisplayName(OEMInfo.ProductName);
        const QString title = windowTitle();
        const int dash = title.lastIndexOf(QStringLiteral(" - "));
        SetDocumentName(dash > 0 ? title.left(dash) : QString());
        // 5. Actions: caption from the key, hint from its own key or the caption.
        for (const TMainActionInfo &info : MainActionTable()) {
            QAction *action = FActions.value(QLatin1String(info.Name));
            if (!info.CaptionKey)
                continue;
            const QString caption = lang(info.CaptionKey);
            action->setText(caption);
            const QString hint = info.HintKey ? lang(info.HintKey) : caption;
            action->setToolTip(withoutMnemonic(hint));
        }
        const std::pair<const char *, const char *> bars[] = {
            {"BarMainMenu", "cSBarMainMenu"},
            {"BarActions", "cSBarActions"},
            {"BarView", "cSBarView"},
            {"BarCurrentView", "cSBarCurrentView"},
            {"BarDictionaries", "cSBarDictionaries"},
            {"BarSearch", "cSBarSearch"},
            {"BarDatabaseOperations", "cSBarDBOperations"},
            {"BarSorting", "cSBarSorting"},
            {"BarExport", "cSBarExportData"},
            {"BarPrint", "cSBarPrint"},
            {"BarLoans", "cSBarLoans"},
            {"BarStatistics", "cSBarStatistics"},
            {"BarStatusBar", "cSBarStatusBar"},
            {"BarHelp", "cSBarHelp"},
            {"BarCurrentViewStatusBar", "cSBarCurrentViewStatusBar"},
            {"BarPlayer", "cSToolbarPlayer"},
        };
        for (const auto &[name, key] : bars) {
            if (RibbonBar *bar = FBars.value(QLatin1String(name)))
                bar->caption = lang(key);
        }
        // The tab "Help" has no key and keeps its caption in every language.
        const char *const tabKeys[] = {"cSrtGeneral", "cSrtView", "cSrtReportingAndExport",
                                       "cSrtDatabase", "cSrtLoanManager"};
        const QList<RibbonTab *> tabs = FRibbon->tabs();
        for (int i = 0; i < int(std::size(tabKeys)) && i < tabs.size(); ++i)
            tabs.at(i)->setCaption(lang(tabKeys[i]));
        for (const TSection &section : std::as_const(FSections))
            section.Action->setText(lang(section.Key));
        // The thumbnail sizes, and the stored size chosen again.
        {
            const QSignalBlocker blocker(btnThumbSize);
            btnThumbSize->clear();
            btnThumbSize->addItems(
                {lang("cSThumbSizeSmall"), lang("cSThumbSizeMedium"), lang("cSThumbSizeLarge")});
            btnThumbSize->setCurrentIndex(ThumbSize >= 0 && ThumbSize <= 2 ? ThumbSize : -1);
        }
        setCaptionLabel(btnThumbSize, lang("cSactThumbSize"));
        setCaptionLabel(edtSearchBy, lang("cSedtSearchByKeyword"));
        setCaptionLabel(edtSearch, lang("cSedtSearchKeyword"));
        for (const TMainActionInfo &info : MainActionTable())
            if (info.DescriptionKey)
                DescribedAction(info.Name)->setStatusTip(lang(info.DescriptionKey));
        btnUpdateCoverImages->setStatusTip(lang(kCoverImagesDescriptionKey));
        ApplyMenuDescriptions();
        btnDatabaseMgmt->setText(lang("cSrtDatabase"));
        btnExportTo->setText(lang("cSbtnExportTo"));
        btnUpdateCoverImages->setText(lang("cSactDownloadCoverImages"));
        rpmCoverImages->setTitle(btnUpdateCoverImages->text());
        // 6. Screen tips.
        FScreenTips->standardFooter = lang("cSScreenTipStandardFooter");
        for (RibbonScreenTip *tip : FScreenTips->tips()) {
            tip->header =
                GetLangString(QStringLiteral("cS") + tip->objectName() + QStringLiteral("Header"));
            tip->text =
                GetLangString(QStringLiteral("cS") + tip->objectName() + QStringLiteral("Text"));
        }
        // View items take their fields' labels; 7. the "search by" combo.
        UpdateViewCaptions();
        FillSearchByCombo();
        if (TZRVViewsController *views = TZRVViewsController::Of(*this))
            views->ApplyLanguage();
        if (FMainPlayer)
            FMainPlayer->ApplyLanguage();
        // 8. Groups take their toolbars' captions.
        TdxRibbonHelper::SyncGroupCaptions(*FRibbon);
        DebugLog(QStringLiteral("InitLang time: %1").arg(clock.elapsed()));
    }
}

void TZRVMainForm::FillSearchByCombo()
{
    if (!edtSearchBy)
        return;
    // The field chosen before, by name in the view it was chosen in.
    const QString chosen = edtSearchBy->currentData(Qt::UserRole + 1).toString();
    edtSearchBy->blockSignals(true);
    edtSearchBy->clear();
    // The focused view's own fields: a field the view does not have finds nothing.
    GridView *view = ActiveView();
    const GridRowSource *source = view ? view->controller()->source() : nullptr;
    if (!source && FContext.DataModuleMain && ActiveViewIndex() != vTracks)
        source = FReleasesSource;
    if (!source) {
        edtSearchBy->blockSignals(false);
        return;
    }
    QStringList names;
    for (const auto &field : std::as_const(QuickSearchFields()))
        names << field.first;
    const QList<TSearchByEntry> entries = SearchByEntries(*source, names, lang("cSTrackArtist"));
    for (const TSearchByEntry &e : entries) {
        TEditRepositoryItem *editor = QuickSearchFields().at(e.QuickSearchIndex).second;
        edtSearchBy->addItem(e.Caption, QVariant::fromValue(reinterpret_cast<quintptr>(editor)));
        edtSearchBy->setItemData(edtSearchBy->count() - 1, e.FieldName, Qt::UserRole + 1);
    }
    edtSearchBy->setCurrentIndex(SearchByEntryFor(entries, chosen));
    edtSearchBy->blockSignals(false);
    // The keyword box takes the editor of the field now chosen.
    if (edtSearchBy->currentIndex() >= 0 &&
        edtSearchBy->currentData(Qt::UserRole + 1).toString() != chosen)
        emit edtSearchBy->currentIndexChanged(edtSearchBy->currentIndex());
}
