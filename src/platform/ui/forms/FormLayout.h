#pragma once
// The layout control of the editing windows: a tree of groups (titled or plain, vertical,
// horizontal or tabbed) and named field rows of a caption and an editor. Every element can
// be hidden on its own; a hidden page of a tabbed group loses its tab.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

class FormLayoutGroup;
class QGridLayout;
class QBoxLayout;
class QLabel;
class QTabWidget;

class FormLayoutElement : public QObject
{
    Q_OBJECT

public:
    virtual bool isGroup() const = 0;

    QString caption() const { return FCaption; }
    virtual void setCaption(const QString &caption);
    // The element's own visibility (a visible element of a hidden group stays visible).
    bool isVisible() const { return FVisible; }
    void setVisible(bool visible);
    FormLayoutGroup *parentGroup() const;

protected:
    FormLayoutElement(const QString &name, const QString &caption, FormLayoutGroup *parent);
    virtual void applyVisible() = 0;

    QString FCaption;
    bool FVisible = true;
};

// A field row: a caption label and the control that edits the field.
class FormLayoutItem : public FormLayoutElement
{
    Q_OBJECT

public:
    FormLayoutItem(const QString &name, const QString &caption, QWidget *control,
                   FormLayoutGroup *parent);

    bool isGroup() const override { return false; }
    void setCaption(const QString &caption) override;
    QWidget *control() const { return FControl; }

protected:
    void applyVisible() override;

private:
    QPointer<QWidget> FControl;
    QLabel *FLabel = nullptr;
};

class FormLayoutGroup : public FormLayoutElement
{
    Q_OBJECT

public:
    enum class Kind { Vertical, Horizontal, Tabbed };

    bool isGroup() const override { return true; }
    void setCaption(const QString &caption) override;

    // A field row with a caption and its control; the control is reparented.
    FormLayoutItem *addItem(const QString &name, const QString &caption, QWidget *control);
    // A titled group with a border.
    FormLayoutGroup *addGroup(const QString &name, const QString &caption,
                              Kind kind = Kind::Vertical);
    // A borderless, untitled group the layout made to arrange its children.
    FormLayoutGroup *addAutoGroup(Kind kind = Kind::Horizontal);
    // A group without border (its caption, if any, is not shown).
    FormLayoutGroup *addPlainGroup(const QString &name, Kind kind = Kind::Vertical);
    // Stretch below the last row (vertical groups).
    void addStretch();

    QList<FormLayoutElement *> children() const { return FChildren; }
    Kind kind() const { return FKind; }
    bool showBorder() const { return FShowBorder; }
    bool isAutoCreated() const { return FAutoCreated; }
    QWidget *widget() const { return FWidget; }
    QTabWidget *tabWidget() const;

protected:
    void applyVisible() override;

private:
    friend class FormLayoutControl;
    friend class FormLayoutItem;
    FormLayoutGroup(const QString &name, const QString &caption, Kind kind, bool showBorder,
                    bool autoCreated, FormLayoutGroup *parent, QWidget *parentWidget);
    FormLayoutGroup *makeGroup(const QString &name, const QString &caption, Kind kind,
                               bool showBorder, bool autoCreated);
    void placeWidget(QWidget *label, QWidget *control);

    Kind FKind;
    bool FShowBorder;
    bool FAutoCreated;
    QWidget *FWidget = nullptr;
    QGridLayout *FGrid = nullptr;
    QBoxLayout *FBox = nullptr;
    QList<FormLayoutElement *> FChildren;
};

class FormLayoutControl : public QWidget
{
    Q_OBJECT

public:
    explicit FormLayoutControl(QWidget *parent = nullptr);

    FormLayoutGroup *root() const { return FRoot; }
    // Holds back repainting while many elements change.
    void beginUpdate();
    void endUpdate();

    // The element with that name anywhere in the layout.
    FormLayoutElement *findElement(const QString &name) const;

    // Whether a control edits data: an editor, a check box, a grid or a vertical grid,
    // not a label, a button or a picture. A widget can say so itself with the
    // property "zrvEditor".
    static bool isEditorControl(const QWidget *control);

private:
    FormLayoutGroup *FRoot = nullptr;
    int FUpdateCount = 0;
};
