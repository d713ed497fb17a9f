// The CSV pages of the import wizard: delimiter and encoding with a preview, the column
// mapping, and the online search that completes each row.

#include "import/ui/frmImport.h"

#include "core/uKWStrings.h"
#include "core/ui/uCommandGuard.h"
#include "database/dmMain.h"
#include "import/uImport_CSV.h"
#include "online/uInfoGrabber.h"
#include "platform/codepage/CodePage.h"
#include "platform/dataset/Dataset.h"
#include "platform/dataset/Field.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <array>

namespace {

// The preview shows the start of a source, however long the source is: the importer
// reads the whole file itself.
constexpr int kMaxPreviewRows = 1000;
// At 4 MiB (4194304 bytes) the read can stop in the middle of a line or a character. If fewer than
// 1001 lines fit in it, the last preview row may be incomplete.
constexpr qint64 kMaxPreviewBytes = 4 * 1024 * 1024;

QString lang(const char *key)
{
    return GetLangString(QLatin1String(key));
}

// The text fills the encoding box and the number becomes the item's data. loadFile and
// HandCSVOptions work from that number, so the wording of an item can change without affecting
// decoding.
struct CodePageItem {
    const char *text; // nullptr: the language text of automatic detection
    int codePage;
};
// The automatic entry has to stay first: PrepareCSVPages selects index 0 as the default, and code
// page 0 is what decodePreview takes as automatic detection.
const CodePageItem kCodePages[] = {
    {nullptr, 0},
    {"Unicode (UTF-8)", 65001},
    {"Unicode (UTF-7)", 65000},
    {"437 - Latin-US (DOS)", 437},
    {"850 - Western (DOS Latin 1)", 850},
    {"874 - Thai (Windows, DOS)", 874},
    {"932 - Japanese (Windows, DOS)", 932},
    {"936 - Simplified Chinese (Windows, DOS)", 936},
    {"949 - Korean (Windows, DOS)", 949},
    {"950 - Traditional Chinese (Windows, DOS)", 950},
    {"1200 - Unicode (UTF-16)", 1200},
    {"1201 - Unicode (UTF-16BE)", 1201},
    {"1250 - Central European (Windows Latin 2)", 1250},
    {"1251 - Cyrillic (Windows)", 1251},
    {"1252 - Western (Windows Latin 1)", 1252},
    {"1253 - Greek (Windows)", 1253},
    {"1254 - Turkish (Windows Latin 5)", 1254},
    {"1255 - Hebrew (Windows)", 1255},
    {"1256 - Arabic (Windows)", 1256},
    {"1257 - Baltic (Windows)", 1257},
    {"1258 - Vietnamese (Windows)", 1258},
    {"20127 - Western (ASCII)", 20127},
};

// The start of a file as text: a byte-order mark decides, else the code page (0: ANSI).
QString decodePreview(const QByteArray &bytes, int codePage)
{
    // The marks are tested before the code page, so a marked file ignores the user's choice. The
    // mark itself is cut off (3 bytes for UTF-8, 2 for UTF-16), or it would end up at the front of
    // the first column's caption.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    switch (codePage) {
    case 0: {
        // As the import reads the whole file; the preview's last character may be cut off.
        QStringDecoder utf8(QStringDecoder::Utf8);
        // The result must be stored as a QString before hasError is asked: decode returns a lazy
        // object, and the bytes are converted when it becomes a string. With auto here the error
        // flag would still be unset.
        const QString text = utf8.decode(bytes);
        // Bytes that are not valid UTF-8 switch the whole preview to the ANSI code page. For
        // example, 63 61 66 E9 0A fails, because E9 must be followed by continuation bytes, while
        // 63 61 66 C3 A9 0A passes as UTF-8. Plain ASCII passes too.
        return utf8.hasError() ? platform::decodeAnsi(bytes) : text;
    }
    case 65001:
        // An explicit choice of UTF-8 has no fallback: invalid bytes turn into replacement
        // characters instead of sending the text to the ANSI decoder as case 0 does.
        return QString::fromUtf8(bytes);
    case 1200:
        return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes);
    case 1201:
        return QStringDecoder(QStringDecoder::Utf16BE).decode(bytes);
    default:
        return platform::decodeCodePage(codePage, bytes);
    }
}

