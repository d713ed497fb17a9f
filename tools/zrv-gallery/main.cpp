// The window toolkit at a glance: a ribbon with its screen tip, a form of shared editors
// with field visibility, and the picture viewer, in any of the eighteen themes. With
// --screenshot it grabs the window (pop-ups included) into a PNG file and exits.
//
//   zrv-gallery [--theme N] [--accent N] [--screenshot PATH] [--viewer | --fields] [--no-tip]

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/ui/frmPic.h"
#include "database/ui/dmImagesRepository.h"
#include "database/ui/dmStyles.h"
#include "database/ui/uDxClassHelpers.h"
#include "mainwindow/frmCustomizeFieldVisibility.h"
#include "platform/ui/forms/Editors.h"
#include "platform/ui/forms/FormLayout.h"
#include "platform/ui/ribbon/Ribbon.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QCommandLineParser>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {

QImage samplePicture()
{
    QImage image(600, 600, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 600, 600);
    g.setColorAt(0, QColor(0x2B, 0x57, 0x9A));
    g.setColorAt(1, QColor(0xD2, 0x47, 0x26));
    p.fillRect(image.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(20, 20, 20));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(300, 300), 220, 220);
    p.setBrush(QColor(0xEA, 0xA5, 0x3E));
    p.drawEllipse(QPoint(300, 300), 70, 70);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(48);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 20, 600, 80), Qt::AlignCenter, QStringLiteral("Sample Cover"));
    return image;
}

QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QAction *makeAction(QObject *owner, const QString &text, QStyle::StandardPixmap icon,
                    bool checkable = false)
{
    auto *a = new QAction(QApplication::style()->standardIcon(icon), text, owner);
    a->setCheckable(checkable);
    return a;
}

// The pop-ups are windows of their own; paint them over the window's grab where they sit.
QImage grabWithPopups(QWidget *window, const QList<QWidget *> &popups)
{
    // On an X server (Xvfb) the screen shows what the user would see.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        if (QScreen *screen = window->screen()) {
            const QPoint origin = window->mapToGlobal(QPoint(0, 0));
            const QPixmap shot =
                screen->grabWindow(0, origin.x(), origin.y(), window->width(), window->height());
            if (!shot.isNull())
                return shot.toImage();
        }
    QImage shot = window->grab().toImage();
    QPainter p(&shot);
    for (QWidget *popup : popups)
        if (popup && popup->isVisible())
            p.drawPixmap(window->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab());
    return shot;
}

class GalleryWindow : public QMainWindow
{
public:
    GalleryWindow(TDataModuleImages &images)
    {
        setWindowTitle(QStringLiteral("Zorvane gallery"));
        auto *central = new QWidget(this);
        auto *root = new QVBoxLayout(central);
        root->setContentsMargins(0, 0, 0, 0);
        root->setSpacing(0);
        ribbon = new Ribbon(central);
        root->addWidget(ribbon);
        buildRibbon();

        auto *split = new QSplitter(central);
        auto *left = new QWidget(split);
        auto *leftLayout = new QVBoxLayout(left);
        layout = new FormLayoutControl(left);
        leftLayout->addWidget(layout, 1);
        auto *fieldsButton = new QPushButton(QStringLiteral("Show / hide fields..."), left);
        leftLayout->addWidget(fieldsButton, 0, Qt::AlignLeft);
        buildForm(images);
        connect(fieldsButton, &QPushButton::clicked, this, [this] {
            TCustomizeFieldVisibilityForm::ShowForLayoutControl(this, tabs, layout);
        });

        picture = new TPictureBox(split);
        picture->setPicture(samplePicture(), pngBytes(samplePicture()), "png");
        picture->setZoom(50);
        split->setStretchFactor(0, 3);
        split->setStretchFactor(1, 2);
        root->addWidget(split, 1);
        setCentralWidget(central);
        resize(1180, 720);
    }

