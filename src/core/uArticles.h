#pragma once
// Leading articles of names ("The Beatles", "L'Arpeggiata", "Beatles, The"): splitting,
// display in a chosen form, and stripping for sorting.

#include <QString>
#include <QStringList>

// Display modes of FormatWithArticle.
enum TArticleDisplayMode {
    admAsStored = 0,
    admArticleFirst = 1, // "The Beatles"
    admArticleLast = 2,  // "Beatles, The"
    admWithout = 3,      // "Beatles"
};

// Comma-separated pieces (a piece in double quotes may hold commas), trimmed, empty ones
// dropped, in list order.
QStringList ParseArticleList(const QString &text);

struct TArticleSplit {
    bool Found = false;
    QString Article;
    QString Rest;
};
// The leading article ("The Beatles") or, failing that, the trailing one ("Beatles, The");
// case is ignored when comparing and kept in the result.
TArticleSplit SplitArticle(const QString &name, const QStringList &articles);
bool SplitArticle(const QString &name, const QStringList &articles, QString &article,
                  QString &rest);

QString FormatWithArticle(const QString &name, const QStringList &articles, int displayMode);
QString StripArticle(const QString &name, const QStringList &articles);
