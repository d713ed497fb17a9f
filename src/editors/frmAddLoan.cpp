/*
 * Collects the albums, friend and dates of a loan and hands them to LendReleases as one request.
 * The caller adds albums with AddAlbum after construction; the friends come from FDM.qFriends and
 * can be edited from here. Each change of an input the loan requires runs UpdateOK, which alone
 * decides whether OK is enabled, and btnOKClick relies on that state. The dialog closes as
 * accepted only when lending raised no DatasetError.
 */
#include "editors/frmAddLoan.h"

#include "core/uKWStrings.h"
#include "core/ui/uCommandGuard.h"
#include "core/ui/uDialogs.h"
#include "database/dmMain.h"
#include "database/uLoans.h"
#include "editors/frmFriends.h"
#include "platform/dataset/Dataset.h"
#include "platform/dataset/Field.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>

namespace {

// A date editor that may stay blank: its lowest date stands for "none".
const QDate kBlankDate(1900, 1, 1);

// QDateEdit always holds a date, so blank is shown by its special text, which replaces the lowest
// date. That text is a single space because Qt takes an empty one as not set.
QDateEdit *dateEdit(bool blank)
{
    auto *edit = new QDateEdit;
    edit->setCalendarPopup(true);
    edit->setMinimumDate(kBlankDate);
    edit->setSpecialValueText(QStringLiteral(" "));
    edit->setDate(blank ? kBlankDate : QDate::currentDate());
    return edit;
}

// Turns the lowest date into an invalid QDate: 1 January 1900 reads as no date, 2 January 1900 as
// itself. Read the date editors through this function, or a blank one passes for a real date.
QDate dateOf(const QDateEdit *edit)
{
    return edit->date() == kBlankDate ? QDate() : edit->date();
}

} // namespace

TAddLoanForm::TAddLoanForm(TDataModuleMain &dm, QWidget *owner)
    : TAbstractLayoutForm(owner), FDM(dm)
{
    setObjectName(QStringLiteral("AddLoanForm"));
    FGroup = new QGroupBox;
    auto *form = new QFormLayout(FGroup);
    clbAlbums = new QListWidget;
    clbAlbums->setObjectName(QStringLiteral("clbAlbums"));
    clbAlbums->clear();
    // The rows start with empty labels; InitLanguage finds them by their field widget and fills in
    // the text.
    form->addRow(new QLabel, clbAlbums);
    cbFriend = new QComboBox;
    cbFriend->setObjectName(QStringLiteral("cbFriend"));
    cbFriend->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    btnEditFriends = new QToolButton;
    btnEditFriends->setObjectName(QStringLiteral("btnEditFriends"));
    btnEditFriends->setText(QStringLiteral("..."));
    auto *friendRow = new QHBoxLayout;
    friendRow->setContentsMargins(0, 0, 0, 0);
    friendRow->addWidget(cbFriend, 1);
    friendRow->addWidget(btnEditFriends);
    // A form row takes one field widget, so the combo box and its button share this box. The row's
    // label therefore belongs to the box, not to cbFriend.
    auto *friendBox = new QWidget;
    friendBox->setLayout(friendRow);
    form->addRow(new QLabel, friendBox);
    lblNoFriends = new QLabel;
    lblNoFriends->setObjectName(QStringLiteral("lblNoFriends"));
    lblNoFriends->setWordWrap(true);
    form->addRow(QString(), lblNoFriends);
    // Runs before the date editors exist, which is why FillFriends tests deLoanDate before it
    // calls UpdateOK.
    FillFriends({});
    deLoanDate = dateEdit(false);
    deDueDate = dateEdit(true);
    deReturnDate = dateEdit(true);
    form->addRow(new QLabel, deLoanDate);
    form->addRow(new QLabel, deDueDate);
    form->addRow(new QLabel, deReturnDate);
    mDescription = new QPlainTextEdit;
    mDescription->setMaximumHeight(80);
    form->addRow(new QLabel, mDescription);
    lgContainerLayout->addWidget(FGroup);

    connect(clbAlbums, &QListWidget::itemChanged, this, [this] { UpdateOK(); });
    connect(cbFriend, &QComboBox::currentIndexChanged, this, [this] { UpdateOK(); });
    connect(deLoanDate, &QDateEdit::dateChanged, this, [this] { UpdateOK(); });
    connect(btnEditFriends, &QToolButton::clicked, this, [this] {
        RunGuarded(
            QStringLiteral("actEditFriends"), [this] { EditFriends(); }, this);
    });
    SetOKHandler([this] { btnOKClick(); });
    FormCreate();
    // No album has been added yet, so OK starts disabled.
    UpdateOK();
    resize(480, 520);
}

void TAddLoanForm::InitLanguage()
{
    TAbstractLayoutForm::InitLanguage();
    const QString caption = GetLangString(QStringLiteral("cSAddLoan"));
    setWindowTitle(caption);
    FGroup->setTitle(caption);
    btnOK->setText(GetLangString(QStringLiteral("cSbtnOK")));
    btnCancel->setText(GetLangString(QStringLiteral("cSbtnCancel")));
    auto *form = static_cast<QFormLayout *>(FGroup->layout());
    const auto label = [form](QWidget *field, const QString &text) {
        if (auto *l = qobject_cast<QLabel *>(form->labelForField(field)))
            l->setText(text);
    };
    label(clbAlbums, GetLangString(QStringLiteral("cSAlbums")));
    lblNoFriends->setText(GetLangString(QStringLiteral("cSAddLoanNoFriends")));
    btnEditFriends->setToolTip(GetLangString(QStringLiteral("cSactEditFriends")));
    // The friend's row is looked up by the combo box's parent, the widget that was added to the
    // form; cbFriend itself would find no label.
    const QList<std::pair<QWidget *, const char *>> fields{{cbFriend->parentWidget(), "FriendID"},
                                                           {deLoanDate, "LoanDate"},
                                                           {deDueDate, "DueDate"},
                                                           {deReturnDate, "ReturnDate"},
                                                           {mDescription, "Description"}};
    // A field the loans dataset does not have leaves its label as it was.
    for (const auto &[widget, name] : fields)
        if (Field *f = FDM.qLoans->findField(QLatin1String(name)))
            label(widget, f->displayLabel() + QLatin1Char(':'));
}

