// Leading articles in the main window's views: names and titles shown in the article form
// the options ask for, the combined release text built from its two parts, and sorting
// that ignores the article.

#include "core/uArticles.h"
#include "core/uDefaults.h"
#include "mainwindow/frmMain.h"
#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridView.h"

#include <QScopeGuard>

#include <initializer_list>
#include <optional>

namespace {

bool isField(const QString &name, std::initializer_list<const char *> fields)
{
    for (const char *field : fields)
        if (name.compare(QLatin1String(field), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The items whose names and titles take the article form, per view.
bool isArticleItem(int view, const QString &field)
{
    if (view == TZRVMainForm::vTracks)
        return isField(field, {"TrackTitle", "Artist", "ReleaseName", "ReleaseArtist"});
    return isField(field, {"Artist", "ReleaseName"});
}

bool isReleaseItem(int view, const QString &field)
{
    return view != TZRVMainForm::vTracks && isField(field, {"Release"});
}

// A key that sorts texts code unit by code unit, with only the letters a to z folded to
// A to Z. The grid collates text keys by the user's locale, which ranks punctuation,
// accents and letters beyond z its own way; so each code unit is written as digits, whose
// collation order is their numeric order in every locale. The codes never are a prefix of
// one another and rank as the units do: "0" and two digits for units below 32, two digits
// from "10" to "89" for 32 to 111 (space, digits, punctuation, capitals), "9" and five
// digits for every unit above.
QString ordinalKey(const QString &text)
{
    QString key;
    key.reserve(text.size() * 2 + 1);
    auto digit = [&key](int d) { key.append(QChar(char16_t(u'0' + d))); };
    for (const QChar ch : text) {
        int unit = ch.unicode();
        if (unit >= 'a' && unit <= 'z')
            unit -= 'a' - 'A';
        if (unit < 32) {
            digit(0);
            digit(unit / 10);
            digit(unit % 10);
        } else if (unit < 112) {
            const int code = unit - 32 + 10;
            digit(code / 10);
            digit(code % 10);
        } else {
            int code = unit - 112;
            digit(9);
            for (int div = 10000; div > 0; div /= 10) {
                digit(code / div);
                code %= div;
            }
        }
    }
    return key;
}

// Both values as text without their article, compared as ordinalKey ranks them.
QVariant withoutArticleKey(const QVariant &value, const QStringList &articles)
{
    return ordinalKey(StripArticle(GridController::valueToText(value), articles));
}

QVariant textKey(const QVariant &value)
{
    return ordinalKey(GridController::valueToText(value));
}

// The release table sorts names and titles without their article whatever the per-field
// switches say, and the combined release text without regard to case.
GridController::SortKeyHook releaseTableSortKey(const QStringList &articles)
{
    return [articles](const GridItem &item, const QVariant &value) -> std::optional<QVariant> {
        if (isField(item.fieldName, {"Artist", "ReleaseName", "TrackTitle"}))
            return withoutArticleKey(value, articles);
        if (isField(item.fieldName, {"Release"}))
            return textKey(value);
        return std::nullopt;
    };
}

GridController::SortKeyHook trackTableSortKey(const QStringList &articles, bool artists,
                                              bool titles)
{
    return [articles, artists, titles](const GridItem &item,
                                       const QVariant &value) -> std::optional<QVariant> {
        if ((artists && isField(item.fieldName, {"Artist", "TrackArtist", "ReleaseArtist"})) ||
            (titles && isField(item.fieldName, {"ReleaseName", "TrackTitle"})))
            return withoutArticleKey(value, articles);
        return std::nullopt;
    };
}

GridController::SortKeyHook cardSortKey(const QStringList &articles, bool artists, bool titles)
{
    return [articles, artists, titles](const GridItem &item,
                                       const QVariant &value) -> std::optional<QVariant> {
        if ((artists && isField(item.fieldName, {"Artist"})) ||
            (titles && isField(item.fieldName, {"ReleaseName"})))
            return withoutArticleKey(value, articles);
        return std::nullopt;
    };
}

// "Artist - Release name" of the same record, each part in the article form when its
// switch is on; the record is the row of the view's source.
QString releaseText(const GridController &c, int record, const QStringList &articles, int mode,
                    bool artists, bool titles)
{
    auto part = [&c, record, &articles, mode](const char *field, bool format) {
        const int item = c.itemByFieldName(QLatin1String(field));
        const QString text =
            item >= 0 ? GridController::valueToText(c.value(record, item)) : QString();
        return format ? FormatWithArticle(text, articles, mode) : text;
    };
    return part("Artist", artists) + QStringLiteral(" - ") + part("ReleaseName", titles);
}

} // namespace

void TZRVMainForm::ApplyArticleHooks(bool Disable)
{
    const bool display = !Disable && ArticlesEnabled && ArticlesDisplayMode != admAsStored;
    const bool sort = !Disable && ArticlesEnabled && ArticlesSortWithout;
    const QStringList articles = ArticleList;
    const int mode = ArticlesDisplayMode;
    const bool artists = ArticlesFieldArtist;
    const bool titles = ArticlesFieldReleaseName;

    for (int v = vThumbs; v <= vTracks; ++v) {
        GridController *c = View(v)->controller();
        c->beginUpdate();
        {
            const auto endUpdate = qScopeGuard([&] { c->endUpdate(); });
            for (int i = 0; i < c->itemCount(); ++i) {
                const QString &field = c->item(i).fieldName;
                const bool article = isArticleItem(v, field);
                const bool release = isReleaseItem(v, field);
                if (!article && !release)
                    continue;
                // Taken off first, so the views drop texts they made with the old form.
                c->updateItem(i, [](GridItem &item) { item.displayText = {}; });
                if (!display)
                    continue;
                if (article) {
                    c->updateItem(i, [&articles, mode](GridItem &item) {
                        item.displayText = [articles, mode](int, const QString &text) {
                            return FormatWithArticle(text, articles, mode);
                        };
                    });
                } else {
                    c->updateItem(i, [c, &articles, mode, artists, titles](GridItem &item) {
                        item.displayText = [c, articles, mode, artists,
                                            titles](int record, const QString &text) {
                            if (text.isEmpty())
                                return text;
                            return releaseText(*c, record, articles, mode, artists, titles);
                        };
                    });
                }
            }
            if (!sort)
                c->setSortKeyHook({});
            else if (v == vReleaseTable)
                c->setSortKeyHook(releaseTableSortKey(articles));
            else if (v == vTracks)
                c->setSortKeyHook(trackTableSortKey(articles, artists, titles));
            else
                c->setSortKeyHook(cardSortKey(articles, artists, titles));
        }
    }
}