    Ribbon *ribbon = nullptr;
    QAction *addAlbum = nullptr;
    FormLayoutControl *layout = nullptr;
    FormLayoutGroup *tabs = nullptr;
    TPictureBox *picture = nullptr;

private:
    void buildRibbon()
    {
        auto *tips = new ScreenTipRepository(this);
        tips->standardFooter = QStringLiteral("Press F1 for more help.");

        RibbonBar *barActions =
            ribbon->addBar(QStringLiteral("BarActions"), QStringLiteral("Add and edit"));
        RibbonBar *barView = ribbon->addBar(QStringLiteral("BarView"), QStringLiteral("View"));
        RibbonBar *barDicts =
            ribbon->addBar(QStringLiteral("BarDictionaries"), QStringLiteral("Dictionaries"));
        RibbonBar *barSearch =
            ribbon->addBar(QStringLiteral("BarSearch"), QStringLiteral("Search"));

        RibbonTab *general = ribbon->addTab(QStringLiteral("rtGeneral"), QStringLiteral("General"));
        ribbon->addTab(QStringLiteral("rtView"), QStringLiteral("View"));
        ribbon->addTab(QStringLiteral("rtReportingAndExport"),
                       QStringLiteral("Reporting and export"));
        ribbon->addTab(QStringLiteral("rtDatabase"), QStringLiteral("Database"));
        ribbon->addTab(QStringLiteral("rtHelp"), QStringLiteral("Help"));

        RibbonGroup *add = general->addGroup(barActions);
        addAlbum = makeAction(this, QStringLiteral("Add album"), QStyle::SP_FileDialogNewFolder);
        ScreenTipRepository::assign(
            addAlbum, tips->addTip(QStringLiteral("stAddAlbum"), QStringLiteral("Add album"),
                                   QStringLiteral("Find an album online by barcode, catalogue "
                                                  "number, artist and title or an audio CD, "
                                                  "and add it to the collection.")));
        add->addLargeButton(addAlbum);
        auto *importMenu = new QMenu(this);
        importMenu->addAction(QStringLiteral("Audio folders..."));
        importMenu->addAction(QStringLiteral("CSV file..."));
        add->addSplitButton(makeAction(this, QStringLiteral("Import"), QStyle::SP_DialogOpenButton),
                            importMenu);
        add->addSmallButton(
            makeAction(this, QStringLiteral("Edit"), QStyle::SP_FileDialogDetailedView));
        add->addSmallButton(makeAction(this, QStringLiteral("Delete"), QStyle::SP_TrashIcon));
        QAction *duplicate =
            makeAction(this, QStringLiteral("Duplicate"), QStyle::SP_FileDialogListView);
        duplicate->setEnabled(false);
        add->addSmallButton(duplicate);

        RibbonGroup *view = general->addGroup(barView);
        QAction *details =
            makeAction(this, QStringLiteral("Details pane"), QStyle::SP_FileDialogInfoView, true);
        details->setChecked(true);
        view->addLargeButton(details);
        view->addSmallButton(
            makeAction(this, QStringLiteral("Group by"), QStyle::SP_FileDialogListView, true));
        auto *thumbs = new QComboBox;
        thumbs->addItems(
            {QStringLiteral("Small"), QStringLiteral("Medium"), QStringLiteral("Large")});
        thumbs->setCurrentIndex(1);
        view->addWidget(thumbs, QStringLiteral("Thumbnails"));

        RibbonGroup *dicts = general->addGroup(barDicts);
        dicts->addSmallButton(makeAction(this, QStringLiteral("Genres"), QStyle::SP_DirIcon));
        dicts->addSmallButton(
            makeAction(this, QStringLiteral("Media types"), QStyle::SP_DriveCDIcon));
        dicts->addSmallButton(
            makeAction(this, QStringLiteral("Statuses"), QStyle::SP_DialogApplyButton));

        RibbonGroup *search = general->addGroup(barSearch);
        auto *edit = new QLineEdit;
        edit->setPlaceholderText(QStringLiteral("Artist, title, barcode..."));
        search->addWidget(edit, QStringLiteral("Find"));
        search->addSmallButton(
            makeAction(this, QStringLiteral("Filter"), QStyle::SP_FileDialogContentsView, true));

        RibbonApplicationMenu *menu = ribbon->applicationMenu();
        menu->addItem(makeAction(this, QStringLiteral("New database"), QStyle::SP_FileIcon),
                      QStringLiteral("Create an empty catalogue file."));
        menu->addItem(
            makeAction(this, QStringLiteral("Open database"), QStyle::SP_DialogOpenButton),
            QStringLiteral("Open another catalogue file."));
        menu->addSeparator();
        menu->addItem(
            makeAction(this, QStringLiteral("Options"), QStyle::SP_FileDialogDetailedView),
            QStringLiteral("Change the program's settings."));
        ribbon->addQuickAccessAction(
            makeAction(this, QStringLiteral("Save"), QStyle::SP_DialogSaveButton));
        ribbon->addQuickAccessAction(
            makeAction(this, QStringLiteral("Refresh"), QStyle::SP_BrowserReload));
        ribbon->addTabAreaAction(makeAction(this, QStringLiteral("Play"), QStyle::SP_MediaPlay));
        ribbon->setHelpButtonVisible(true);
        TdxRibbonHelper::SyncGroupCaptions(*ribbon);
    }