QStringList previewLines(const QString &text)
{
    // The pair has to come first in the alternation. With a lone \r ahead of it, "a\r\nb" would
    // split into three lines with an empty one in the middle instead of two.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(lineEnd);
    if (lines.size() > kMaxPreviewRows + 1)
        lines.resize(kMaxPreviewRows + 1); // the header line and the rows shown
    // Text that ends with a line break yields a last empty string here. FillCSVPreview passes over
    // blank records, so it does not show up as a row.
    return lines;
}

// The values double as indexes into rbSearch, and the first four also into cbSearch and the kinds
// table of EnterImportCSV3. The radio names and keys in PrepareCSVPages follow the same order, so
// a new or moved option must be changed in all of them.
enum SearchOption { ByArtistRelease, ByBarcode, ByCatalogNo, ByASIN, ByDiscogsID, ByMusicBrainzID };

// The pages' controls and state; a child of the wizard, found by its object name.
class CSVPages : public QObject
{
public:
    explicit CSVPages(QObject *parent) : QObject(parent)
    {
        setObjectName(QStringLiteral("CSVPages"));
    }

    QComboBox *cbDelimiter = nullptr;
    QComboBox *cbTextQualifier = nullptr;
    QComboBox *cbEncoding = nullptr;
    QCheckBox *cbHasHeaders = nullptr;
    QTreeWidget *TL_CSV = nullptr;
    QTreeWidget *TL_CSV2 = nullptr;
    QTreeWidget *TL_CSV2Footer = nullptr; // one row: the field each column is mapped to
    QComboBox *cbCSVFieldMap = nullptr;
    QPushButton *btnPrevField = nullptr;
    QPushButton *btnNextField = nullptr;
    std::array<QRadioButton *, 6> rbSearch{};
    std::array<QComboBox *, 4> cbSearch{}; // artist and release, barcode, cat. no., ASIN
    QLabel *lCSV3RightPane = nullptr;

    // Physical lines of the source, already decoded and capped. They are kept so that a new
    // delimiter, qualifier or header setting can rebuild the preview without reading the source
    // again.
    QStringList FCSVData;
    // Derived from FColumnFields by rebuildMap, so it is out of date after a mapping change until
    // EnterImportCSV3 runs. The importer gets its address.
    TZRVImporter_CSV_MapFields FCSV_MapFields;
    QStringList FColumnFields; // the field each preview column is mapped to, "" when none
    int FHighlighted = -1;     // the column being mapped
    QString FSourceFile;       // the file the preview came from, when it came from one
    // Set while code, not the user, changes the controls, so that their change signals are
    // ignored. It is a plain flag and not a counter: an inner method that clears it also ends the
    // outer caller's protection.
    bool FUpdating = false;

    QChar delimiter() const
    {
        // A typed text that is none of the items is the delimiter itself.
        const int index = cbDelimiter->currentIndex();
        // Typing into an editable box can leave currentIndex on the item chosen before, so the
        // text is compared as well. With the comma item chosen and "|" typed over it, the index is
        // still 0 but the texts differ, and the result is "|".
        const QString text = cbDelimiter->currentText();
        // The upper bound matters because Enter in an editable combo box appends the typed text as
        // a new item by default. Such an item has index 4 or more, lies outside the table below,
        // and is treated as typed text.
        if (index >= 0 && index <= 3 && text == cbDelimiter->itemText(index)) {
            static const QChar chosen[] = {QLatin1Char(','), QLatin1Char(';'), QLatin1Char('\t'),
                                           QLatin1Char(' ')};
            return chosen[index];
        }
        // One character is all a delimiter can be: of a longer typed text the first is used, and
        // an emptied box counts as a comma.
        return text.isEmpty() ? QLatin1Char(',') : text.at(0);
    }
    QChar quote() const
    {
        const QString text = cbTextQualifier->currentText();
        return text.isEmpty() ? QLatin1Char('"') : text.at(0);
    }

