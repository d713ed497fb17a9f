#pragma once
// The program's real start in a test: an application folder with a branding sealed as an
// installation seals it, a start-up configured as the program's (without the message loop
// and the splash), and the warnings the window writes while it lives (what it tells the
// user when it has no display).

#include "app/uStartup.h"
#include "core/uKWStrings.h"
#include "core/uRegistry.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace startfix {

inline const QByteArray kTestKey =
    QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

// A start-up as the program's, with the warnings collected while it lives.
struct Run {
    static QStringList &warnings()
    {
        static QStringList list;
        return list;
    }
    static void collect(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        if (type == QtWarningMsg)
            warnings() << text;
    }
    QtMessageHandler previous;
    TZRVStartup startup;
    explicit Run(const TStartupConfig &c) : previous(qInstallMessageHandler(collect)), startup(c)
    {
        warnings().clear();
    }
    ~Run() { qInstallMessageHandler(previous); }
};

// The folders and the sealed branding of one test program.
class Installation
{
public:
    Installation(const QString &company, const QString &product)
        : m_company(company), m_product(product)
    {
    }

    QString appFolder() const { return m_dir.path() + QStringLiteral("/app/"); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    TStartupConfig config() const
    {
        TStartupConfig c;
        c.AppFolder = appFolder();
        c.BrandingKey = kTestKey;
        c.RunMessageLoop = false;
        c.ShowSplash = false;
        return c;
    }

    // Makes the folders and seals the branding; call from initTestCase.
    void prepare() const
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(appFolder()));
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("Lang"))));
        XMLLanguage().SetCustomLangFolder(m_dir.filePath(QStringLiteral("Lang")));
        QVERIFY(
            testsupport::writeFile(m_dir.filePath(QStringLiteral("seal.key")), kTestKey.toHex()));
        QVERIFY(testsupport::writeFile(
            m_dir.filePath(QStringLiteral("branding.xml")),
            QStringLiteral("<Branding Company=\"%1\" Product=\"%2\" DISCOGS_API_KEY=\"\"/>")
                .arg(m_company, m_product)
                .toUtf8()));
        const auto sealed = testsupport::runTool(
            testsupport::builtProgram(QStringLiteral("zrv-seal")),
            {QStringLiteral("--key-file"), m_dir.filePath(QStringLiteral("seal.key")),
             m_dir.filePath(QStringLiteral("branding.xml")),
             appFolder() + QStringLiteral("reg.enc")});
        QVERIFY2(sealed.ok(), sealed.err.constData());
    }

private:
    QTemporaryDir m_dir;
    QString m_company;
    QString m_product;
};

} // namespace startfix
