/*
 * Builds a fixed-size modal-style box on a white palette, with a panel at the top and bottom
 * painted in the ribbon style's colours. The constructor runs FormCreate first, which makes the
 * widgets and fills in the branding texts, then InitLanguage, which needs those widgets and adds
 * the translated ones. The two steps share the notices field: FormCreate stores the
 * acknowledgement list there, and InitLanguage reads it back and puts the legal texts in front.
 * The link labels keep their addresses in their tooltips, where the click handler looks them up.
 */
#include "mainwindow/frmAbout.h"

#include "core/uFileUtils.h"
#include "core/uKWStrings.h"
#include "core/uOEM.h"
#include "core/ui/uCommandGuard.h"
#include "database/ui/dmStyles.h"
#include "platform/ui/forms/FlushLayout.h"
#include "platform/ui/ribbon/ActionIcons.h"

#include <QApplication>
#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The acknowledgement list: one entry per library or source the program uses.
const char *const kAcknowledgements =
    "SQLite\nPublic domain\nhttps://www.sqlite.org\n\n"
    "Qt\nThe Qt Company Ltd. and other contributors\nhttps://www.qt.io\n\n"
    "FFmpeg\nThe FFmpeg developers\nhttps://ffmpeg.org\n\n"
    "Discogs\nDiscogs API\nhttps://www.discogs.com\n\n"
    "MusicBrainz\nMetaBrainz Foundation\nhttps://musicbrainz.org\n\n"
    "ZXing-C++\nThe ZXing authors\nhttps://github.com/zxing-cpp/zxing-cpp\n";

// A link label: a click opens its hint.
class TLinkLabel : public QLabel
{
public:
    // The handler is called without a check, so it must not be empty: an empty std::function
    // throws when called. It receives the clicked label, which lets several labels share one
    // handler.
    TLinkLabel(std::function<void(QLabel *)> onClick, QWidget *parent)
        : QLabel(parent), FOnClick(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
        QFont f = font();
        f.setBold(true);
        f.setUnderline(true);
        setFont(f);
        setStyleSheet(QStringLiteral("color: #0645ad;"));
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Position and rect are both in the label's own coordinates. Releasing the button outside
        // the label does nothing, so a press can still be cancelled by dragging away.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            FOnClick(this);
        QLabel::mouseReleaseEvent(event);
    }

private:
    std::function<void(QLabel *)> FOnClick;
};

void paintPanel(QWidget *panel)
{
    // Set before the styles check, so that without DM_Styles the panel still fills its background,
    // in the palette inherited from the dialog.
    panel->setAutoFillBackground(true);
    if (!DM_Styles)
        return;
    const TcxStyle &style = DM_Styles->StyleRibbonBackground;
    QPalette palette = panel->palette();
    // A colour the style leaves unset is invalid and keeps the inherited value; background and
    // text are decided separately.
    if (style.Color.isValid())
        palette.setColor(QPalette::Window, style.Color);
    if (style.TextColor.isValid())
        palette.setColor(QPalette::WindowText, style.TextColor);
    panel->setPalette(palette);
}

} // namespace

QString TAboutForm::VersionText()
{
    return QStringLiteral("v ") + GetFileVersionStr(QApplication::applicationFilePath()) +
           QStringLiteral(" x64");
}

TAboutForm::TAboutForm(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("AboutForm"));
    FormCreate();
    InitLanguage();
}

