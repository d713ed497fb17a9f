/*
 * Draws and drives the shared form editors: small helpers tag a widget as an editor and build its
 * tight row and its buttons, and the constructors wire the inner Qt widgets to the editor's own
 * signals. The rating and the date-time editor keep state of their own, a number snapped to halves
 * and an empty flag. The button and combo editors hold no text themselves but read it from the
 * inner field. The token editor stays one plain comma-separated text, which is split when asked
 * for and completed around the cursor.
 */
#include "platform/ui/forms/Editors.h"

#include "platform/ui/forms/FlushLayout.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringListModel>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

// Size hint, clamping and painting all take the star count from here, so they change together.
constexpr int kStars = 5;

// Leaves a dynamic property on the widget, so that an editor can be recognised without knowing its
// class.
void markEditor(QWidget *w)
{
    w->setProperty("zrvEditor", true);
}

// Walks ten corners around the centre, 36 degrees apart, taking the outer and the inner radius in
// turn. Only the width sets the radius, so the rectangle should be square.
QPainterPath starPath(const QRectF &r)
{
    QPainterPath path;
    const QPointF c = r.center();
    const double outer = r.width() / 2.0;
    const double inner = outer * 0.45;
    for (int i = 0; i < 10; ++i) {
        const double radius = (i % 2 == 0) ? outer : inner;
        // Starting at minus 90 degrees puts the first tip at the top, because y grows downwards on
        // screen.
        const double angle = -M_PI / 2 + i * M_PI / 5;
        const QPointF p(c.x() + radius * std::cos(angle), c.y() + radius * std::sin(angle));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

// An editor made of a field and small buttons side by side, tight as a cell.
QHBoxLayout *editorRow(QWidget *editor)
{
    markEditor(editor);
    auto *row = flushRow(editor);
    row->setSpacing(1);
    return row;
}

// The button takes no focus, so a click leaves the cursor in the field and Tab skips it. The
// parent owns it.
QToolButton *glyphButton(QWidget *parent, const QString &text, const QString &hint)
{
    auto *b = new QToolButton(parent);
    b->setText(text);
    b->setToolTip(hint);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::ArrowCursor);
    return b;
}

} // namespace

// --- rating ------------------------------------------------------------------------------

RatingEdit::RatingEdit(QWidget *parent) : QWidget(parent)
{
    markEditor(this);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Follows the font but never drops below 12 pixels; valueAt() and paintEvent() both use it, so
// clicks land on the stars as drawn.
int RatingEdit::starSize() const
{
    return std::max(12, fontMetrics().height() + 2);
}

// The extra 4 pixels are a 2-pixel margin on each side: stars of 20 give 104 by 24.
QSize RatingEdit::sizeHint() const
{
    return QSize(starSize() * kStars + 4, starSize() + 4);
}

void RatingEdit::setValue(double stars)
{
    // Half-star precision: the value snaps to the nearest half.
    const double snapped = std::clamp(std::round(stars * 2.0) / 2.0, 0.0, double(kStars));
    // Halves are exact in a double, so plain comparison is enough: 3.3 becomes 3.5, and setting
    // 3.4 after that changes nothing and emits nothing.
    if (snapped == FValue)
        return;
    FValue = snapped;
    update();
    emit valueChanged(FValue);
}

// Rounds up to the half star under the mouse, after taking off the 2-pixel margin. With stars of
// 20 pixels, x = 31 gives 2.9 halves, so 3, so 1.5 stars; x = 2 or less gives 0, which lets a
// click in the left margin clear the rating.
double RatingEdit::valueAt(int x) const
{
    const double halves = std::ceil((x - 2) * 2.0 / starSize());
    return std::clamp(halves / 2.0, 0.0, double(kStars));
}

void RatingEdit::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int s = starSize();
    const QColor filled(0xF2, 0xB0, 0x1E);
    const QColor empty = palette().color(QPalette::Mid);
    for (int i = 0; i < kStars; ++i) {
        const QRectF r(2 + i * s, 2, s - 2, s - 2);
        const QPainterPath star = starPath(r);
        p.setPen(QPen(empty.darker(120), 1));
        p.setBrush(palette().color(QPalette::Base));
        p.drawPath(star);
        // The share of this star to fill: a value of 2.5 gives 1, 1, 0.5, 0 and 0.
        const double fill = std::clamp(FValue - i, 0.0, 1.0);
        if (fill > 0) {
            p.save();
            // The whole star is drawn again in the fill colour but clipped to its left part, so a
            // half star keeps the outline of the empty one beneath. The restore() below lifts the
            // clip before the next star.
            p.setClipRect(QRectF(r.left(), r.top(), r.width() * fill, r.height()));
            p.setPen(QPen(filled.darker(130), 1));
            p.setBrush(filled);
            p.drawPath(star);
            p.restore();
        }
    }
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void RatingEdit::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        setValue(valueAt(int(event->position().x())));
}