// Rebuilds the combo box from the friends dataset, sorted by name in the user's locale, with each
// friend's ID as item data. An invalid choose selects nobody, and so does an ID that is no longer
// in the list.
void TAddLoanForm::FillFriends(const QVariant &choose)
{
    Dataset *friends = FDM.qFriends;
    const int idField = friends->fieldIndex(QStringLiteral("ID"));
    const int nameField = friends->fieldIndex(QStringLiteral("Name"));
    QList<std::pair<QString, QVariant>> items;
    for (int r = 0; r < friends->recordCount(); ++r)
        items.append({friends->valueAt(r, nameField).toString(), friends->valueAt(r, idField)});
    std::sort(items.begin(), items.end(), [](const auto &a, const auto &b) {
        return QString::localeAwareCompare(a.first, b.first) < 0;
    });
    // Clearing and filling would signal index changes and run UpdateOK on a half-filled list. With
    // the signals held back, UpdateOK has to be called by hand at the end.
    const QSignalBlocker quiet(cbFriend);
    cbFriend->clear();
    for (const auto &[name, id] : items)
        cbFriend->addItem(name, id);
    // A combo box selects the first item added to it, so the index is set even when nobody is
    // chosen; otherwise the first friend by name would be picked unasked.
    cbFriend->setCurrentIndex(choose.isValid() ? cbFriend->findData(choose) : -1);
    lblNoFriends->setVisible(items.isEmpty());
    if (deLoanDate)
        UpdateOK();
}

void TAddLoanForm::EditFriends()
{
    // The IDs are noted before the list opens, so that new friends can be told apart afterwards:
    // with 1, 2 and 3 known and 1, 2, 3 and 7 found later, 7 is chosen. If several were added, the
    // last in record order wins.
    QList<qint64> known;
    Dataset *friends = FDM.qFriends;
    const int idField = friends->fieldIndex(QStringLiteral("ID"));
    for (int r = 0; r < friends->recordCount(); ++r)
        known << friends->valueAt(r, idField).toLongLong();
    // Taken before FillFriends clears the combo box. If this friend was deleted in the list,
    // FillFriends finds no match and the choice becomes empty.
    const QVariant chosen = cbFriend->currentData();
    TFriendsForm list(FDM, this);
    list.exec();
    // A friend added in the list is the one to lend to; else the choice stays.
    QVariant choose = chosen;
    for (int r = 0; r < friends->recordCount(); ++r)
        if (!known.contains(friends->valueAt(r, idField).toLongLong()))
            choose = friends->valueAt(r, idField);
    FillFriends(choose);
}

void TAddLoanForm::AddAlbum(qint64 ID, const QString &Str)
{
    // Passing the list as parent inserts the item at once and gives the list ownership of it.
    auto *item = new QListWidgetItem(Str, clbAlbums);
    // The item can be ticked but neither selected nor edited. It starts ticked, so an album is
    // lent unless the user unticks it.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
    item->setData(Qt::UserRole, ID);
    UpdateOK();
}

// OK needs a ticked album, a chosen friend and a loan date. Due and return dates may stay blank.
// With two albums ticked and a friend chosen, setting the loan date to its lowest value still
// disables OK.
void TAddLoanForm::UpdateOK()
{
    bool ticked = false;
    for (int i = 0; i < clbAlbums->count(); ++i)
        ticked = ticked || clbAlbums->item(i)->checkState() == Qt::Checked;
    btnOK->setEnabled(ticked && cbFriend->currentIndex() >= 0 && dateOf(deLoanDate).isValid());
}

void TAddLoanForm::btnOKClick()
{
    // The handler checks the button's state itself, so an incomplete request is not built however
    // it is reached.
    if (!btnOK->isEnabled())
        return;
    TLoanRequest request;
    // Unticked albums stay out of the request; the IDs are those AddAlbum stored with the items.
    for (int i = 0; i < clbAlbums->count(); ++i)
        if (clbAlbums->item(i)->checkState() == Qt::Checked)
            request.ReleaseIds << clbAlbums->item(i)->data(Qt::UserRole).toLongLong();
    request.FriendId = cbFriend->currentData().toLongLong();
    // Blank dates go into the request as invalid dates, not as the year 1900.
    request.LoanDate = dateOf(deLoanDate);
    request.DueDate = dateOf(deDueDate);
    request.ReturnDate = dateOf(deReturnDate);
    request.Description = mDescription->toPlainText();
    try {
        LendReleases(*FDM.qLoans, request);
    } catch (const DatasetError &e) {
        // The loans dataset is cancelled before the message opens, so no half-made record waits
        // behind it. The dialog then stays open with its input, and the user can correct it and
        // try again. Other kinds of exception are not caught here.
        TDataModuleMain::CancelIfApplicable(FDM.qLoans);
        MessageBoxByType(this, e.message(), mtWarning, mbOKOnly, mbOK);
        return;
    }
    accept();
}