    QString fieldLabel(const QString &field) const
    {
        // Item 0 is the skip entry. A column without a field, or with a name the box does not hold
        // (findData gives -1, raised to 0), is labelled with it.
        const int at = field.isEmpty() ? 0 : cbCSVFieldMap->findData(field);
        return cbCSVFieldMap->itemText(std::max(0, at));
    }

    // Replaces the lines but does not redraw, so callers follow it with FillCSVPreview. When the
    // file cannot be opened it throws before FCSVData is touched, and the previous lines remain.
    void loadFile(int codePage)
    {
        QFile file(FSourceFile);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(
                QStringLiteral("%1 cannot be read").arg(FSourceFile).toStdString());
        FCSVData = previewLines(decodePreview(file.read(kMaxPreviewBytes), codePage));
    }

    // Picks the most frequent of three candidates by plain counting, quoted text included. 12
    // commas against 3 semicolons selects item 0. A tie for first place, say 5 commas and 5 tabs,
    // or no candidate at all leaves the box as it was. Space is not a candidate, since ordinary
    // text is full of spaces.
    void DetectCSVDelimiter()
    {
        const QString text = FCSVData.join(QLatin1Char('\n'));
        const int commas = text.count(QLatin1Char(','));
        const int tabs = text.count(QLatin1Char('\t'));
        const int semicolons = text.count(QLatin1Char(';'));
        if (commas == 0 && tabs == 0 && semicolons == 0)
            return;
        if (commas > tabs && commas > semicolons)
            cbDelimiter->setCurrentIndex(0);
        else if (semicolons > commas && semicolons > tabs)
            cbDelimiter->setCurrentIndex(1);
        else if (tabs > commas && tabs > semicolons)
            cbDelimiter->setCurrentIndex(2);
    }

    // Rebuilds both previews and the footer from FCSVData with the current settings. The mapping
    // is dropped as well, because another delimiter can change how many columns there are and what
    // each one holds.
    void FillCSVPreview()
    {
        FUpdating = true;
        TL_CSV->clear();
        TL_CSV2->clear();
        TL_CSV2Footer->clear();
        TL_CSV->setColumnCount(0);
        TL_CSV2->setColumnCount(0);
        TL_CSV2Footer->setColumnCount(0);
        FColumnFields.clear();
        // The highlighted column went with the old items. At -1, the first SelectMappingColumn
        // call has nothing to unpaint.
        FHighlighted = -1;
        const QChar sep = delimiter(), q = quote();
        const bool headers = cbHasHeaders->isChecked();
        int columns = 0;
        int rows = 0;
        const QStringList records = JoinCSVRecords(FCSVData, sep, q);
        // Rows are counted apart from lines because a header and blank records do not use up the
        // limit. Of 1001 one-line records, a source with headers shows 1000 rows below its
        // captions; without headers the last record is left out.
        for (int line = 0; line < records.size() && rows < kMaxPreviewRows; ++line) {
            const QString &text = records.at(line);
            if (text.trimmed().isEmpty())
                continue;
            const QStringList fields = SplitCSVLine(text, sep, q);
            // The first record fixes the number of columns for the whole preview, whether it
            // serves as captions or as data. Without headers the captions are numbered from 0,
            // matching the column indexes in the mapping.
            if (line == 0) {
                columns = int(fields.size());
                QStringList captions;
                for (int i = 0; i < columns; ++i)
                    captions << (headers ? fields.at(i)
                                         : lang("cSImportColumnFmt")
                                               .replace(QStringLiteral("%d"), QString::number(i)));
                TL_CSV->setColumnCount(columns);
                TL_CSV2->setColumnCount(columns);
                TL_CSV2Footer->setColumnCount(columns);
                TL_CSV->setHeaderLabels(captions);
                TL_CSV2->setHeaderLabels(captions);
                FColumnFields = QStringList(columns, QString());
                // The single footer row exists only when there are columns, which is why
                // refreshFooters and paintColumn test for it. The tree owns the item, as it does
                // the preview rows created below.
                if (columns > 0)
                    new QTreeWidgetItem(TL_CSV2Footer);
                if (headers)
                    continue;
            }
            if (columns == 0)
                continue;
            // A record longer than the first one loses its surplus fields in the preview. A
            // shorter one leaves its last cells empty.
            const QStringList shown = fields.mid(0, columns);
            new QTreeWidgetItem(TL_CSV, shown);
            new QTreeWidgetItem(TL_CSV2, shown);
            ++rows;
        }
        refreshFooters();
        // The flag is lowered before the first column is selected, because SelectMappingColumn
        // raises and lowers it for itself.
        FUpdating = false;
        if (columns > 0)
            SelectMappingColumn(0);
    }

