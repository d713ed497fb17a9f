#pragma once
// Small pieces the tag units share: a frame's place in its owner's list, and the
// decoding of text values (UTF-8, CR LF separated name=value pairs).

#include <QByteArray>
#include <QList>
#include <QStringDecoder>
#include <QStringList>

namespace tagio {

// The position of `item` in a list of owning pointers, or -1.
template <typename List, typename T> int indexOfOwned(const List &list, const T *item)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == item)
            return int(i);
    return -1;
}

// Text that is not valid UTF-8 reads as empty.
inline QString utf8OrEmpty(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    return utf8.hasError() ? QString() : text;
}

// Lines separated by CR LF; a lone CR is dropped.
inline QList<QByteArray> crlfLines(QByteArrayView bytes)
{
    QList<QByteArray> lines;
    QByteArray line;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                lines.append(line);
                line.clear();
                ++i;
            }
            continue;
        }
        line.append(bytes[i]);
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

// Alternate lines as "name=value"; a name without its value line gets an empty value.
template <typename Decode>
void appendNameValuePairs(const QList<QByteArray> &lines, Decode decode, QStringList &list)
{
    for (qsizetype n = 0; n < lines.size(); n += 2) {
        const QString value = n + 1 < lines.size() ? decode(lines[n + 1]) : QString();
        list.append(decode(lines[n]) + u'=' + value);
    }
}

} // namespace tagio
