/*
 * Runs the program's message boxes: InfoBox and MessageBoxByType both end in MessageDlgKW, which
 * builds a QMessageBox from two tables indexed by the button and dialog type ordinals. The buttons
 * are made first and named, then their labels are looked up by those names, and after exec() the
 * clicked button is mapped back to its modal result. The dialog is modal, so the caller waits for
 * the answer.
 */
#include "core/ui/uDialogs.h"

#include "core/uDebug.h"
#include "core/uKWStrings.h"

#include <QApplication>
#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>

#include <array>

namespace {

// The position of an entry in kButtons is its bit number in TMsgDlgButtons: Cancel stands at index
// 3 and is asked for by 1u << 3, which is 8. Moving an entry without changing the enumeration
// would show the wrong button.
struct ButtonInfo {
    const char *name; // the button's object name; its language key is "cSbtn" + name
    QMessageBox::StandardButton standard;
    int modalResult;
};

// In button ordinal order.
constexpr std::array<ButtonInfo, 12> kButtons{{
    {"Yes", QMessageBox::Yes, mrYes},
    {"No", QMessageBox::No, mrNo},
    {"OK", QMessageBox::Ok, mrOk},
    {"Cancel", QMessageBox::Cancel, mrCancel},
    {"Abort", QMessageBox::Abort, mrAbort},
    {"Retry", QMessageBox::Retry, mrRetry},
    {"Ignore", QMessageBox::Ignore, mrIgnore},
    {"All", QMessageBox::NoButton, mrAll}, // Qt has no standard "All"
    {"NoToAll", QMessageBox::NoToAll, mrNoToAll},
    {"YesToAll", QMessageBox::YesToAll, mrYesToAll},
    {"Help", QMessageBox::Help, mrNone},
    {"Close", QMessageBox::Close, mrClose},
}};

struct TypeInfo {
    const char *captionKey; // nullptr: no caption
    QMessageBox::Icon icon;
};

// In type ordinal order; a custom dialog has neither caption nor icon.
constexpr std::array<TypeInfo, 5> kTypes{{
    {"SMsgDlgWarning", QMessageBox::Warning},
    {"SMsgDlgError", QMessageBox::Critical},
    {"SMsgDlgInformation", QMessageBox::Information},
    {"SMsgDlgConfirm", QMessageBox::Question},
    {nullptr, QMessageBox::NoIcon},
}};
// A dialog type added before mtCustom without a row of its own in the table stops the build here.
static_assert(kTypes.size() == size_t(mtCustom) + 1);

// The cast turns a negative value into a huge one, so a single comparison catches both ends; a
// value out of range is treated as a custom dialog.
TypeInfo typeInfo(TMsgDlgType type)
{
    return size_t(type) < kTypes.size() ? kTypes[size_t(type)] : kTypes.back();
}

// Centres itself on the window that was active when it was made; its size is known only
// once it is shown.
class KWMessageDialog : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;
    // Becomes null by itself if that window is destroyed first; the dialog then stays where it was
    // placed.
    QPointer<QWidget> centreOn;

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        if (!centreOn)
            return;
        // Frames, title bars included, are compared: an active window at left 100, 800 wide, puts
        // a dialog 300 wide at 100 + 500 / 2 = 350.
        const QRect active = centreOn->frameGeometry();
        const QRect own = frameGeometry();
        move(active.left() + (active.width() - own.width()) / 2,
             active.top() + (active.height() - own.height()) / 2);
    }
};

} // namespace

int MessageDlgKW(QWidget *owner, const QString &message, const QString &caption,
                 TMsgDlgType dlgType, TMsgDlgButtons buttons, TMsgDlgBtn defaultButton)
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    DebugLogFmt("MessageDlgKW(\"%s\", \"%s\")", qUtf8Printable(message), qUtf8Printable(caption));

    KWMessageDialog dialog(owner);
    dialog.setIcon(typeInfo(dlgType).icon);
    dialog.setText(message);

    // Keyed by the button itself, because "All" has no standard button value to tell it by.
    QHash<QAbstractButton *, int> results;
    QAbstractButton *byOrdinal[kButtons.size()] = {};
    for (size_t i = 0; i < kButtons.size(); ++i) {
        if (!(buttons & (1u << i)))
            continue;
        const ButtonInfo &info = kButtons[i];
        QAbstractButton *button = nullptr;
        if (info.standard != QMessageBox::NoButton)
            button = dialog.addButton(info.standard);
        else
            button = dialog.addButton(QApplication::translate("QPlatformTheme", "&All"),
                                      QMessageBox::AcceptRole);
        // The label loop below finds the button by this name.
        button->setObjectName(QLatin1String(info.name));
        results.insert(button, info.modalResult);
        byOrdinal[i] = button;
    }
    if (results.isEmpty()) // a dialog needs a way out
        results.insert(byOrdinal[mbOK] = dialog.addButton(QMessageBox::Ok), mrOk);

    // A default button that was not asked for is null here, and the choice is left to Qt.
    if (auto *button = qobject_cast<QPushButton *>(byOrdinal[defaultButton]))
        dialog.setDefaultButton(button);
    // Escape answers like the platform's dialogs: Cancel, else No, else OK.
    for (const TMsgDlgBtn b : {mbCancel, mbNo, mbOK}) {
        // With Yes and No, Escape therefore answers No.
        if (byOrdinal[b]) {
            dialog.setEscapeButton(byOrdinal[b]);
            break;
        }
    }

    // Read before exec(), as the dialog becomes the active window once it is shown.
    if (QWidget *active = QApplication::activeWindow()) {
        dialog.setLayoutDirection(active->layoutDirection());
        dialog.centreOn = active;
    }
    if (!caption.isEmpty() && dlgType != mtCustom)
        dialog.setWindowTitle(caption);

    for (const ButtonInfo &info : kButtons) {
        auto *button = dialog.findChild<QAbstractButton *>(QLatin1String(info.name));
        if (!button)
            continue;
        // For "Yes" the key is "cSbtnYes"; with no text in the language table the button keeps the
        // label it was made with.
        const QString text = GetLangString(QStringLiteral("cSbtn") + QLatin1String(info.name));
        if (!text.isEmpty())
            button->setText(text);
    }

    dialog.exec();
    // An ending without a known clicked button counts as mrCancel.
    return results.value(dialog.clickedButton(), mrCancel);
}

int MessageBoxByType(QWidget *owner, const QString &message, TMsgDlgType dlgType,
                     TMsgDlgButtons buttons, TMsgDlgBtn defaultButton)
{
    const char *key = typeInfo(dlgType).captionKey;
    const QString caption = key ? GetLangString(QLatin1String(key)) : QString();
    return MessageDlgKW(owner, message, caption, dlgType, buttons, defaultButton);
}

void InfoBox(QWidget *owner, const QString &message)
{
    MessageBoxByType(owner, message, mtInformation, mbOKOnly, mbOK);
}