    QString MappingColumnFooterText(int column) const
    {
        return fieldLabel(FColumnFields.value(column));
    }

    void refreshFooters()
    {
        if (QTreeWidgetItem *footer = TL_CSV2Footer->topLevelItem(0))
            for (int c = 0; c < FColumnFields.size(); ++c)
                footer->setText(c, MappingColumnFooterText(c));
    }

    int GetMappingColumn() const { return FHighlighted; }

    void paintColumn(int column, bool highlighted)
    {
        // Out of range includes -1, the value for no highlighted column, so callers can pass
        // FHighlighted without testing it.
        if (column < 0 || column >= TL_CSV2->columnCount())
            return;
        // An empty brush removes the item's own colour, and the cell goes back to the look of the
        // view's style.
        const QBrush brush = highlighted ? TL_CSV2->palette().highlight() : QBrush();
        const QBrush text = highlighted ? TL_CSV2->palette().highlightedText() : QBrush();
        for (int r = 0; r < TL_CSV2->topLevelItemCount(); ++r) {
            TL_CSV2->topLevelItem(r)->setBackground(column, brush);
            TL_CSV2->topLevelItem(r)->setForeground(column, text);
        }
        TL_CSV2->headerItem()->setBackground(column, brush);
        TL_CSV2->headerItem()->setForeground(column, text);
        if (QTreeWidgetItem *footer = TL_CSV2Footer->topLevelItem(0)) {
            footer->setBackground(column, brush);
            footer->setForeground(column, text);
        }
    }

    void SelectMappingColumn(int column)
    {
        // This check is what stops the Previous and Next buttons at the ends: with 3 columns, Next
        // on column 2 asks for 3 and nothing happens. It also covers an empty preview, where Next
        // asks for column 0 of none.
        if (column < 0 || column >= FColumnFields.size())
            return;
        paintColumn(FHighlighted, false);
        FHighlighted = column;
        paintColumn(column, true);
        const QString field = FColumnFields.at(column);
        // Moving the box to the column's field only displays the mapping. The flag keeps
        // cbFieldPropertiesChange from taking it for a choice by the user and writing it back.
        FUpdating = true;
        cbCSVFieldMap->setCurrentIndex(
            field.isEmpty() ? 0 : std::max(0, cbCSVFieldMap->findData(field)));
        FUpdating = false;
    }

    void cbFieldPropertiesChange()
    {
        if (FUpdating || FHighlighted < 0 || FHighlighted >= FColumnFields.size())
            return;
        // The skip entry carries an empty string as its data, so choosing it clears the column's
        // mapping.
        FColumnFields[FHighlighted] = cbCSVFieldMap->currentData().toString();
        refreshFooters();
    }

    // Turns the per-column list into field and column pairs, leaving out unmapped columns. {"A",
    // "", "B"} becomes A at 0 and B at 2. A field chosen for two columns gives two entries.
    void rebuildMap()
    {
        FCSV_MapFields.clear();
        for (int c = 0; c < FColumnFields.size(); ++c)
            if (!FColumnFields.at(c).isEmpty())
                FCSV_MapFields.append({FColumnFields.at(c), c});
    }

    // Answers from FCSV_MapFields, so rebuildMap must have run since the last mapping change.
    // Otherwise the options would reflect the old mapping.
    bool optionPossible(int option) const
    {
        switch (option) {
        case ByArtistRelease:
            return FCSV_MapFields.IsArtistReleaseSearchPossible();
        case ByBarcode:
            return FCSV_MapFields.IsBarcodeSearchPossible();
        case ByCatalogNo:
            return FCSV_MapFields.IsCatalogNoSearchPossible();
        case ByASIN:
            return FCSV_MapFields.IsASINSearchPossible();
        case ByDiscogsID:
            return FCSV_MapFields.IsDiscogsIDSearchPossible();
        case ByMusicBrainzID:
            return FCSV_MapFields.IsMusicBrainzIDSearchPossible();
        }
        return false;
    }

