#pragma once
// Small pieces the tag units share: the owned lists of frames and items, the frame
// record of the comment-style formats, and the decoding of text values (UTF-8, CR LF
// separated name=value pairs).

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <memory>
#include <vector>

namespace tagio {

// The position of `item` in a list of owning pointers, or -1.
template <typename List, typename T> int indexOfOwned(const List &list, const T *item)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == item)
            return int(i);
    return -1;
}

// Appends a new item made for `owner`; the room grows `step` items at a time.
template <typename Item, typename Owner>
Item *appendOwned(std::vector<std::unique_ptr<Item>> &list, Owner *owner, size_t step = 256)
{
    if (list.size() == list.capacity())
        list.reserve(list.capacity() + step);
    list.push_back(std::make_unique<Item>(owner));
    return list.back().get();
}

// Frees and removes the item at `index`; false when there is none.
template <typename List> bool eraseOwned(List &list, int index)
{
    if (index < 0 || size_t(index) >= list.size())
        return false;
    list.erase(list.begin() + index);
    return true;
}

// The frames of a tag in file order, owned by the tag. `Tag` derives from this list and
// is the parent its frames are made for.
template <typename Tag, typename Frame> class FrameList
{
public:
    FrameList(const FrameList &) = delete;
    FrameList &operator=(const FrameList &) = delete;

    int Count() const { return int(Frames.size()); }
    Frame *AddFrame(const QString &name)
    {
        Frame *frame = appendOwned(Frames, static_cast<Tag *>(this));
        frame->Name = name;
        return frame;
    }
    bool DeleteFrame(int index) { return eraseOwned(Frames, index); }
    void DeleteAllFrames()
    {
        Frames.clear();
        Frames.reserve(256);
    }

    std::vector<std::unique_ptr<Frame>> Frames;

protected:
    FrameList() { Frames.reserve(256); }
    ~FrameList() = default;
};

// Opens a file by name for a tag's LoadFromOpenFile; `cannotOpen` when the file is missing
// or cannot be opened for reading.
template <typename Tag, typename... Options>
int loadNamedFile(Tag &tag, const QString &fileName, int cannotOpen, Options... options)
{
    QFile file(fileName);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return cannotOpen;
    return tag.LoadFromOpenFile(file, fileName, options...);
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

// One frame as the name=value formats (Vorbis comments, APE items, RIFF INFO items,
// ASF attributes) hold it: a name, the kind of value, and the value bytes as stored.
template <typename Tag, typename FormatType, FormatType Unknown> class TagFrame
{
public:
    explicit TagFrame(Tag *parent) : Parent(parent) {}

    // The position in the parent's frames, -1 without a parent.
    int Index() const { return Parent ? indexOfOwned(Parent->Frames, this) : -1; }

    QString Name;
    FormatType Format = Unknown;
    QByteArray Stream;
    Tag *Parent = nullptr;
    mutable bool AlreadyParsed = false;

protected:
    // A UTF-8 text value of CR LF separated name and value lines as "name=value"
    // entries; false when the frame is not of the kind `text` or the list is empty.
    bool utf8NameValueList(FormatType text, QStringList &list) const
    {
        list.clear();
        if (Format != text)
            return false;
        appendNameValuePairs(crlfLines(Stream), utf8OrEmpty, list);
        AlreadyParsed = true;
        return !list.isEmpty();
    }
};

} // namespace tagio
