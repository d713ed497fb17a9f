#pragma once
// The find panel above a grid view: the records shown are those in which every
// word typed occurs in a shown value. Applies shortly after typing stops.

#include <QWidget>

class GridController;
class QLineEdit;
class QTimer;

class GridFindPanel : public QWidget
{
    Q_OBJECT
public:
    GridFindPanel(GridController *controller, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text); // applies at once
    void clearText();
    void focusEditor();
    QLineEdit *editor() const { return m_edit; }

signals:
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyNow();

    GridController *m_controller;
    QLineEdit *m_edit;
    QTimer *m_delay;
};