    void rbCSVSearchByArtistReleaseClick()
    {
        // The last two options have no combo box, so the loop runs over the four boxes and not the
        // six radio buttons. With one of those two checked, all four boxes are disabled.
        for (int i = 0; i < int(cbSearch.size()); ++i)
            cbSearch[size_t(i)]->setEnabled(rbSearch[size_t(i)]->isChecked());
    }

    int checkedOption() const
    {
        for (int i = 0; i < int(rbSearch.size()); ++i)
            if (rbSearch[size_t(i)]->isChecked())
                return i;
        return -1;
    }

    // The action behind the checked option, or nullptr when nothing is checked, the option's box
    // is empty, or the named service is not found. The first four options take it from their box;
    // the last two go straight to the release action of their service.
    const TInfoGrabberServiceAction *chosenAction() const
    {
        const int option = checkedOption();
        if (option < 0)
            return nullptr;
        if (option < int(cbSearch.size())) {
            const QComboBox *box = cbSearch[size_t(option)];
            return box->currentIndex() < 0 ? nullptr
                                           : static_cast<const TInfoGrabberServiceAction *>(
                                                 box->currentData().value<void *>());
        }
        const TInfoGrabberService *service = InfoGrabber().InfoGrabberServices.GetServiceByName(
            option == ByDiscogsID ? QStringLiteral("Discogs") : QStringLiteral("MusicBrainz"));
        return service ? service->GetActionByType(satGetRelease) : nullptr;
    }
};

CSVPages *pagesOf(const QObject *form)
{
    // CSVPages has no Q_OBJECT macro, so findChild cannot look for it by type. The cast relies on
    // no other direct child of the wizard having this object name. Before PrepareCSVPages has run
    // the result is nullptr.
    return static_cast<CSVPages *>(
        form->findChild<QObject *>(QStringLiteral("CSVPages"), Qt::FindDirectChildrenOnly));
}

QComboBox *fixedCombo(QWidget *parent, const char *name)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

} // namespace

