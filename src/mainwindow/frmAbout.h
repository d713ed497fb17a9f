#pragma once
// The About box: product and company of the branding record, the program's version, the
// notices and two links, over panels in the main window's ribbon colours.

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

class TAboutForm : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutForm(QWidget *owner = nullptr);

    QWidget *pnlTop = nullptr;
    QWidget *pnlBottom = nullptr;
    QLabel *lCompany = nullptr;
    QLabel *imgLogo = nullptr;
    QLabel *lProductName = nullptr;
    QLabel *lVersion = nullptr;
    QLabel *lThanksTo = nullptr;
    QPlainTextEdit *memThanksTo = nullptr;
    QLabel *lVisitHomepage = nullptr;
    QLabel *lTechSupport = nullptr;
    QPushButton *btnOK = nullptr;

    // "v " + version + " x64".
    static QString VersionText();

private:
    void FormCreate();
    void InitLanguage();
    void lVisitHomepageClick(QLabel *label);
};
