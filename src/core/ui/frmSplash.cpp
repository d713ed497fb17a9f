#include "core/ui/frmSplash.h"

#include "core/uDefaults.h"
#include "core/uFileUtils.h"
#include "core/uKWStrings.h"
#include "core/uOEM.h"
#include "core/uProcessPendingMessages.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

QPointer<TSplashForm> SplashForm;

namespace {

constexpr int kWidth = 418;
constexpr int kHeight = 216;

// The splash picture is drawn, so the program needs no image file for it.
QPixmap splashPicture()
{
    QPixmap picture(kWidth, kHeight);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 0, kHeight);
    gradient.setColorAt(0, QColor(250, 250, 252));
    gradient.setColorAt(1, QColor(206, 218, 236));
    painter.fillRect(picture.rect(), gradient);
    painter.setPen(QPen(QColor(0, 0, 128), 2));
    painter.drawRect(picture.rect().adjusted(1, 1, -1, -1));
    painter.setBrush(QColor(0, 0, 128, 40));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(70, 90), 56, 56);
    painter.setBrush(QColor(250, 250, 252));
    painter.drawEllipse(QPoint(70, 90), 10, 10);
    return picture;
}

// The splash's faces where the system has them; elsewhere the default face. Asking for a
// face the system lacks makes the font configuration search for a substitute, which
// costs the first window of the start more than the whole splash.
QFont splashFont(const QString &family, int pixelSize)
{
    QFont font;
    if (QFontDatabase::hasFamily(family))
        font.setFamily(family);
    font.setPixelSize(pixelSize);
    return font;
}

QLabel *label(QWidget *parent, const char *name, Qt::Alignment alignment)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setAlignment(alignment | Qt::AlignVCenter);
    return l;
}

} // namespace

TSplashForm::TSplashForm(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("SplashForm"));
    setFixedSize(kWidth, kHeight);
    // The picture is light in every theme, so the texts on it stay dark whatever the
    // application's palette says.
    QPalette light = palette();
    light.setColor(QPalette::Window, QColor(250, 250, 252));
    light.setColor(QPalette::WindowText, QColor(32, 32, 48));
    light.setColor(QPalette::Text, QColor(32, 32, 48));
    setPalette(light);

    SplashImage = label(this, "SplashImage", Qt::AlignLeft);
    SplashImage->setPixmap(splashPicture());
    SplashImage->setGeometry(0, 0, kWidth, kHeight);

    lProd = label(this, "lProd", Qt::AlignRight);
    lProd->setFont(splashFont(QStringLiteral("Tahoma"), 25));
    // A palette rather than a style sheet: a style sheet puts a style of its own on the
    // label, which the first window of the start cannot afford.
    QPalette prodPalette = lProd->palette();
    prodPalette.setColor(QPalette::WindowText, QColor(0, 0, 128));
    lProd->setPalette(prodPalette);
    lProd->setGeometry(140, 50, kWidth - 160, 36);

    lCompany = label(this, "lCompany", Qt::AlignRight);
    lCompany->setFont(splashFont(QStringLiteral("Verdana"), 15));
    lCompany->setGeometry(140, 90, kWidth - 160, 24);

    lVersion = label(this, "lVersion", Qt::AlignRight);
    lVersion->setGeometry(140, 118, kWidth - 160, 20);

    lText = label(this, "lText", Qt::AlignLeft);
    lText->setGeometry(12, kHeight - 30, kWidth - 24, 20);

    FormCreate();
}

void TSplashForm::FormCreate()
{
    setLayoutDirection(IsRightToLeftLanguage() ? Qt::RightToLeft : Qt::LeftToRight);
    lProd->setText(OEMInfo.ProductName);
    lCompany->setText(OEMInfo.CompanyName);
    const QString version = GetFileVersionStr(QCoreApplication::applicationFilePath());
    lVersion->setText(QStringLiteral("v ") + version +
                      (sizeof(void *) == 8 ? QStringLiteral(" x64") : QStringLiteral(" x86")));

    // Centred on the monitor that holds the centre of the main window's stored place.
    const QPoint centre(MainFormLeft + MainFormWidth / 2, MainFormTop + MainFormHeight / 2);
    QScreen *screen = QGuiApplication::screenAt(centre);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect monitor = screen->geometry();
        move(monitor.left() + (monitor.width() - width()) / 2,
             monitor.top() + (monitor.height() - height()) / 2);
    }
}

void SetSplashStatus(const QString &text)
{
    if (!SplashForm || !SplashForm->isVisible())
        return;
    DispatchPendingMessages();
    SplashForm->lText->setText(text);
    DispatchPendingMessages();
}