    void buildForm(TDataModuleImages &images)
    {
        tabs = layout->root()->addGroup(QStringLiteral("lgTabs"), QString(),
                                        FormLayoutGroup::Kind::Tabbed);
        const auto editor = [](TEditRepositoryItem *item) { return item->CreateEditor(nullptr); };

        FormLayoutGroup *general =
            tabs->addGroup(QStringLiteral("lgGeneral"), QStringLiteral("General"));
        FormLayoutGroup *release =
            general->addGroup(QStringLiteral("gbRelease"), QStringLiteral("Release"));
        auto *artist = static_cast<TokenEdit *>(editor(images.repArtists));
        artist->setTokens({QStringLiteral("Miles Davis"), QStringLiteral("John Coltrane")});
        release->addItem(QStringLiteral("liArtist"), QStringLiteral("Artist"), artist);
        auto *title = new QLineEdit(QStringLiteral("Kind of Blue"));
        release->addItem(QStringLiteral("liTitle"), QStringLiteral("Title"), title);
        auto *media = static_cast<ComboButtonEdit *>(editor(images.repMediaTypes));
        media->setText(QStringLiteral("CD"));
        release->addItem(QStringLiteral("liMediaType"), QStringLiteral("Media type"), media);
        auto *genre = static_cast<ComboButtonEdit *>(editor(images.repGenres));
        genre->setText(QStringLiteral("Jazz"));
        release->addItem(QStringLiteral("liGenre"), QStringLiteral("Genre"), genre);
        auto *styles = static_cast<TokenEdit *>(editor(images.repStyles));
        styles->setTokens({QStringLiteral("Modal"), QStringLiteral("Cool Jazz")});
        release->addItem(QStringLiteral("liStyles"), QStringLiteral("Styles"), styles);
        auto *country = static_cast<QComboBox *>(editor(images.repCountries));
        TEditRepositoryImageComboItem::SetEditorValue(country, QStringLiteral("US"));
        release->addItem(QStringLiteral("liCountry"), QStringLiteral("Country"), country);
        FormLayoutGroup *row = release->addAutoGroup(FormLayoutGroup::Kind::Horizontal);
        auto *rating = static_cast<RatingEdit *>(editor(images.repRatingControl));
        rating->setValue(4.5);
        row->addItem(QStringLiteral("liRating"), QStringLiteral("Rating"), rating);
        auto *no = editor(images.repNo);
        row->addItem(QStringLiteral("liNo"), QStringLiteral("No"), no);
        auto *added = static_cast<DateTimeEditor *>(editor(images.repDateTimeEdit));
        added->setValue(QDateTime(QDate(2024, 3, 5), QTime(18, 30)));
        release->addItem(QStringLiteral("liAdded"), QStringLiteral("Date added"), added);
        auto *spars = static_cast<ComboButtonEdit *>(editor(images.repSpars));
        spars->setText(QStringLiteral("ADD"));
        release->addItem(QStringLiteral("liSpars"), QStringLiteral("SPARS"), spars);
        general->addStretch();

        FormLayoutGroup *purchase =
            tabs->addGroup(QStringLiteral("lgPurchase"), QStringLiteral("Purchase"));
        purchase->addItem(QStringLiteral("liStore"), QStringLiteral("Store"), new QLineEdit);
        purchase->addItem(QStringLiteral("liPrice"), QStringLiteral("Price"),
                          editor(images.edUsersCurrency));
        purchase->addItem(QStringLiteral("liOwner"), QStringLiteral("Owner"),
                          editor(images.repFriends));
        purchase->addItem(QStringLiteral("liCondition"), QStringLiteral("Condition"),
                          editor(images.repConditions));
        purchase->addStretch();

        FormLayoutGroup *web =
            tabs->addGroup(QStringLiteral("lgWeb"), QStringLiteral("File and web"));
        auto *asin = static_cast<ButtonEdit *>(editor(images.repASIN));
        asin->setText(QStringLiteral("B000002ADT"));
        web->addItem(QStringLiteral("liASIN"), QStringLiteral("ASIN"), asin);
        web->addItem(QStringLiteral("liDiscogs"), QStringLiteral("Discogs id"),
                     editor(images.repDiscogs));
        web->addItem(QStringLiteral("liMusicBrainz"), QStringLiteral("MusicBrainz id"),
                     editor(images.repMusicBrainz));
        auto *folder = static_cast<ButtonEdit *>(editor(images.repSelectFolder));
        folder->setText(QStringLiteral("/music/Miles Davis"));
        web->addItem(QStringLiteral("liFolder"), QStringLiteral("Folder"), folder);
        web->addStretch();

        FormLayoutGroup *custom =
            tabs->addGroup(QStringLiteral("lgCustom"), QStringLiteral("Custom fields"));
        const char *const names[] = {"Text", "Number", "Float", "Currency", "Boolean"};
        for (int type = 0; type < 5; ++type)
            custom->addItem(QStringLiteral("liCustom%1").arg(type + 1),
                            QStringLiteral("Custom %1").arg(QLatin1String(names[type])),
                            editor(images.GetCustomFieldRepositoryItem(type)));
        custom->addItem(QStringLiteral("liDataType"), QStringLiteral("Data type"),
                        editor(images.cbCustomDataTypes));
        custom->addItem(QStringLiteral("liProvider"), QStringLiteral("Data provider"),
                        editor(images.repDataProviders));
        custom->addItem(QStringLiteral("liSearchMedia"), QStringLiteral("Search media"),
                        editor(images.repServicesMediaTypes));
        custom->addStretch();
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption themeOpt(QStringLiteral("theme"),
                                      QStringLiteral("Theme index 0 to 17."), QStringLiteral("N"),
                                      QStringLiteral("4"));
    const QCommandLineOption accentOpt(QStringLiteral("accent"),
                                       QStringLiteral("Accent index 0 to 4."), QStringLiteral("N"),
                                       QStringLiteral("0"));
    const QCommandLineOption shotOpt(QStringLiteral("screenshot"),
                                     QStringLiteral("Grab the window into a PNG file and exit."),
                                     QStringLiteral("PATH"));
    const QCommandLineOption viewerOpt(QStringLiteral("viewer"),
                                       QStringLiteral("Show the picture viewer."));
    const QCommandLineOption fieldsOpt(QStringLiteral("fields"),
                                       QStringLiteral("Show the field visibility dialog."));
    const QCommandLineOption noTipOpt(QStringLiteral("no-tip"),
                                      QStringLiteral("Show no screen tip."));
    parser.addOptions({themeOpt, accentOpt, shotOpt, viewerOpt, fieldsOpt, noTipOpt});
    parser.process(app);

    LoadUILanguageFromResource(QStringLiteral("ENGLISHLANG"), QStringLiteral("English"));
    CreateStylesModule();
    TDataModuleImages images;

    GalleryWindow window(images);
    const int theme = parser.value(themeOpt).toInt();
    const int accent = parser.value(accentOpt).toInt();
    TdxRibbonHelper::ApplyColorScheme(*window.ribbon, theme, accent);
    const RibbonColorScheme &scheme = window.ribbon->colorScheme();
    applyApplicationScheme(scheme);
    DM_Styles->SetRibbonBGColor(scheme.partColor(rpBackground), scheme.partColor(rpBackgroundText),
                                QColor(0x80, 0x80, 0x80), QColor(), scheme.partColor(rpHighlight),
                                scheme.partColor(rpHighlightText), scheme.accentColor(),
                                scheme.accentTextColor());
    window.show();

    QWidget *dialog = nullptr;
    TVisibilityNodeList fieldItems;
    if (parser.isSet(fieldsOpt)) {
        // A few fields hidden, so both lists have something to show.
        for (const char *name : {"liSpars", "liStore", "liPrice", "liCustom4"})
            if (FormLayoutElement *e = window.layout->findElement(QLatin1String(name)))
                e->setVisible(false);
        fieldItems = TCustomizeFieldVisibilityForm::BuildItemsFromLayoutControl(window.tabs);
        auto *form = TAbstractLayoutForm::Create<TCustomizeFieldVisibilityForm>(&window);
        form->setAttribute(Qt::WA_DeleteOnClose);
        form->SetItems(&fieldItems);
        form->show();
        dialog = form;
    }
    TShowPictureForm *viewer = nullptr;
    if (parser.isSet(viewerOpt)) {
        viewer = new TShowPictureForm(&window);
        viewer->setAttribute(Qt::WA_DeleteOnClose);
        viewer->AssignPicture(QVariant(pngBytes(samplePicture())));
        viewer->show();
        dialog = viewer;
    }

    if (!parser.isSet(shotOpt)) {
        if (!parser.isSet(noTipOpt))
            QTimer::singleShot(300, &window,
                               [&window] { window.ribbon->showScreenTip(window.addAlbum); });
        return app.exec();
    }

    const QString path = parser.value(shotOpt);
    int result = 0;
    QTimer::singleShot(500, &window, [&] {
        if (!dialog && !parser.isSet(noTipOpt))
            window.ribbon->showScreenTip(window.addAlbum);
        QTimer::singleShot(300, &window, [&] {
            const QImage shot = dialog ? dialog->grab().toImage()
                                       : grabWithPopups(&window, {window.ribbon->screenTipPopup()});
            if (!shot.save(path, "PNG")) {
                std::fprintf(stderr, "zrv-gallery: cannot write %s\n", qPrintable(path));
                result = 1;
            }
            if (dialog)
                dialog->close();
            app.quit();
        });
    });
    app.exec();
    FreeStylesModule();
    return result;
}