// The steps rely on setValue() to clamp, so Left at 0 or Right at 5 changes nothing and emits
// nothing. Other keys go to the base class, which lets the parent have them.
void RatingEdit::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Minus:
        setValue(FValue - 0.5);
        break;
    case Qt::Key_Right:
    case Qt::Key_Plus:
        setValue(FValue + 0.5);
        break;
    case Qt::Key_0:
    case Qt::Key_Delete:
        setValue(0);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

// --- date and time -----------------------------------------------------------------------

DateTimeEditor::DateTimeEditor(QWidget *parent) : QWidget(parent)
{
    auto *row = editorRow(this);
    FEdit = new QDateTimeEdit(this);
    FEdit->setCalendarPopup(true);
    FEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    // The minimum stands for "empty" and shows no text.
    FEdit->setMinimumDateTime(QDateTime(QDate(1752, 9, 14), QTime(0, 0)));
    // A space and not an empty text, because Qt treats an empty special-value text as none and
    // would show the minimum date itself.
    FEdit->setSpecialValueText(QStringLiteral(" "));
    // Set before the signal is connected below, so building the editor emits no valueChanged;
    // FEmpty already starts as true.
    FEdit->setDateTime(FEdit->minimumDateTime());
    FClear = glyphButton(this, tr("Clear"), tr("Clear"));
    FNow = glyphButton(this, tr("Now"), tr("Now"));
    row->addWidget(FEdit, 1);
    row->addWidget(FClear);
    row->addWidget(FNow);
    setFocusProxy(FEdit);
    connect(FClear, &QToolButton::clicked, this, &DateTimeEditor::clear);
    connect(FNow, &QToolButton::clicked, this, &DateTimeEditor::setNow);
    connect(FEdit, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime &dt) {
        // The flag must be updated before the signal goes out, since value() reads it.
        FEmpty = dt == FEdit->minimumDateTime();
        emit valueChanged(value());
    });
}

QVariant DateTimeEditor::value() const
{
    if (FEmpty)
        return {};
    return FEdit->dateTime();
}

// Null and anything that does not convert to a valid date and time both empty the editor.
void DateTimeEditor::setValue(const QVariant &value)
{
    const QDateTime dt = value.toDateTime();
    if (value.isNull() || !dt.isValid()) {
        clear();
        return;
    }
    FEdit->setDateTime(dt);
}

// Moving to the minimum runs the dateTimeChanged handler, which emits a null value. If the editor
// was already empty, Qt sends no signal and listeners hear nothing.
void DateTimeEditor::clear()
{
    FEdit->setDateTime(FEdit->minimumDateTime());
    FEmpty = true;
}

void DateTimeEditor::setNow()
{
    FEdit->setDateTime(QDateTime::currentDateTime());
}

// --- text with buttons -------------------------------------------------------------------

ButtonEdit::ButtonEdit(QWidget *parent) : QWidget(parent)
{
    auto *row = editorRow(this);
    FEdit = new QLineEdit(this);
    row->addWidget(FEdit, 1);
    setFocusProxy(FEdit);
    // textEdited comes only from the user's typing, so setText() from code is not reported as an
    // edit.
    connect(FEdit, &QLineEdit::textEdited, this, &ButtonEdit::textEdited);
}

// The returned index is the button's place in the list, counted from 0 in the order of adding;
// buttonClicked() and button() use the same number. A null icon gives a button with three dots.
int ButtonEdit::addButton(const QIcon &icon, const QString &hint)
{
    auto *b = glyphButton(this, icon.isNull() ? QStringLiteral("...") : QString(), hint);
    b->setIcon(icon);
    const int index = int(FButtons.size());
    FButtons.append(b);
    layout()->addWidget(b);
    connect(b, &QToolButton::clicked, this, [this, index] { emit buttonClicked(index); });
    return index;
}

