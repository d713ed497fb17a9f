// zrv-discid FIRST LAST LEADOUT OFFSET...
// Prints the disc id and the two TOC texts of a table of contents given as
// numbers: sector offsets that include the 150 sectors of lead-in. An offset
// ending in "d" marks a data track. One JSON line; exit 1 on bad input or a
// TOC that the disc-id code refuses.

#include "online/uDiscId.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

int usage()
{
    std::fputs(
        "usage: zrv-discid FIRST LAST LEADOUT OFFSET... (an offset ending in d is a data track)\n",
        stderr);
    return 2;
}

bool parseNumber(QString text, int &value, bool *data = nullptr)
{
    if (data) {
        *data = text.endsWith(QLatin1Char('d'));
        if (*data)
            text.chop(1);
    }
    bool ok = false;
    value = text.toInt(&ok);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 4)
        return usage();
    platform::CdToc toc;
    int leadOut = 0;
    if (!parseNumber(args[0], toc.firstTrack) || !parseNumber(args[1], toc.lastTrack) ||
        !parseNumber(args[2], leadOut))
        return usage();
    if (toc.firstTrack < 1 || toc.lastTrack > 99 || toc.lastTrack < toc.firstTrack ||
        args.size() - 3 != toc.lastTrack - toc.firstTrack + 1) {
        std::fputs("zrv-discid: the offsets must be one per track from FIRST to LAST (1 to 99)\n",
                   stderr);
        return 2;
    }
    for (int t = toc.firstTrack; t <= toc.lastTrack; ++t) {
        int offset = 0;
        bool data = false;
        if (!parseNumber(args[3 + t - toc.firstTrack], offset, &data))
            return usage();
        auto &entry = toc.entries[size_t(t - 1)];
        entry.trackNo = quint8(t);
        entry.address = offset - 150;
        entry.control = data ? platform::kCdControlDataTrack : 0;
    }
    toc.entries[size_t(toc.lastTrack)].address = leadOut - 150;
    toc.entries[size_t(toc.lastTrack)].trackNo = 0xAA;

    TDiscId disc;
    QJsonObject out;
    if (!disc.ReadToc(toc)) {
        out[QStringLiteral("error")] = disc.ErrorMsg;
        std::fputs(QJsonDocument(out).toJson(QJsonDocument::Compact).append('\n').constData(),
                   stdout);
        return 1;
    }
    out[QStringLiteral("discid")] = disc.GetId();
    out[QStringLiteral("toc")] = DiscIdTocText(disc);
    out[QStringLiteral("toc_microsoft")] = DiscIdTocMicrosoftText(disc);
    out[QStringLiteral("first")] = disc.GetFirstTrackNum();
    out[QStringLiteral("last")] = disc.GetLastTrackNum();
    out[QStringLiteral("leadout")] = disc.GetLeadOut();
    std::fputs(QJsonDocument(out).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
    return 0;
}