void TZRVImportForm::PrepareCSVPages()
{
    // Owned by the wizard and deleted with it. The connections below use it as their context
    // object, so they end with it too.
    auto *p = new CSVPages(this);

    // Settings and preview.
    pImportCSV->setTitle(lang("cSImportCSV1Title"));
    pImportCSV->setSubTitle(lang("cSImportCSV1Desc"));
    {
        auto *layout = new QGridLayout(pImportCSV);
        p->cbDelimiter = fixedCombo(pImportCSV, "cbDelimiter");
        p->cbDelimiter->setEditable(true);
        p->cbDelimiter->addItems({lang("cSImportDelimiterComma"),
                                  lang("cSImportDelimiterSemicolon"), lang("cSImportDelimiterTab"),
                                  lang("cSImportDelimiterSpace")});
        p->cbDelimiter->setCurrentIndex(0);
        p->cbTextQualifier = fixedCombo(pImportCSV, "cbTextQualifier");
        p->cbTextQualifier->setEditable(true);
        p->cbTextQualifier->addItems({QStringLiteral("\""), QStringLiteral("'")});
        p->cbTextQualifier->setCurrentIndex(0);
        p->cbEncoding = fixedCombo(pImportCSV, "cbEncoding");
        for (const CodePageItem &item : kCodePages)
            p->cbEncoding->addItem(item.text ? QLatin1String(item.text)
                                             : lang("cSImportlEncodingAuto"),
                                   item.codePage);
        p->cbEncoding->setCurrentIndex(0);
        p->cbHasHeaders = new QCheckBox(lang("cSImportcbHasHeaders"), pImportCSV);
        p->cbHasHeaders->setObjectName(QStringLiteral("cbHasHeaders"));
        p->cbHasHeaders->setChecked(true);
        p->TL_CSV = new QTreeWidget(pImportCSV);
        p->TL_CSV->setObjectName(QStringLiteral("TL_CSV"));
        p->TL_CSV->setRootIsDecorated(false);
        p->TL_CSV->setUniformRowHeights(true);
        p->TL_CSV->setColumnCount(0);

        layout->addWidget(new QLabel(lang("cSImportlDelimiter"), pImportCSV), 0, 0);
        layout->addWidget(p->cbDelimiter, 0, 1);
        layout->addWidget(new QLabel(lang("cSImportliTextQualifier"), pImportCSV), 0, 2);
        layout->addWidget(p->cbTextQualifier, 0, 3);
        layout->addWidget(new QLabel(lang("cSImportlEncoding"), pImportCSV), 1, 0);
        layout->addWidget(p->cbEncoding, 1, 1);
        layout->addWidget(p->cbHasHeaders, 1, 2, 1, 2);
        layout->addWidget(new QLabel(lang("cSImportliTLCaption"), pImportCSV), 2, 0, 1, 4);
        layout->addWidget(p->TL_CSV, 3, 0, 1, 4);
        layout->setRowStretch(3, 1);

        // Connected after the controls have their starting values. Setting those would otherwise
        // call FillCSVPreview, which uses trees of the mapping page that are not created yet.
        const auto refill = [p] {
            if (!p->FUpdating)
                p->FillCSVPreview();
        };
        // Items may share a text; the index tells them apart.
        connect(p->cbDelimiter, &QComboBox::currentTextChanged, p, refill);
        connect(p->cbDelimiter, &QComboBox::currentIndexChanged, p, refill);
        connect(p->cbTextQualifier, &QComboBox::currentTextChanged, p, refill);
        ConnectGuarded(p->cbHasHeaders, &QCheckBox::toggled, p, refill);
        // Decoding matters for files alone: pasted text is already Unicode and leaves FSourceFile
        // empty. If the file has gone since, the preview stays as it is. The delimiter is not
        // detected again, so the user's choice survives a change of encoding.
        connect(p->cbEncoding, &QComboBox::currentIndexChanged, p, [p] {
            if (p->FSourceFile.isEmpty() || !QFileInfo(p->FSourceFile).isFile())
                return;
            p->loadFile(p->cbEncoding->currentData().toInt());
            p->FillCSVPreview();
        });
    }

    // Mapping.
    pImportCSV2->setTitle(lang("cSImportCSV2Title"));
    pImportCSV2->setSubTitle(lang("cSImportCSV2Desc"));
    {
        auto *layout = new QVBoxLayout(pImportCSV2);
        layout->addWidget(new QLabel(lang("cSImportliCSVTL2Caption"), pImportCSV2));
        p->TL_CSV2 = new QTreeWidget(pImportCSV2);
        p->TL_CSV2->setObjectName(QStringLiteral("TL_CSV2"));
        p->TL_CSV2->setRootIsDecorated(false);
        p->TL_CSV2->setUniformRowHeights(true);
        p->TL_CSV2->setColumnCount(0);
        // Without this the header does not emit sectionClicked, and a column could be reached
        // through the two buttons alone.
        p->TL_CSV2->header()->setSectionsClickable(true);
        layout->addWidget(p->TL_CSV2, 1);
        p->TL_CSV2Footer = new QTreeWidget(pImportCSV2);
        p->TL_CSV2Footer->setObjectName(QStringLiteral("TL_CSV2Footer"));
        p->TL_CSV2Footer->setHeaderHidden(true);
        p->TL_CSV2Footer->setRootIsDecorated(false);
        p->TL_CSV2Footer->setColumnCount(0);
        p->TL_CSV2Footer->setFixedHeight(p->TL_CSV2Footer->fontMetrics().height() * 2);
        p->TL_CSV2Footer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        layout->addWidget(p->TL_CSV2Footer);
        // The footer follows the columns of the preview above it.
        connect(p->TL_CSV2->header(), &QHeaderView::sectionResized, p,
                [p](int index, int, int size) { p->TL_CSV2Footer->setColumnWidth(index, size); });

        auto *row = new QHBoxLayout;
        p->btnPrevField = new QPushButton(lang("cSImportbtnPrevField"), pImportCSV2);
        p->btnPrevField->setObjectName(QStringLiteral("btnPrevField"));
        p->btnNextField = new QPushButton(lang("cSImportbtnNextField"), pImportCSV2);
        p->btnNextField->setObjectName(QStringLiteral("btnNextField"));
        p->cbCSVFieldMap = fixedCombo(pImportCSV2, "cbCSVFieldMap");
        // It must be the first item, since index 0 stands for an unmapped column in fieldLabel and
        // SelectMappingColumn.
        p->cbCSVFieldMap->addItem(lang("cSImportSkip"), QString());
        // The wizard's own data module goes before the program's. If there is none, or it has no
        // releases dataset, the box offers just the skip entry. Items show the field's display
        // label but store its name, which is what the mapping uses.
        TDataModuleMain *dm = FDataModule ? FDataModule : DataModuleMain;
        if (dm && dm->qReleasesMain)
            for (const Field *field : dm->qReleasesMain->fields())
                if (IsFieldImportable(field))
                    p->cbCSVFieldMap->addItem(field->displayLabel(), field->name());
        row->addWidget(p->btnPrevField);
        row->addWidget(new QLabel(lang("cSImportliMapSelectedField"), pImportCSV2));
        row->addWidget(p->cbCSVFieldMap, 1);
        row->addWidget(p->btnNextField);
        layout->addLayout(row);

        connect(p->TL_CSV2->header(), &QHeaderView::sectionClicked, p,
                [p](int column) { p->SelectMappingColumn(column); });
        ConnectGuarded(p->btnNextField, &QPushButton::clicked, p,
                       [p] { p->SelectMappingColumn(p->GetMappingColumn() + 1); });
        ConnectGuarded(p->btnPrevField, &QPushButton::clicked, p,
                       [p] { p->SelectMappingColumn(p->GetMappingColumn() - 1); });
        connect(p->cbCSVFieldMap, &QComboBox::currentIndexChanged, p,
                [p] { p->cbFieldPropertiesChange(); });
    }

    // Search choice.
    pImportCSV3->setTitle(lang("cSImportCSV3Title"));
    pImportCSV3->setSubTitle(lang("cSImportCSV3Desc"));
    {
        auto *outer = new QHBoxLayout(pImportCSV3);
        auto *grid = new QGridLayout;
        static const char *const radioNames[] = {
            "rbCSVSearchByArtistRelease", "rbCSVSearchByBarcode",   "rbCSVSearchByCatalogNo",
            "rbCSVSearchByASIN",          "rbCSVSearchByDiscogsID", "rbCSVSearchByMusicBrainzID"};
        static const char *const radioKeys[] = {
            "cSImportrbCSVSearchByArtistRelease", "cSImportrbCSVSearchByBarcode",
            "cSImportrbCSVSearchByCatalogNo",     "cSImportrbCSVSearchByASIN",
            "cSImportrbCSVSearchByDiscogsID",     "cSImportrbCSVSearchByMusicBrainzID"};
        static const char *const comboNames[] = {"cbCSVSearchArtistRelease", "cbCSVSearchBarcode",
                                                 "cbCSVSearchCatalogNo", "cbCSVSearchASIN"};
        for (int i = 0; i < 6; ++i) {
            auto *radio = new QRadioButton(lang(radioKeys[i]), pImportCSV3);
            radio->setObjectName(QLatin1String(radioNames[i]));
            p->rbSearch[size_t(i)] = radio;
            grid->addWidget(radio, i, 0);
            if (i < 4) {
                grid->addWidget(new QLabel(lang("cSImportSearchFrom"), pImportCSV3), i, 1);
                p->cbSearch[size_t(i)] = fixedCombo(pImportCSV3, comboNames[i]);
                grid->addWidget(p->cbSearch[size_t(i)], i, 2);
            }
            // A switch of option emits toggled twice, once for the button that goes off and once
            // for the one that comes on. Both handlers work from the current state, so the repeat
            // does no harm.
            ConnectGuarded(radio, &QRadioButton::toggled, p, [this, p] {
                p->rbCSVSearchByArtistReleaseClick();
                UpdateActions();
            });
        }
        grid->setRowStretch(6, 1);
        outer->addLayout(grid, 1);
        p->lCSV3RightPane = new QLabel(lang("cSImportCSV3RightPaneText"), pImportCSV3);
        p->lCSV3RightPane->setObjectName(QStringLiteral("lCSV3RightPane"));
        p->lCSV3RightPane->setWordWrap(true);
        outer->addWidget(p->lCSV3RightPane, 1);
    }
}

