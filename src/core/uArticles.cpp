/*
 * Splits an article off a name by position and rebuilds the name from the parts. findArticle makes
 * the matching decision and copies nothing; SplitArticle, FormatWithArticle and StripArticle rest
 * on it and differ in what they copy out. A name without a match passes through formatting and
 * stripping unchanged. ParseArticleList turns comma-separated text into a list whose order decides
 * which of several matching articles wins.
 */
#include "core/uArticles.h"

#include "core/uStringUtils.h"

namespace {

bool endsWithApostrophe(const QString &article)
{
    return article.endsWith(QLatin1Char('\''));
}

} // namespace

QStringList ParseArticleList(const QString &text)
{
    QStringList pieces;
    QString piece;
    qsizetype i = 0;
    const qsizetype n = text.size();
    for (;;) {
        piece.clear();
        if (i < n && text.at(i) == u'"') {
            // A quoted piece; a doubled quote stands for one quote character.
            ++i;
            // Commas are plain text in here. An unclosed quote runs to the end of the text.
            while (i < n) {
                if (text.at(i) == u'"') {
                    if (i + 1 < n && text.at(i + 1) == u'"') {
                        piece.append(u'"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                piece.append(text.at(i++));
            }
        }
        // Text between a closing quote and the comma still joins the piece: "a,b"c gives a,bc.
        while (i < n && text.at(i) != u',')
            piece.append(text.at(i++));
        const QString trimmed = TrimLow(piece);
        if (!trimmed.isEmpty())
            pieces.append(trimmed);
        if (i >= n)
            break;
        ++i; // the comma
    }
    return pieces;
}

namespace {

// Where the article and the rest of a name are, without copying either.
struct TArticleSpan {
    bool Found = false;
    qsizetype ArticleAt = 0, ArticleLength = 0, RestAt = 0, RestLength = 0;
};

// Leading forms are tried for the whole list before any trailing one. A match must leave a
// non-empty rest, so a name that is just "The" stays whole.
TArticleSpan findArticle(QStringView name, const QStringList &articles)
{
    const qsizetype length = name.size();
    if (length == 0)
        return {};
    for (const QString &article : articles) {
        const qsizetype n = article.size();
        if (n == 0)
            continue;
        if (endsWithApostrophe(article)) {
            if (n < length && name.startsWith(article, Qt::CaseInsensitive))
                return {true, 0, n, n, length - n};
        } else if (n + 1 < length && name.at(n) == u' ' &&
                   name.startsWith(article, Qt::CaseInsensitive)) {
            // "The Beatles" with "The": n is 3, the space is at 3, and the rest starts at 4 and is
            // 11 - 3 - 1 = 7 long.
            return {true, 0, n, n + 1, length - n - 1};
        }
    }
    for (const QString &article : articles) {
        const qsizetype n = article.size();
        // Also keeps the two indexes below from going negative.
        if (n == 0 || n + 2 >= length)
            continue;
        // "Beatles, The" is 12 long, so the comma must be at 7 and the space at 8; the article
        // starts at 9.
        if (name.at(length - n - 2) == u',' && name.at(length - n - 1) == u' ' &&
            name.endsWith(article, Qt::CaseInsensitive))
            return {true, length - n, n, 0, length - n - 2};
    }
    return {};
}

} // namespace

TArticleSplit SplitArticle(const QString &name, const QStringList &articles)
{
    const TArticleSpan span = findArticle(name, articles);
    if (!span.Found)
        return {};
    return {true, name.mid(span.ArticleAt, span.ArticleLength),
            name.mid(span.RestAt, span.RestLength)};
}

bool SplitArticle(const QString &name, const QStringList &articles, QString &article, QString &rest)
{
    const TArticleSplit split = SplitArticle(name, articles);
    article = split.Article;
    rest = split.Rest;
    return split.Found;
}

QString FormatWithArticle(const QString &name, const QStringList &articles, int displayMode)
{
    if (displayMode < admArticleFirst || displayMode > admWithout || name.isEmpty())
        return name;
    const TArticleSplit split = SplitArticle(name, articles);
    if (!split.Found)
        return name;
    switch (displayMode) {
    case admArticleFirst:
        // An article ending in an apostrophe joins directly ("L'Arpeggiata"); others get back the
        // space the split dropped.
        return endsWithApostrophe(split.Article) ? split.Article + split.Rest
                                                 : split.Article + u' ' + split.Rest;
    case admArticleLast:
        return split.Rest + QStringLiteral(", ") + split.Article;
    default:
        return split.Rest;
    }
}

QString StripArticle(const QString &name, const QStringList &articles)
{
    // Called for every name when views sort: only the rest is copied.
    const TArticleSpan span = findArticle(name, articles);
    return span.Found ? name.mid(span.RestAt, span.RestLength) : name;
}