QToolButton *ButtonEdit::button(int index) const
{
    return index >= 0 && index < FButtons.size() ? FButtons.at(index) : nullptr;
}

QString ButtonEdit::text() const
{
    return FEdit->text();
}

void ButtonEdit::setText(const QString &text)
{
    FEdit->setText(text);
}

// --- combo with ellipsis -----------------------------------------------------------------

ComboButtonEdit::ComboButtonEdit(bool editable, QWidget *parent) : QWidget(parent)
{
    auto *row = editorRow(this);
    FCombo = new QComboBox(this);
    FCombo->setEditable(editable);
    // Text typed into an editable combo is not added to its list on Enter.
    FCombo->setInsertPolicy(QComboBox::NoInsert);
    FEllipsis = glyphButton(this, QStringLiteral("..."), QString());
    row->addWidget(FCombo, 1);
    row->addWidget(FEllipsis);
    setFocusProxy(FCombo);
    connect(FEllipsis, &QToolButton::clicked, this, &ComboButtonEdit::ellipsisClicked);
}

QString ComboButtonEdit::text() const
{
    return FCombo->currentText();
}

// A listed text is selected as an item; another text can only be shown when the combo is editable.
void ComboButtonEdit::setText(const QString &text)
{
    const int index = FCombo->findText(text);
    if (index >= 0)
        FCombo->setCurrentIndex(index);
    else if (FCombo->isEditable())
        FCombo->setEditText(text);
}

void ComboButtonEdit::setItems(const QStringList &items)
{
    // Must be read before clear(), which also wipes the shown text.
    const QString current = text();
    FCombo->clear();
    FCombo->addItems(items);
    setText(current);
}

// --- tokens ------------------------------------------------------------------------------

TokenEdit::TokenEdit(QWidget *parent) : QLineEdit(parent)
{
    markEditor(this);
    FModel = new QStringListModel(this);
    FCompleter = new QCompleter(FModel, this);
    FCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    // The completer is only attached to the widget, not installed with setCompleter(), since
    // QLineEdit would then match and replace the whole text instead of one token.
    FCompleter->setWidget(this);
    connect(FCompleter, qOverload<const QString &>(&QCompleter::activated), this,
            &TokenEdit::insertCompletion);
    connect(this, &QLineEdit::textEdited, this, &TokenEdit::updatePrefix);
}

void TokenEdit::setOfferedTokens(const QStringList &tokens)
{
    FModel->setStringList(tokens);
}

QStringList TokenEdit::offeredTokens() const
{
    return FModel->stringList();
}

// For example " a, ,b " gives "a" and "b". Duplicates stay, and so does the order.
QStringList TokenEdit::tokens() const
{
    QStringList out;
    for (const QString &part : text().split(QLatin1Char(','))) {
        const QString token = part.trimmed();
        if (!token.isEmpty())
            out.append(token);
    }
    return out;
}

void TokenEdit::setTokens(const QStringList &tokens)
{
    setText(tokens.join(QStringLiteral(", ")));
}

void TokenEdit::updatePrefix()
{
    // Only the token under the cursor is completed.
    const QString before = text().left(cursorPosition());
    // Without a comma lastIndexOf() gives -1, so the cut falls at 0 and the whole text before the
    // cursor is the prefix. For "red, gr" the prefix is "gr".
    const QString prefix = before.mid(before.lastIndexOf(QLatin1Char(',')) + 1).trimmed();
    if (prefix.isEmpty()) {
        FCompleter->popup()->hide();
        return;
    }
    FCompleter->setCompletionPrefix(prefix);
    FCompleter->complete();
}

// Replaces what stands between the last comma and the cursor; text after the cursor is kept. With
// "red, gr" and the cursor at its end, cut is 4, head becomes "red, " and the text "red, green",
// with the cursor at 10, right behind the new token.
void TokenEdit::insertCompletion(const QString &token)
{
    const QString before = text().left(cursorPosition());
    const QString after = text().mid(cursorPosition());
    const int cut = int(before.lastIndexOf(QLatin1Char(','))) + 1;
    QString head = before.left(cut);
    if (cut > 0)
        head += QLatin1Char(' ');
    setText(head + token + after);
    setCursorPosition(int(head.size() + token.size()));
}

// The parent owns the editor. Unlike DateTimeEditor, it has no empty state.
QDateEdit *createDateEditor(QWidget *parent)
{
    auto *date = new QDateEdit(parent);
    date->setCalendarPopup(true);
    date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return date;
}
