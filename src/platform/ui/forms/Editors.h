#pragma once
// The editors that forms and grids share beyond Qt's own: star rating in half stars, a date
// and time with Clear and Now, a text with glyph buttons, a combo with an ellipsis button,
// and a comma-separated token editor. Each marks itself as an editor for the layout control.

#include <QDateTime>
#include <QIcon>
#include <QLineEdit>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <QWidget>

class QComboBox;
class QCompleter;
class QDateEdit;
class QDateTimeEdit;
class QStringListModel;
class QToolButton;

// Stars from 0 to 5 in steps of a half; a click sets the value under the mouse.
class RatingEdit : public QWidget
{
    Q_OBJECT

public:
    explicit RatingEdit(QWidget *parent = nullptr);

    double value() const { return FValue; }
    void setValue(double stars);
    // The value a click at that x position gives (a half star is the finest step).
    double valueAt(int x) const;
    QSize sizeHint() const override;

signals:
    void valueChanged(double stars);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int starSize() const;
    double FValue = 0;
};

// A date and time that can also be empty; Clear empties it, Now sets the current time.
class DateTimeEditor : public QWidget
{
    Q_OBJECT

public:
    explicit DateTimeEditor(QWidget *parent = nullptr);

    // Null when empty.
    QVariant value() const;
    void setValue(const QVariant &value);
    void clear();
    void setNow();
    QToolButton *clearButton() const { return FClear; }
    QToolButton *nowButton() const { return FNow; }
    QDateTimeEdit *edit() const { return FEdit; }

signals:
    void valueChanged(const QVariant &value);

private:
    QDateTimeEdit *FEdit = nullptr;
    QToolButton *FClear = nullptr;
    QToolButton *FNow = nullptr;
    bool FEmpty = true;
};

// A text with glyph buttons at its right end.
class ButtonEdit : public QWidget
{
    Q_OBJECT

public:
    explicit ButtonEdit(QWidget *parent = nullptr);

    int addButton(const QIcon &icon, const QString &hint);
    QToolButton *button(int index) const;
    QLineEdit *lineEdit() const { return FEdit; }
    QString text() const;
    void setText(const QString &text);

signals:
    void buttonClicked(int index);
    void textEdited(const QString &text);

private:
    QLineEdit *FEdit = nullptr;
    QList<QToolButton *> FButtons;
};

// A drop-down list with an ellipsis button that opens the list's editor.
class ComboButtonEdit : public QWidget
{
    Q_OBJECT

public:
    explicit ComboButtonEdit(bool editable, QWidget *parent = nullptr);

    QComboBox *comboBox() const { return FCombo; }
    QToolButton *ellipsisButton() const { return FEllipsis; }
    QString text() const;
    void setText(const QString &text);
    // New items; the shown text stays.
    void setItems(const QStringList &items);

signals:
    void ellipsisClicked();

private:
    QComboBox *FCombo = nullptr;
    QToolButton *FEllipsis = nullptr;
};

// Comma-separated tokens; typing completes the current token from the offered ones.
class TokenEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit TokenEdit(QWidget *parent = nullptr);

    void setOfferedTokens(const QStringList &tokens);
    QStringList offeredTokens() const;
    // The tokens of the text, trimmed, empty ones dropped.
    QStringList tokens() const;
    void setTokens(const QStringList &tokens);

private:
    void insertCompletion(const QString &token);
    void updatePrefix();

    QStringListModel *FModel = nullptr;
    QCompleter *FCompleter = nullptr;
};

// The date editor of grid cells and the multi-edit list: a calendar pop-up and the date
// as yyyy-MM-dd.
QDateEdit *createDateEditor(QWidget *parent);