void TAboutForm::FormCreate()
{
    setFixedSize(416, 440);
    setAutoFillBackground(true);
    // Window and WindowText colour the dialog and its labels, Base and Text the notices field.
    // Child widgets inherit these, so the box stays black on white whatever the application
    // palette is.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    white.setColor(QPalette::Base, Qt::white);
    white.setColor(QPalette::Text, Qt::black);
    setPalette(white);

    auto *root = flushColumn(this);
    root->setSpacing(0);

    // The panels' fixed heights, 89 and 42, leave at most 309 of the 440 pixels for the body
    // between them.
    pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setFixedHeight(89);
    auto *top = new QHBoxLayout(pnlTop);
    lCompany = new QLabel(pnlTop);
    QFont companyFont = lCompany->font();
    companyFont.setPixelSize(21);
    lCompany->setFont(companyFont);
    top->addWidget(lCompany);
    root->addWidget(pnlTop);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(12, 10, 12, 8);
    auto *product = new QHBoxLayout;
    imgLogo = new QLabel(this);
    imgLogo->setPixmap(ActionIcons::applicationIcon().pixmap(48, 48));
    product->addWidget(imgLogo);
    lProductName = new QLabel(this);
    QFont productFont = lProductName->font();
    productFont.setPixelSize(24);
    productFont.setBold(true);
    lProductName->setFont(productFont);
    product->addWidget(lProductName, 1);
    body->addLayout(product);
    lVersion = new QLabel(this);
    lVersion->setAlignment(Qt::AlignRight);
    body->addWidget(lVersion);
    lThanksTo = new QLabel(this);
    QFont bold = lThanksTo->font();
    bold.setBold(true);
    lThanksTo->setFont(bold);
    body->addWidget(lThanksTo);
    memThanksTo = new QPlainTextEdit(this);
    memThanksTo->setReadOnly(true);
    memThanksTo->setFrameShape(QFrame::NoFrame);
    memThanksTo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Must be in place before InitLanguage runs, which takes this text as the tail of the full
    // notices.
    memThanksTo->setPlainText(QString::fromUtf8(kAcknowledgements));
    // The stretch gives the notices the height the other body rows leave over.
    body->addWidget(memThanksTo, 1);
    auto onClick = [this](QLabel *label) { lVisitHomepageClick(label); };
    lVisitHomepage = new TLinkLabel(onClick, this);
    lTechSupport = new TLinkLabel(onClick, this);
    body->addWidget(lVisitHomepage);
    body->addWidget(lTechSupport);
    root->addLayout(body, 1);

    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    pnlBottom->setFixedHeight(42);
    auto *bottom = new QHBoxLayout(pnlBottom);
    bottom->addStretch(1);
    btnOK = new QPushButton(pnlBottom);
    // Enter presses this button and so closes the box.
    btnOK->setDefault(true);
    ConnectGuarded(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(btnOK);
    root->addWidget(pnlBottom);

    // Both panels take the ribbon background of the theme shown when the box opens.
    paintPanel(pnlTop);
    paintPanel(pnlBottom);

    lCompany->setText(OEMInfo.CompanyName);
    lProductName->setText(OEMInfo.ProductName);
    lVersion->setText(VersionText());
    // More than a hint: the click handler opens whatever the tooltip holds, so changing it changes
    // the link.
    lVisitHomepage->setToolTip(OEMInfo.HomepageLink);
    lTechSupport->setToolTip(OEMInfo.SupportLink);
}

void TAboutForm::InitLanguage()
{
    const QString version = GetFileVersionStr(QApplication::applicationFilePath());
    // Puts no space between "v" and the number, unlike VersionText, so the two strings are built
    // separately.
    setWindowTitle(GetLangString(QStringLiteral("cSAbout")) + QStringLiteral(" - ") +
                   OEMInfo.ProductName + QStringLiteral(" v") + version + QStringLiteral(" x64"));
    lThanksTo->setText(GetLangString(QStringLiteral("cSNotices")));
    lVisitHomepage->setText(GetLangString(QStringLiteral("cSVisitHomepage")));
    lTechSupport->setText(GetLangString(QStringLiteral("cSTechSupport")));
    btnOK->setText(GetLangString(QStringLiteral("cSbtnOK")));
    const QString crlf2 = QStringLiteral("\n\n");
    // The language text is a format with the year (%d) and the rights holder (%s).
    QString rights = GetLangString(QStringLiteral("cSCopyright"));
    // Replaces the first placeholder, and leaves a text without one unchanged. With "(c) %d %s",
    // 2030 and "X Ltd", %d is found at 4, giving "(c) 2030 %s"; %s is then at 9, giving "(c) 2030
    // X Ltd".
    if (const qsizetype at = rights.indexOf(QLatin1String("%d")); at >= 0)
        rights.replace(at, 2, QString::number(QDate::currentDate().year()));
    if (const qsizetype at = rights.indexOf(QLatin1String("%s")); at >= 0)
        rights.replace(at, 2, OEMInfo.CompanyName);
    memThanksTo->setPlainText(rights + crlf2 + GetLangString(QStringLiteral("cSCopyrightWarning")) +
                              crlf2 + GetLangString(QStringLiteral("cSThanksTo")) + crlf2 +
                              memThanksTo->toPlainText());
}

void TAboutForm::lVisitHomepageClick(QLabel *label)
{
    // An empty link opens nothing.
    if (!label->toolTip().isEmpty())
        ShellOpen(label->toolTip());
}