void TZRVImportForm::EnterImportCSV()
{
    CSVPages *p = pagesOf(this);
    // Cleared first so that a path from an earlier visit cannot outlive a change to pasted text.
    // With it still set, a change of encoding would load the old file over the pasted lines.
    p->FSourceFile.clear();
    if (cbChooseFile->isChecked()) {
        p->FSourceFile = edtSelectSource->text();
        // The preview takes what the file says of its own encoding, whatever is chosen.
        p->loadFile(0);
    } else {
        p->FCSVData = previewLines(memoSource->toPlainText());
    }
    // Detection may move the delimiter box, whose signals would each refill the preview. The flag
    // holds them back, and the single fill below does the work once.
    p->FUpdating = true;
    p->DetectCSVDelimiter();
    p->FUpdating = false;
    p->FillCSVPreview();
}

void TZRVImportForm::EnterImportCSV3()
{
    CSVPages *p = pagesOf(this);
    // Has to come before the loop, because optionPossible reads the map built here from the
    // choices on the mapping page.
    p->rebuildMap();
    for (int i = 0; i < int(p->rbSearch.size()); ++i)
        p->rbSearch[size_t(i)]->setEnabled(p->optionPossible(i));

    // In the order of the first four SearchOption values, since the loop uses one index for both
    // this table and cbSearch.
    static const TInfoGrabberSearchType kinds[] = {stArtistAndRelease, stBarcode, stCatNo, stASIN};
    for (int i = 0; i < int(p->cbSearch.size()); ++i) {
        QComboBox *box = p->cbSearch[size_t(i)];
        // The boxes are filled anew on each entry to the page, so a service picked earlier goes
        // back to the first in the list. If no search of a kind exists its box stays empty, and
        // chosenAction gives nullptr for it.
        box->clear();
        if (const TInfoGrabberSearch *search = InfoGrabber().GetSearchByType(kinds[i]))
            for (const auto &action : *search)
                box->addItem(action->Name, QVariant::fromValue<void *>(action.get()));
        if (box->count() > 0)
            box->setCurrentIndex(0);
    }
    // A checked option that is no longer possible gives way to the first possible one.
    const int checked = p->checkedOption();
    // Disabling a radio button does not uncheck it, so the enabled state is tested too. If no
    // option is possible the loop checks nothing, and ImportCSV3CanGoNext then returns false.
    if (checked < 0 || !p->rbSearch[size_t(checked)]->isEnabled()) {
        for (QRadioButton *radio : p->rbSearch)
            if (radio->isEnabled()) {
                radio->setChecked(true);
                break;
            }
    }
    // Called directly because toggled is not emitted when the checked option stays the same, and
    // the boxes would keep their old enabled state.
    p->rbCSVSearchByArtistReleaseClick();
}

bool TZRVImportForm::ImportCSV3CanGoNext() const
{
    const CSVPages *p = pagesOf(this);
    const int checked = p ? p->checkedOption() : -1;
    return checked >= 0 && p->rbSearch[size_t(checked)]->isEnabled();
}

void TZRVImportForm::HandCSVOptions(TZRVImporter *importer)
{
    // The cast gives nullptr for an importer of another kind, so this can be called for whichever
    // importer was chosen and then changes nothing.
    auto *csv = qobject_cast<TZRVImporter_CSV *>(importer);
    CSVPages *p = pagesOf(this);
    if (!csv || !p)
        return;
    csv->Action = p->chosenAction();
    csv->Delimiter = p->delimiter();
    csv->Quote = p->quote();
    csv->HasHeaders = p->cbHasHeaders->isChecked();
    csv->CodePage = p->cbEncoding->currentData().toInt();
    // The importer gets a pointer to the pages' own map, not a copy. The wizard must therefore
    // outlive the importer's use of it, and rebuildMap must not run in the meantime.
    csv->MapFields = &p->FCSV_MapFields;
}
