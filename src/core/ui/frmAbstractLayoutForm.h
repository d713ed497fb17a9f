#pragma once
// The base of the small dialogs: a content group that descendants fill, with OK and Cancel
// at the bottom right; it colours and translates itself once it is made.

#include <QDialog>

#include <functional>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

class TAbstractLayoutForm : public QDialog
{
    Q_OBJECT

public:
    explicit TAbstractLayoutForm(QWidget *owner = nullptr);

    // Makes a form and runs its FormCreate, so the form's own overrides of InitLanguage
    // and ApplyBackgroundColor take part (a base constructor cannot reach them).
    template <class Form, class... Args> static Form *Create(Args &&...args)
    {
        auto *form = new Form(std::forward<Args>(args)...);
        form->FormCreate();
        return form;
    }

    // ApplyBackgroundColor, then InitLanguage; runs once. A form that was made without
    // Create runs it before it is first shown.
    void FormCreate();

    virtual void InitLanguage();
    virtual void ApplyBackgroundColor();

    // OK runs `handler` in the command guard instead of accepting; the handler accepts the
    // form when its work is done.
    void SetOKHandler(std::function<void()> handler);

    QWidget *LayoutControl = nullptr; // fills the form
    QWidget *lgContainer = nullptr;   // the group descendants fill
    QVBoxLayout *lgContainerLayout = nullptr;
    QHBoxLayout *lgBottomButtons = nullptr; // OK and Cancel, aligned right
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Fills what the form shows from what its caller set after making it; runs once, on
    // the first show or on EnsureFormShown, whichever comes first.
    virtual void FormShow() {}
    void EnsureFormShown();

private:
    bool FCreated = false;
    bool FShown = false;
};
