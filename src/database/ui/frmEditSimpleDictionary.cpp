/*
 * Converts a stored list between its CR LF text and the lines of a memo, and lets the user edit it
 * there. SetValues fills the memo and keeps the default list for Reset, so it has to run before
 * Reset can show anything useful. OK removes blank lines in the memo itself and closes the dialog;
 * the caller then reads the result from ValuesText. Nothing here writes to the dictionary.
 */
#include "database/ui/frmEditSimpleDictionary.h"

#include "core/uKWStrings.h"
#include "core/ui/uCommandGuard.h"
#include "core/ui/uDialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TEditSimpleDictionaryForm::TEditSimpleDictionaryForm(QWidget *owner) : TAbstractLayoutForm(owner)
{
    setObjectName(QStringLiteral("EditSimpleDictionaryForm"));
    setWindowTitle(QStringLiteral("Edit dictionary"));
    resize(380, 460);
    liDesc = new QLabel(lgContainer);
    liDesc->setWordWrap(true);
    liField = new QLabel(lgContainer);
    QFont bold = liField->font();
    bold.setBold(true);
    liField->setFont(bold);
    Memo = new QPlainTextEdit(lgContainer);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    lgContainerLayout->addWidget(liDesc);
    lgContainerLayout->addWidget(liField);
    lgContainerLayout->addWidget(Memo, 1);

    // Reset sits at the bottom left, before the stretch that pushes OK and Cancel right.
    btnResetToDefault = new QPushButton(QStringLiteral("Reset to defaults"), LayoutControl);
    btnResetToDefault->setObjectName(QStringLiteral("btnResetToDefault"));
    lgBottomButtons->insertWidget(0, btnResetToDefault);

    SetOKHandler([this] { btnOKClick(); });
    ConnectGuarded(btnResetToDefault, &QPushButton::clicked, this,
                   &TEditSimpleDictionaryForm::btnResetToDefaultClick);

    // Only mrYes leads to a reset in btnResetToDefaultClick; every other result leaves the memo as
    // it was.
    Confirm = [this](const QString &question) {
        return MessageBoxByType(this, question, mtConfirmation, mbYesNo, mbNo);
    };
}

void TEditSimpleDictionaryForm::SetValues(const TDict &dict)
{
    // The list ends every line with CR LF; the memo shows lines without the last break.
    QString text = dict.Values;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // One break at most is dropped: "CD\r\nLP\r\n" becomes "CD\nLP" and shows two lines. With the
    // last break left in, the memo would show an empty third line.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    Memo->setPlainText(text);
    FDefaultValues = dict.DefaultValues;
}

void TEditSimpleDictionaryForm::SetDictionaryFieldName(const QString &name)
{
    liField->setText(name);
}

void TEditSimpleDictionaryForm::InitLanguage()
{
    TAbstractLayoutForm::InitLanguage();
    setWindowTitle(GetLangString(QStringLiteral("cSEditDictDlgCaption")));
    btnResetToDefault->setText(GetLangString(QStringLiteral("cSEditDictDlgResetToDefaults")));
    liDesc->setText(GetLangString(QStringLiteral("cSEditDictDlgDesc")));
}

void TEditSimpleDictionaryForm::btnResetToDefaultClick()
{
    const int answer = Confirm(GetLangString(QStringLiteral("cSEditDictDlgResetToDefaultsConf")));
    if (answer != mrYes)
        return;
    // Works on a copy, as FDefaultValues keeps its CR LF form and Reset can be used again. Only
    // the memo changes, so Cancel still discards the reset.
    QString text = FDefaultValues;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    Memo->setPlainText(text);
}

void TEditSimpleDictionaryForm::btnOKClick()
{
    QStringList lines = Memo->toPlainText().split(QLatin1Char('\n'));
    // Runs from the last line to the first, so that removing line i does not shift the lines still
    // to be checked.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        // Blank means nothing above code 32, as the list's own trimming counts it.
        bool blank = true;
        for (const QChar c : std::as_const(lines[i]))
            if (c.unicode() > 32) {
                blank = false;
                break;
            }
        if (blank)
            lines.removeAt(i);
    }
    // The cleaned lines go back into the memo because ValuesText reads from there. Lines that stay
    // keep their own leading and trailing spaces.
    Memo->setPlainText(lines.join(QLatin1Char('\n')));
    done(mrOk);
}

QString TEditSimpleDictionaryForm::ValuesText() const
{
    const QString text = Memo->toPlainText();
    // Splitting an empty text would still give one empty line, and an empty list would be returned
    // as a single CR LF. Otherwise "a\nb" gives "a\r\nb\r\n".
    if (text.isEmpty())
        return {};
    QString out;
    for (const QString &line : text.split(QLatin1Char('\n')))
        out += line + QStringLiteral("\r\n");
    return out;
}
