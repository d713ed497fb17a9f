#pragma once
// The splash window shown while the program starts: product, company, version and one
// status line that the start-up steps update.

#include <QPointer>
#include <QWidget>

class QLabel;

class TSplashForm : public QWidget
{
    Q_OBJECT

public:
    explicit TSplashForm(QWidget *parent = nullptr);

    QLabel *SplashImage = nullptr;
    QLabel *lText = nullptr;
    QLabel *lVersion = nullptr;
    QLabel *lProd = nullptr;
    QLabel *lCompany = nullptr;

private:
    void FormCreate();
};

// Made by the start-up without an owner; the main window frees it after its first show.
extern QPointer<TSplashForm> SplashForm;

// Shows the text in the splash's status line while the splash is visible; else nothing.
void SetSplashStatus(const QString &text);
