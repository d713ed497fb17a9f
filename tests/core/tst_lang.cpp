// The UI language table: the built-in English table, language files and the list of
// installed languages.

#include "core/uKWStrings.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Wraps a body in a complete language document. Attributes and body go in as raw XML without
// escaping, so callers write `&amp;` themselves and can also pass deliberately odd attributes.
QByteArray languageFile(const QByteArray &rootAttrs, const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Language " + rootAttrs + ">\n" + body +
           "\n</Language>\n";
}

} // namespace

// Tests of the one global table behind XMLLanguage(), GetLangString and the GetCurrent...
// functions. A test fills it either from the built-in resource or from a file written into the
// temporary folder, then reads it back through those functions. init() empties both table and
// folder first, so no test sees the texts or files of another.
class TestLang : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // The trailing slash is part of the folder's name here: file names are appended to it
    // directly, and SetCustomLangFolder gets it in the same form.
    QString folder() const { return m_dir.path() + u'/'; }
    // A QVERIFY that fails inside this helper marks the running test as failed but returns from
    // the helper alone.
    void write(const QString &name, const QByteArray &bytes)
    {
        QVERIFY(testsupport::writeFile(folder() + name, bytes));
    }

private Q_SLOTS:
    void init()
    {
        // The table is global and outlives a test, so it is cleared before the folder is set.
        XMLLanguage().Clear();
        XMLLanguage().SetCustomLangFolder(folder());
        // removeRecursively deletes the folder itself along with its files, hence the mkpath that
        // follows. Without the clean-up, files of an earlier data row would show up in the tests
        // that list the folder.
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
    }

    // One key in three spellings shows that the lookup ignores case. An unknown key gives an empty
    // string and not an error, which is what the other tests here rely on to detect missing keys.
    void builtInEnglish_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("as written") << u"cSbtnOK"_s << u"&OK"_s;
        QTest::newRow("upper case") << u"CSBTNOK"_s << u"&OK"_s;
        QTest::newRow("lower case") << u"csbtnok"_s << u"&OK"_s;
        QTest::newRow("dialog caption") << u"SMsgDlgConfirm"_s << u"Confirm"_s;
        QTest::newRow("splash") << u"cSSplashPreparingOptions"_s << u"Preparing options..."_s;
        QTest::newRow("missing key") << u"cSNoSuchKeyAnywhere"_s << QString();
    }
    void builtInEnglish()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        // The resource lives in a static library: it must still be registered.
        QVERIFY(QFile::exists(u":/rcdata/ENGLISHLANG"_s));
        QVERIFY(LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s));
        QCOMPARE(GetLangString(key), text);
        // The language's name comes from the second argument of the load call. The locale 1033,
        // the code page 1252 and the reading direction are expected from the same load.
        QCOMPARE(GetCurrentLanguage(), u"English"_s);
        QCOMPARE(XMLLanguage().CurrentLanguageInThatLanguage(), u"English"_s);
        QCOMPARE(GetCurrentLocaleId(), 1033);
        QCOMPARE(XMLLanguage().CurrentCodePage(), 1252);
        QVERIFY(!IsRightToLeftLanguage());
    }

    // A resource that does not exist raises EResNotFound, whereas LoadUILanguage answers false for
    // a file it cannot load. Callers have to handle the two differently.
    void missingResourceRaises()
    {
        QVERIFY_THROWS_EXCEPTION(EResNotFound, LoadUILanguageFromResource(u"NOSUCHLANG"_s, u"X"_s));
    }

    // Every key the program's sources use must be in the built-in English table, or its
    // caption would come out empty.
    void everyKeyOfTheSourcesIsBuiltIn()
    {
        // The source folder is known to the build, not to the test binary, so it arrives through
        // the environment.
        const QString sourceDir = qEnvironmentVariable("ZRV_SOURCE_DIR");
        // Fails instead of skipping, so that a run without the variable is not taken for a passed
        // check.
        if (sourceDir.isEmpty())
            QFAIL("ZRV_SOURCE_DIR is not set; run the test through ctest");
        QVERIFY(LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s));

        // A literal that is a whole key; one followed by "+", or one that names a family of
        // keys built by rule, is a prefix and is left out.
        const QSet<QString> prefixes{u"cSScreenTip"_s,
                                     u"cSReleasesInfoField"_s,
                                     u"cSReleasesField"_s,
                                     u"cSTracksField"_s,
                                     u"cSLoansField"_s,
                                     u"cSMusiciansField"_s,
                                     u"cSStats"_s,
                                     u"cSImporter"_s,
                                     u"cSImport"_s,
                                     u"cSRibbonEditDlg"_s,
                                     u"cSSplash"_s,
                                     u"cSbtn"_s,
                                     u"cSact"_s,
                                     u"cSrt"_s,
                                     u"cSBar"_s,
                                     u"cSProxy"_s,
                                     u"cSDB"_s,
                                     u"SMsgDlg"_s};
        // Group 1 is a quoted literal that consists entirely of a key; a space or other character
        // inside the quotes prevents a match. The middle part steps over `_s` and closing
        // brackets. Group 2 holds a plus sign that follows: `u"cSTabFmt"_s)` yields a key to
        // check, while `u"cSTab"_s + name` yields a prefix to leave out. Static, so the pattern is
        // built once.
        static const QRegularExpression literal(
            uR"re("((?:cS|SMsgDlg)[A-Za-z0-9_]+)"(?:_s|\))*\s*(\+)?)re"_s);
        QStringList missing;
        // Keys already listed. A key used in several places is named once, with the file where it
        // was met first.
        QSet<QString> reported;
        // Counts the literals checked, to tell a clean result from a search that found nothing.
        int seen = 0;
        // Walks src with all its subfolders and reads headers as well as source files.
        QDirIterator it(sourceDir + u"/src"_s, {u"*.cpp"_s, u"*.h"_s}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString text = QString::fromUtf8(testsupport::readFile(path));
            for (auto m = literal.globalMatch(text); m.hasNext();) {
                const auto match = m.next();
                const QString key = match.captured(1);
                // A literal followed by a plus sign, or listed in `prefixes`, is not a whole key;
                // looking it up would report a key that nobody asks for.
                if (!match.captured(2).isEmpty() || prefixes.contains(key))
                    continue;
                // Counted before the lookup and for repeated keys too, so the number stands for
                // uses and not for different keys.
                ++seen;
                // GetValue gives an empty string both for an absent key and for one with an empty
                // text. Either would leave a blank caption, so both count as missing.
                if (XMLLanguage().GetValue(key).isEmpty() && !reported.contains(key)) {
                    reported.insert(key);
                    missing << key + u" ("_s + QFileInfo(path).fileName() + u')';
                }
            }
        }
        // With a wrong folder or a pattern that no longer fits, the loop would find nothing and
        // `missing` would stay empty. This check keeps that from passing.
        QVERIFY2(seen > 0, "no language keys found in the sources");
        QVERIFY2(missing.isEmpty(), qPrintable(u"keys missing from the built-in English table: "_s +
                                               missing.join(u", "_s)));
    }

    // The keys of the built-in table by family, each a prefix and the names after it.
    void everyListedKeyIsBuiltIn_data()
    {
        // Each row stands for names × suffixes keys, put together as prefix + name + suffix in the
        // test body. A key added to the program under one of these families belongs in the
        // matching row.
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QStringList>("suffixes");
        QTest::addColumn<QStringList>("names");
        // Splits one long literal into names. Adjacent literals are joined by the compiler without
        // a separator, so each piece but the last must end in a space or two names would run
        // together. Empty parts are skipped, which makes a doubled space harmless.
        const auto words = [](const char16_t *text) {
            return QString::fromUtf16(text).split(u' ', Qt::SkipEmptyParts);
        };
        // The one family with two endings: About stands for cSScreenTipAboutHeader and
        // cSScreenTipAboutText, so a command needs both a heading and a text.
        QTest::newRow("screen tips")
            << u"cSScreenTip"_s << QStringList{u"Header"_s, u"Text"_s}
            << words(
                   u"About AddAllTracksToPlaylist AddLoan AddMusic AddSelected "
                   u"AddSelectedTracksToPlaylist AddToPlaylist AddTracksToPlaylist AdvancedFilter "
                   u"AlbumView AppButton Area Ascending BackupSettings Bar Barcodes ByArtist "
                   u"ByRelease "
                   u"CDRom Cancel CardsView Channels Clear ClearSorting Column Conditions "
                   u"CustomizeColumns DeleteAlbum DeleteTrack Descending Dictionaries "
                   u"DuplicateRecord "
                   u"EditFriendsList EditItem EjectCD Excel Exit FillFromDiscogs "
                   u"FillFromMusicBrainz "
                   u"FilterByStatus FindDuplicates Genres HTML Help Instruments Keyword Line "
                   u"LoanManager "
                   u"LoanSelected MediaTypes NewAlbum NewDatabase NewTrack NextAlbum NextTrack "
                   u"OpenDatabase OptimizeDatabase Options PDF Packaging PaneBottom PaneRight "
                   u"PaneTop Pie "
                   u"PlaySelectedAlbum Print PrintPreview PriorAlbum PriorTrack Proxy QuickFilter "
                   u"QuickPrint Refresh RegenerateThumbs Remove RemoveSelected SaveAndClose "
                   u"SaveAndCloseTab SaveAs SaveDatabase SearchBy Search SearchOnline SearchTrough "
                   u"SelectToolbars ShelveView ShowAll ShowAllLoans ShowOnLoan ShowOverdue "
                   u"ShowPlaylist "
                   u"ShowReturned SortData SplitMergeCopyMove Statistics StatsBy Statuses Stop "
                   u"TestConnection Text ThumbSize ThumbsView ToggleQuickSearch TracksView UPC "
                   u"UpdateCoverImages XML");
        // A list holding one empty string, not an empty list: the inner loop has to run once for
        // each name. TotalDiscCount becomes cSReleasesInfoFieldTotalDiscCount.
        QTest::newRow("release-info field labels")
            << u"cSReleasesInfoField"_s << QStringList{QString()}
            << words(u"LoanedByFriendId TotalDiscCount TotalTracksCount TotalTracksLength");
        // Names are spelled as the keys are, for example Orcherstra and ChanellsId. Changing the
        // spelling here without changing the table makes the row fail.
        QTest::newRow("release field labels")
            << u"cSReleasesField"_s << QStringList{QString()}
            << words(
                   u"ASIN Artist Artists Barcode BorrowedFrom BuyNowLink CatalogNo ChanellsId "
                   u"Chorus "
                   u"Comments Composer Composition ConditionId ConditionMedia Conductor "
                   u"CountryCode "
                   u"Currency DataProvider DateAdded DatePurchased DiscCount FolderPath GenreId "
                   u"Genres "
                   u"IsCompilation IsLive IsPromo IsRare IsReissue IsSplit Label LastModified Link "
                   u"Location MediaColor MediaTypeId No Orcherstra OriginalReleaseDate "
                   u"OriginalReleaseYear OwnerId Packaging PictureBack PictureFront PictureMedia "
                   u"Price "
                   u"PriceValue PurchaseStore PurchasedFrom Quantity Rating Release ReleaseDate "
                   u"ReleaseName ReleaseYear SellingPrice SeqNo Sides Spars StatusId ThumbPicture");
        QTest::newRow("track field labels") << u"cSTracksField"_s << QStringList{QString()}
                                            << words(u"Artist BPM Bitrate Comments DateAdded "
                                                     u"DiscNo FilePath FileType GenreId IsBlank "
                                                     u"IsCover IsHidden IsInstrumental IsRemix "
                                                     u"LastModified Lyrics Rating Side TrackLength "
                                                     u"TrackNo TrackTitle");
        // FriendID and ReleaseId differ in their capitals, which has no effect, since the lookup
        // ignores case.
        QTest::newRow("loan field labels")
            << u"cSLoansField"_s << QStringList{QString()}
            << words(u"Description DueDate FriendID LoanDate ReleaseId ReturnDate");
        QTest::newRow("credit field labels")
            << u"cSMusiciansField"_s << QStringList{QString()} << words(u"Instrument Musician");
        // TotalDiscCount, TotalTracksCount and TotalTracksLength also occur in the release-info
        // row. The prefix makes them different keys, so both entries are needed.
        QTest::newRow("statistics labels")
            << u"cSStats"_s << QStringList{QString()}
            << words(u"AvgDiscCount AvgPrice AvgTracksCount AvgTracksLength ReleaseCount "
                     u"ReleasesOnLoan "
                     u"TotalDiscCount TotalPrice TotalTracksCount TotalTracksLength");
        // The endings are written into the names instead of the suffix list because they are not
        // the same for all importers: CDPedia and OrangeCD have a Desc and no Source here, and
        // others use DisplayName, DisplayDesc and SelectSourceDescription.
        QTest::newRow("importer names")
            << u"cSImporter"_s << QStringList{QString()}
            << words(u"AlbumPlayerDesc AlbumPlayerSource AudioCatalogDesc AudioCatalogSource "
                     u"CDPediaDesc "
                     u"CDTrusteeDesc CDTrusteeSource CSVDisplayDesc CSVDisplayName "
                     u"CSVSelectSourceDescription CatraxxDesc CatraxxSource CollectorzDesc "
                     u"CollectorzSource "
                     u"DiscogsCollectionByCSVDisplayDesc DiscogsCollectionByCSVDisplayName "
                     u"DiscogsCollectionByCSVSelectSourceDescription "
                     u"DiscogsCollectionByUsernameDisplayDesc "
                     u"DiscogsCollectionByUsernameDisplayName "
                     u"DiscogsCollectionByUsernameSelectSourceDescription ExtremeMusicManagerDesc "
                     u"ExtremeMusicManagerSource GSoft4UDesc GSoft4USource ZRVDesc ZRVSource "
                     u"MP3sDisplayDesc MP3sDisplayName MP3sSelectSourceDescription MelomaniaDesc "
                     u"MelomaniaSource MusicDB2000Desc MusicDB2000Source MusicLabelDesc "
                     u"MusicLabelSource "
                     u"MusicNizerDesc MusicNizerSource OrangeCDDesc PlaylistDesc PlaylistSource "
                     u"VinylManagerDesc VinylManagerSource WensoftDesc WensoftSource");
        // cSImport is also the start of cSImporter. The two rows stay apart because no name here
        // begins with "er".
        QTest::newRow("import wizard")
            << u"cSImport"_s << QStringList{QString()}
            << words(
                   u"CSV1Desc CSV1Title CSV2Desc CSV2Title CSV3Desc CSV3RightPaneText CSV3Title "
                   u"ColumnFmt "
                   u"DelimiterComma DelimiterSemicolon DelimiterSpace DelimiterTab DlgBack "
                   u"DlgCancel "
                   u"DlgCaption DlgFinish DlgFinishDesc DlgFinishTitle DlgFinishedFmt "
                   u"DlgImportingData "
                   u"DlgImportingDesc DlgImportingTitle DlgNext DlgProgress DlgSelectImportSource "
                   u"DlgSelectSource DlgSourceDesc DlgSourceTitle DlgWelcomeDesc DlgWelcomeTitle "
                   u"MissingDriverFmt SearchFrom SelectAlbumsTabDesc SelectAlbumsTabTitle Skip "
                   u"btnNextField btnPrevField cbChooseFile cbCopyPasteData cbHasHeaders "
                   u"lDelimiter "
                   u"lEncoding lEncodingAuto lMemo liCSVTL2Caption liMapSelectedField liTLCaption "
                   u"liTextQualifier rbCSVSearchByASIN rbCSVSearchByArtistRelease "
                   u"rbCSVSearchByBarcode "
                   u"rbCSVSearchByCatalogNo rbCSVSearchByDiscogsID rbCSVSearchByMusicBrainzID");
        // Names that begin with a lower-case `act` are joined as they stand, giving keys such as
        // cSRibbonEditDlgactSaveAndClose.
        QTest::newRow("editing-window captions")
            << u"cSRibbonEditDlg"_s << QStringList{QString()}
            << words(u"BarActions BarNav Caption ConfirmCancelChanges ConfirmDeleteItem "
                     u"ConfirmSaveChanges "
                     u"TabGeneral actCancel actDel actFirst actLast actNew actNext actPrior "
                     u"actSaveAndClose");
        // LoadingFrieds is the key's own spelling; the full key is cSSplashLoadingFrieds.
        QTest::newRow("splash texts")
            << u"cSSplash"_s << QStringList{QString()}
            << words(u"LoadingAllTracks LoadingData LoadingFrieds LoadingImages LoadingLoans "
                     u"LoadingPictures LoadingReleases LoadingReleasesInfo LoadingSettings "
                     u"LoadingTracks "
                     u"PreparingAlbumEditor PreparingOptions PreparingTrackEditor");
        // Besides the descriptions, this family holds the captions of dialog buttons: Yes, No, OK
        // and Cancel give cSbtnYes, cSbtnNo, cSbtnOK and cSbtnCancel.
        QTest::newRow("button captions")
            << u"cSbtn"_s << QStringList{QString()}
            << words(u"AddByBarcodeDesc AddByInsertingCDDesc AddBySearchingOnlineDesc AddMP3Desc "
                     u"AddManuallyDesc AddMusic Cancel Close ExportExcelDesc ExportHTMLDesc "
                     u"ExportPDFDesc "
                     u"ExportTXTDesc ExportTo ExportXMLDesc FilterByStatus FindDuplicatesDesc "
                     u"ImportDataWizardDesc No OK PrintDesc PrintPreviewDesc QuickPrintDesc "
                     u"SelectToolbars "
                     u"ShowAll SplitMergeCopyMoveDesc VacuumDBDesc Yes");
        // Several commands come with longer variants, such as DownloadCoverImages with Desc,
        // ForAllRecords and ForSelection. These are separate keys, and finding the short one says
        // nothing about the others.
        QTest::newRow("command captions")
            << u"cSact"_s << QStringList{QString()}
            << words(
                   u"AddByBarcode AddByCDROM AddByCatalogNo AddMusic AddReleaseManually AddTrack "
                   u"AdvancedSearch AlbumTableView BackupSettings CardsView Clear ClearAllTabs "
                   u"ClearSelection ClearSorting CloseAllTabs CloseTab CompleteFromDiscogs "
                   u"CompleteFromMusicBrainz ConfigureSearchServices CopySelectedCell "
                   u"CopySelectedRows "
                   u"CustomizeColumns Del DownloadCoverImages DownloadCoverImagesDesc "
                   u"DownloadCoverImagesForAllRecords DownloadCoverImagesForSelection Duplicate "
                   u"DuplicateRecord EditChannels EditConditions EditFriends EditGenres "
                   u"EditInstruments "
                   u"EditItem EditMediaTypes EditPackaging EditStatuses EditTrack Exit "
                   u"ExportToExcel "
                   u"ExportToHTML ExportToPDF ExportToText ExportToXML FilterStatusAll "
                   u"FindDuplicates "
                   u"Import ImportTracksFromFolder LaunchHelp LoanManager LoanSelected LoanTo "
                   u"MultiEdit "
                   u"New NewDatabase NewTab Next OpenDatabase OpenFolderPathInWinExporer Options "
                   u"PlaySelectedAlbum Prev Print PrintPreview QuickFilter QuickPrint Refresh "
                   u"RegenerateThumbnails RemoveSelected SaveAndClose SaveAndCloseTab SaveDatabase "
                   u"SaveDatabaseAs Search SelectAll ShelveView ShowAll ShowStats Sort SortAsc "
                   u"SortDesc "
                   u"SplitMergeDB Stop TabsPosition ThumbSize ThumbView ToggleGridEditMode "
                   u"ToggleQuickSearch TracksView VacuumDB WebcamBarcodeScanner");
        QTest::newRow("ribbon tab captions")
            << u"cSrt"_s << QStringList{QString()}
            << words(u"ByInsertingCD Data Database General LoanManager Options ReleaseAlbum "
                     u"ReportingAndExport View");
        QTest::newRow("ribbon group captions")
            << u"cSBar"_s << QStringList{QString()}
            << words(
                   u"Actions ArtistRelease Barcode CD CatalogNo ChartType CurrentView "
                   u"CurrentViewStatusBar CustomizeAndPrint DBOperations Data Diagram Dictionaries "
                   u"ExportData Filter Help Loans MainMenu NextPrev Options Print Search Sorting "
                   u"Statistics StatusBar View codeFmt");
        QTest::newRow("connection options") << u"cSProxy"_s << QStringList{QString()}
                                            << words(u"Auth AutoDetect Direct HTTPProxy LabelPort "
                                                     u"Password PortInvalid Settings Username");
        // Upgdate1To2Confirmation is again the spelling of the key, as in
        // cSDBUpgdate1To2Confirmation.
        QTest::newRow("database file messages")
            << u"cSDB"_s << QStringList{QString()}
            << words(u"FileEmpty FileNotFound FileNotZRV FileNotSQLite Upgdate1To2Confirmation");
        // The key for a confirmation ends in Confirm, not Confirmation, and its English text is
        // "Confirm" as well.
        QTest::newRow("dialog captions") << u"SMsgDlg"_s << QStringList{QString()}
                                         << words(u"Confirm Error Information Warning");
        // Whole keys that are not built from a family, so they carry their cS, cSt or similar
        // beginning themselves.
        QTest::newRow("other keys")
            << u""_s << QStringList{QString()}
            << words(
                   u"cSAbout cSActAddMP3 cSAdd cSAddAllTracksToPlaylist cSAddBarcodesCaption "
                   u"cSAddBarcodesHeader cSAddBarcodesStartVideo cSAddBarcodesStopVideo "
                   u"cSAddBarcodesWebcamera cSAddBarcodesYourBarcodesBelow cSAddFriendCaption "
                   u"cSAddLoan "
                   u"cSAddMusicCaption cSAddSelected cSAddSelectedTracksToPlaylist cSAddToPlaylist "
                   u"cSAddToPlaylistHint cSAlbums cSAmount cSAreaDiagram cSArticlesDisplayAsIs "
                   u"cSArticlesDisplayBeginning cSArticlesDisplayEnd cSArticlesDisplayMode "
                   u"cSArticlesDisplayRemove cSArticlesEnabled cSArticlesFields cSArticlesList "
                   u"cSArticlesSortWithout cSArtistFmt cSAutoUpdateScript cSBlank cSByArtist "
                   u"cSByBarcode "
                   u"cSByCD cSByCatalogNo cSByRelease cSCDSearch cSCardView cSChartView cSCheckAll "
                   u"cSCheckSelected cSClear cSColumn cSColumnDiagram cSConfirmCancelChanges "
                   u"cSConfirmDelete cSConfirmDeleteItem cSConfirmOptimization "
                   u"cSConfirmRegenerateThumbs "
                   u"cSConfirmResetToDefaults cSConfirmSaveChanges cSCopyright cSCopyrightWarning "
                   u"cSCurrencySymbol cSCustomizeButton cSCustomizeFieldsAddAll "
                   u"cSCustomizeFieldsAvailable cSCustomizeFieldsRemoveAll "
                   u"cSCustomizeFieldsSelected "
                   u"cSCustomizeFieldsVisibility cSDaysFmt cSDigital cSDiscFmt "
                   u"cSDiscardChangesConfirmation cSDlgTypeError cSDown cSDownloadComplete "
                   u"cSDownloadImageFmt cSDownloadingData cSDuplicateRecordDone "
                   u"cSDuplicatesDlgApplyChanges cSDuplicatesDlgCancelChanges "
                   u"cSDuplicatesDlgCaption "
                   u"cSDuplicatesDlgDelete cSDuplicatesDlgDeleteConfirmation "
                   u"cSDuplicatesDlgNoDataToDisplay cSDuplicatesDlgUndo "
                   u"cSDuplicatesDlgbtnFindDuplicates "
                   u"cSDuplicatesDlgliSelectFields cSEdit cSEditDictDlgCaption cSEditDictDlgDesc "
                   u"cSEditDictDlgResetToDefaults cSEditDictDlgResetToDefaultsConf cSEjectCD "
                   u"cSEmpty "
                   u"cSErrorFailedToUpdate cSFetchFailed cSField cSFieldArtist cSFieldBuyNow "
                   u"cSFieldCover "
                   u"cSFieldLabel cSFieldMediaType cSFieldName cSFieldReleaseDate "
                   u"cSFieldReleaseName "
                   u"cSFillResultFmt cSFmtItems cSGettingUpdates cSGridTracksDragNDrop "
                   u"cSInternetFail "
                   u"cSInternetOK cSInvalidDBFile cSLanguage cSLeft cSLeftDownloadsFmt "
                   u"cSLineDiagram "
                   u"cSLoadFromFile cSMP3Scan cSMP3ScanBackCover cSMP3ScanFindCovers "
                   u"cSMP3ScanMediaCover "
                   u"cSMP3ScanOtherImages cSMainGroupByText cSMainactApplyBestFit "
                   u"cSMainactCollapseAll "
                   u"cSMainactExpandAll cSMore cSMsgFolderPathDoesNotExist cSMsgNoFilesToPlay "
                   u"cSMultiEditDlgAdd cSMultiEditDlgCaption cSMultiEditDlgDesc "
                   u"cSMultiEditDlgField "
                   u"cSMultiEditDlgRemove cSMultiEditDlgValue cSNameMissing cSNoDataToDisplay "
                   u"cSNonClientDraw cSNotices cSNowPlayingFmt cSNumberOfResults cSOnLoan "
                   u"cSOptPlayerKeyboardMedia cSOptPlayerTaskbarButtons cSOptPlayerTaskbarProgress "
                   u"cSOptionsServicesConfDesc cSOverdue cSPicture cSPieDiagram cSPlCtxLoad "
                   u"cSPlCtxMoveDown cSPlCtxMoveUp cSPlCtxRemove cSPlCtxSave cSPlayerNext "
                   u"cSPlayerNextHint cSPlayerPause cSPlayerPauseHint cSPlayerPlay "
                   u"cSPlayerPlayHint "
                   u"cSPlayerPrev cSPlayerPrevHint cSPlayerRepeat cSPlayerRepeatHint "
                   u"cSPlayerRibbonTab "
                   u"cSPlayerShuffle cSPlayerShuffleHint cSPlayerStop cSPlayerStopHint cSPlaylist "
                   u"cSPlaylistEmptyHint cSPlaylistFileFilter cSPlaylistTabInfo "
                   u"cSPlaylistTabPlaylist "
                   u"cSRecentFiles cSReleaseAndArtistFmt cSReleaseFmt cSReleasesCount cSRemove "
                   u"cSRemoveAll cSResetToDefaults cSReturned cSRightClickToLoadImg "
                   u"cSSMCMDlgCaption "
                   u"cSSMCMDlgConnect cSSMCMDlgDisconnect cSSMCMDlgactCopy cSSMCMDlgactMove "
                   u"cSSMCMDlgbtnClose cSSMCMDlglDatabase cSSMCMDlglDatabaseFmt cSSaveToFile "
                   u"cSScreenTipStandardFooter cSSearchThrough cSShowAllLoans cSShowOnLoan "
                   u"cSShowOverdue "
                   u"cSShowPlaylist cSShowPlaylistHint cSShowReturned cSShowStatsBy "
                   u"cSSortDlgAddLevel "
                   u"cSSortDlgAsc cSSortDlgCaption cSSortDlgColumn cSSortDlgDeleteLevel "
                   u"cSSortDlgDesc "
                   u"cSSortDlgDuplicateColumns cSSortDlgMoveDown cSSortDlgMoveUp cSSortDlgOrder "
                   u"cSTLCustomColName cSTLCustomColType cSTLCustomReleases cSTLCustomTracks "
                   u"cSTabAdditional cSTabArticles cSTabComments cSTabConfiguration "
                   u"cSTabConnectionSettings cSTabCredits cSTabDefaultValues cSTabFmt cSTabGeneral "
                   u"cSTabLyrics cSTabMP3ScanOptions cSTabOtherImages cSTabPlayer cSTabTracks "
                   u"cSTabUserInterface cSTableView cSTechSupport cSTestConnection cSThanksTo "
                   u"cSTheme "
                   u"cSThumbSize cSThumbSizeLarge cSThumbSizeMedium cSThumbSizeSmall "
                   u"cSToolbarPlayer "
                   u"cSTop cSTrack cSTrackListing cSUncheckAll cSUncheckSelected cSUp "
                   u"cSUpdate3Days "
                   u"cSUpdateApplicationScriptNow cSUpdateApplicationStarts "
                   u"cSUpdateCoverImagesWizardFormCaption cSUpdateEvery cSUpdateMonthly "
                   u"cSUpdateWeekly "
                   u"cSUpdatesCancelButton cSUpdatesCaption cSVariousArtists cSVisitHomepage "
                   u"cScbCustomDataTypesBool cScbCustomDataTypesCurrency cScbCustomDataTypesFloat "
                   u"cScbCustomDataTypesInt cScbCustomDataTypesString cScbEnableCustom "
                   u"cSedtSearchByKeyword cSedtSearchKeyword cSgbAddBarcodes cSgbAddFriend "
                   u"cSgbClassicMusic cSgbMediaInformation cSgbOther cSgbPurchaseInfo "
                   u"cSgbReleaseInfo "
                   u"cSlColorSchemeAccent cSlLicKeyExample cSlQuickSearchBy cSsepAdd cSsepAddTop "
                   u"cSsepCustomization cSsepExport cSsepPrint cSsepPrintContextMenu "
                   u"cSsepSelectionContext cSsepSorting cSsepThumbSize cStsAutoUpdater "
                   u"cStsCustomFields "
                   u"cStsFileWeb cSwpProgressCanceling cSwpProgressCurrentItemFmt cSwpProgressDesc "
                   u"cSwpProgressDone cSwpProgressProcessing cSwpProgressTitle "
                   u"cSwpSelectWhichImagesDesc "
                   u"cSwpSelectWhichImagesTitle cSwpSelectWhichImagescbOnlyUpdateEmptyCovers "
                   u"cSwpSelectWhichImagescgSearchFor cSwpUpdatePriorityDesc "
                   u"cSwpUpdatePriorityOptions "
                   u"cSwpUpdatePriorityTitle cSwpUpdatePriorityliActions");
    }
    void everyListedKeyIsBuiltIn()
    {
        QFETCH(QString, prefix);
        QFETCH(QStringList, suffixes);
        QFETCH(QStringList, names);
        // init() has cleared the table, so English must be loaded again for each row.
        QVERIFY(LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s));
        QStringList missing;
        // as_const keeps the range loops from detaching, and so copying, the shared Qt lists.
        for (const QString &name : std::as_const(names))
            for (const QString &suffix : std::as_const(suffixes)) {
                const QString key = prefix + name + suffix;
                // An empty text counts as missing, so a key that is present without a text is
                // reported too.
                if (GetLangString(key).isEmpty())
                    missing << key;
            }
        // Compared after the loops, so one run names all the missing keys of a family and not just
        // the first.
        QVERIFY2(missing.isEmpty(), qPrintable(u"missing: "_s + missing.join(u", "_s)));
    }

    // Texts the user sees, as the built-in table must give them.
    void listedKeyTexts_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        // Kept as pairs of UTF-16 literals and turned into QString in the loop below, where the
        // key also serves as the row's name in the test output.
        const std::pair<const char16_t *, const char16_t *> rows[] = {
            {u"cSRightClickToLoadImg", u"Right-click to load image"},
            {u"cSImporterMelomaniaDesc", u"Import from Melomania database (*.imc) file"},
            {u"cSImporterMelomaniaSource",
             u"Select the *.imc file of your Melomania database to import data from."},
            {u"cSBlank", u"Blank"},
            {u"cSPlaylistTabInfo", u"Album details"},
            {u"cSPlaylistTabPlaylist", u"Player"},
            {u"cSPlaylistEmptyHint", u"Drag'n'drop albums/tracks here to create playlist"},
            {u"cSScreenTipStandardFooter", u"Press F1 for more help."},
            {u"cSsepAddTop", u"Add release"},
            {u"cSAddToPlaylistHint", u"Add selected albums/tracks to the playlist"},
            {u"cSactDownloadCoverImagesDesc", u"Launch download cover images wizard"},
            {u"cSbtnExportTXTDesc", u"Export all data in current view to text file"},
            {u"cSReleasesFieldCatalogNo", u"Catalog No"},
            {u"cSReleasesFieldSpars", u"Spars"},
            {u"cSStatsReleaseCount", u"Release count"},
            {u"cSStatsAvgTracksLength", u"Average album length"},
        };
        for (const auto &[key, text] : rows)
            QTest::newRow(qPrintable(QString::fromUtf16(key)))
                << QString::fromUtf16(key) << QString::fromUtf16(text);
    }
    void listedKeyTexts()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QVERIFY(LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s));
        // An exact comparison, punctuation included. everyListedKeyIsBuiltIn would accept any text
        // that is not empty; these rows fix the wording.
        QCOMPARE(GetLangString(key), text);
    }

    void languageFileAttributes_data()
    {
        // Expected values show what happens to attributes left out: code page and locale become 0,
        // and the language's own name falls back to the file name, Testish. An attribute that is
        // present but not a whole number behaves differently, as the last row shows.
        QTest::addColumn<QByteArray>("rootAttrs");
        QTest::addColumn<bool>("rightToLeft");
        QTest::addColumn<int>("charset");
        QTest::addColumn<int>("codePage");
        QTest::addColumn<int>("localeId");
        QTest::addColumn<QString>("ownName");
        QTest::newRow("all given")
            << QByteArray(R"(name="Deutsch" CodePage="1252" LocaleID="1031" Charset="0")") << false
            << 0 << 1252 << 1031 << u"Deutsch"_s;
        QTest::newRow("right to left")
            << QByteArray(R"(BiDiMode="RightToLeft")") << true << 1 << 0 << 0 << u"Testish"_s;
        // Neither the attribute's name nor its value depends on case; both are changed here
        // against the row before.
        QTest::newRow("rtl other case")
            << QByteArray(R"(bidimode="RIGHTTOLEFT")") << true << 1 << 0 << 0 << u"Testish"_s;
        QTest::newRow("left to right")
            << QByteArray(R"(BiDiMode="LeftToRight")") << false << 1 << 0 << 0 << u"Testish"_s;
        // Attribute names of the root element are matched without regard to case, unlike the
        // `name` attribute of a String element, which stringElements covers.
        QTest::newRow("attribute case")
            << QByteArray(R"(NAME="Hebrew" codepage="1255" LOCALEID="1037")") << false << 1 << 1255
            << 1037 << u"Hebrew"_s;
        // The table keeps the values of the language loaded before (see the test body).
        QTest::newRow("numbers not whole")
            << QByteArray(R"(CodePage="x" LocaleID="12.5" Charset="")") << false << 1 << 1252
            << 1033 << u"Testish"_s;
    }
    void languageFileAttributes()
    {
        QFETCH(QByteArray, rootAttrs);
        QFETCH(bool, rightToLeft);
        QFETCH(int, charset);
        QFETCH(int, codePage);
        QFETCH(int, localeId);
        QFETCH(QString, ownName);
        // English is loaded first on purpose: its 1252 and 1033 are the values that the row with
        // unusable numbers expects to find again.
        QVERIFY(LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s));
        write(u"Testish.xml"_s, languageFile(rootAttrs, R"(<String name="cSbtnOK">Gut</String>)"));
        QVERIFY(LoadUILanguage(u"Testish"_s));
        // Two names are kept: the current language is the file's name without extension, while the
        // name in its own language comes from the root element when given there.
        QCOMPARE(GetCurrentLanguage(), u"Testish"_s);
        QCOMPARE(XMLLanguage().CurrentLanguageInThatLanguage(), ownName);
        QCOMPARE(IsRightToLeftLanguage(), rightToLeft);
        QCOMPARE(GetCurrentFontCharset(), charset);
        QCOMPARE(XMLLanguage().CurrentCodePage(), codePage);
        QCOMPARE(GetCurrentLocaleId(), localeId);
        QCOMPARE(GetLangString(u"cSbtnOK"_s), u"Gut"_s);
        // A loaded language replaces the whole table.
        QCOMPARE(GetLangString(u"SMsgDlgConfirm"_s), QString());
    }

    void stringElements_data()
    {
        // Each body becomes the content of a file that is loaded from disk, so the rows cover XML
        // parsing and table lookup together.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        // In the file the accelerator mark has to be written as `&amp;`; the table holds the plain
        // `&OK`.
        QTest::newRow("escaped ampersand")
            << QByteArray(R"(<String name="cSbtnOK">&amp;OK</String>)") << u"cSbtnOK"_s << u"&OK"_s;
        QTest::newRow("element name in capitals")
            << QByteArray(R"(<STRING name="cSA">Upper</STRING>)") << u"cSA"_s << u"Upper"_s;
        QTest::newRow("other element ignored")
            << QByteArray(R"(<Text name="cSA">No</Text>)") << u"cSA"_s << QString();
        // Element names are matched in any case, as the STRING row shows, but the attribute must
        // be exactly `name`. An entry written with NAME is ignored.
        QTest::newRow("name attribute in capitals not read")
            << QByteArray(R"(<String NAME="cSA">No</String>)") << u"cSA"_s << QString();
        // cSA and CSA are one key because case is ignored, so the second entry overwrites the
        // first and "Second" remains.
        QTest::newRow("later one replaces")
            << QByteArray(R"(<String name="cSA">First</String><String name="CSA">Second</String>)")
            << u"cSA"_s << u"Second"_s;
        QTest::newRow("empty element")
            << QByteArray(R"(<String name="cSA"/>)") << u"cSA"_s << QString();
        // Placeholders such as %s and %d reach the caller untouched; filling them in is left to
        // the code that uses the text.
        QTest::newRow("format placeholders kept")
            << QByteArray(R"(<String name="cSA">%s of %d</String>)") << u"cSA"_s << u"%s of %d"_s;
    }
    void stringElements()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, key);
        QFETCH(QString, text);
        write(u"Testish.xml"_s, languageFile("name=\"T\"", body));
        QVERIFY(LoadUILanguage(u"Testish"_s));
        QCOMPARE(GetLangString(key), text);
    }

    void unloadableFileKeepsTable_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::newRow("missing") << QByteArray();
        // The broken end comes after a complete cSbtnOK entry. If entries went into the live table
        // while reading, the later check for "&OK" would find "x".
        QTest::newRow("malformed") << QByteArray("<Language><String name=\"cSbtnOK\">x</Lang");
        // The length is given because the data starts with a zero byte, at which the plain
        // constructor would stop. Three control bytes and the seven characters of " binary" make
        // 10.
        QTest::newRow("not xml") << QByteArray("\x00\x01\x02 binary", 10);
    }
    void unloadableFileKeepsTable()
    {
        QFETCH(QByteArray, content);
        // Gives the table known contents, so the test can tell a table left alone from one that
        // was emptied.
        QVERIFY(LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s));
        // For the row without content no file is written, and the load meets a missing file.
        if (!content.isEmpty())
            write(u"Broken.xml"_s, content);
        QVERIFY(!LoadUILanguage(u"Broken"_s));
        // After a failed load both the language name and the texts must still be those of English,
        // so the user interface does not end up with a mix of two languages.
        QCOMPARE(GetCurrentLanguage(), u"English"_s);
        QCOMPARE(GetLangString(u"cSbtnOK"_s), u"&OK"_s);
    }

    void installedLanguagesSortedByOwnName()
    {
        // File names sort the other way round than the languages' own names.
        write(u"a_first.xml"_s,
              languageFile(R"(name="Zulu" Charset="2" CodePage="1250" LocaleID="1045")", ""));
        write(u"b_second.xml"_s, languageFile(R"(name="alpha")", ""));
        // Without a name attribute the file name c_third takes the place of the language's own
        // name.
        write(u"c_third.xml"_s, languageFile("", ""));
        // Cut off inside the root element: a file that cannot be parsed is left out of the list
        // and does not spoil the others. The same goes for notes.txt, which has another extension.
        write(u"d_broken.xml"_s, "<Language name=\"Broken\"");
        write(u"notes.txt"_s, "not a language");

        const TLanguagesListEx2 list = GetInstalledLanguages(folder());
        QStringList own;
        for (const TLang &lang : list)
            own << lang.LanguageInThatLanguage;
        // The order ignores case: alpha, c_third, Zulu. By character code the capital Z would come
        // before the small letters and put Zulu first.
        QCOMPARE(own, (QStringList{u"alpha"_s, u"c_third"_s, u"Zulu"_s}));

        const TLang &zulu = list.at(2);
        // Language carries the file name, the value that LoadUILanguage takes; the sorted name is
        // LanguageInThatLanguage.
        QCOMPARE(zulu.Language, u"a_first"_s);
        QCOMPARE(zulu.FontCharset, 2);
        QCOMPARE(zulu.CodePage, 1250);
        QCOMPARE(zulu.LocaleId, 1045);

        // These defaults are not those of a loaded language: a file without attributes is listed
        // with 1252 and 1033, but loading such a file gives 0 for both.
        const TLang &plain = list.at(1); // no attributes: the list's defaults
        QCOMPARE(plain.FontCharset, 1);
        QCOMPARE(plain.CodePage, 1252);
        QCOMPARE(plain.LocaleId, 1033);
        QVERIFY(!plain.IsRightToLeft);
        // A file without a flag still gets an image in the list. It is stored as Base64 text of a
        // PNG, and decoding it to 16 by 11 pixels proves that it is a usable picture.
        const QImage flag = QImage::fromData(QByteArray::fromBase64(plain.Base64FlagImg), "PNG");
        QCOMPARE(flag.size(), QSize(16, 11));
    }

    void fileNamesOfFolder()
    {
        // A single "x" is not XML. GetLanguageFileNames lists such files all the same, as it goes
        // by file names, while GetInstalledLanguages drops what it cannot parse.
        write(u"One.xml"_s, "x");
        write(u"Two.xml"_s, "x");
        QStringList names = GetLanguageFileNames(folder());
        // Sorted here so the comparison does not depend on the order in which the names are
        // returned.
        names.sort();
        QCOMPARE(names, (QStringList{u"One"_s, u"Two"_s}));
        // A folder that does not exist gives an empty list and no error.
        QVERIFY(GetInstalledLanguages(folder() + u"missing/"_s).isEmpty());
    }

    // Windows read texts while the language table serves other threads.
    void concurrentReads()
    {
        // Loaded before any thread starts, so the threads do nothing but read.
        QVERIFY(LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s));
        // Threads count wrong answers instead of using QCOMPARE, which would merely return from
        // the lambda it stands in. The counter is atomic because four threads may raise it at
        // once.
        std::atomic<int> wrong{0};
        QList<QThread *> threads;
        // Four threads with 2000 lookups each make 8000 reads that overlap in time.
        for (int t = 0; t < 4; ++t) {
            threads << QThread::create([&wrong] {
                for (int i = 0; i < 2000; ++i) {
                    if (GetLangString(u"cSbtnOK"_s) != u"&OK"_s)
                        ++wrong;
                }
            });
            threads.last()->start();
        }
        for (QThread *thread : threads) {
            // The wait must come before the delete, as a QThread may not be destroyed while it
            // runs. The limit of 60 seconds turns a deadlock in the table into a failed test
            // instead of a run that hangs.
            QVERIFY(thread->wait(60000));
            delete thread;
        }
        // Read after all threads have ended, so no further count can arrive.
        QCOMPARE(wrong.load(), 0);
    }
};

// A QCoreApplication is enough here, as the tests open no window and QImage can decode a picture
// without a GUI application.
QTEST_GUILESS_MAIN(TestLang)
#include "tst_lang.moc"
