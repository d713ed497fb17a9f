/*
 * Keeps an ordered list of owned entries with at most one current position, and reports through a
 * single callback once the list is in its new state. Operations that shift entries adjust the
 * current index so that it stays on the same entry, and report just the insert, removal, move or
 * reset; the current-changed event comes from SetCurrentIndex alone. A listener that tracks the
 * current entry must therefore reread the index on the other events too.
 */
#include "player/uPlaylist.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// The file-name part after the last "\" or "/", since catalogue paths may come
// from Windows.
QString fileNamePart(const QString &path)
{
    // Without a separator both searches give -1, so the whole path is the name; a path ending in
    // one gives an empty name.
    const qsizetype at = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(at + 1);
}

} // namespace

QString TPlaylistItem::ComposedFilename() const
{
    return Filepath + u'|' + FileType;
}

QString TPlaylistItem::DisplayText() const
{
    QString name;
    if (!Artist.isEmpty() && !TrackTitle.isEmpty())
        name = Artist + QLatin1String(" - ") + TrackTitle;
    else if (!TrackTitle.isEmpty())
        name = TrackTitle;
    else if (!fileNamePart(Filepath).isEmpty())
        name = fileNamePart(Filepath);
    else
        name = QStringLiteral("<unknown>");
    // Rounding comes before the split into minutes and seconds, so 59.6 shows as 01:00 and not
    // 00:60.
    double rounded = std::nearbyint(TrackLengthSec);
    // The negated comparison also turns NaN into 0; the upper cap keeps the conversion to qint64
    // in range.
    if (!(rounded > 0) || rounded > 9e15)
        rounded = rounded > 9e15 ? 9e15 : 0;
    const auto seconds = qint64(rounded);
    return name + QString::asprintf(" (%2.2lld:%2.2lld)", static_cast<long long>(seconds / 60),
                                    static_cast<long long>(seconds % 60));
}

void TPlaylistModel::Changed(TPlaylistChangeKind kind, int index1, int index2)
{
    if (OnChange)
        OnChange(this, kind, index1, index2);
}

int TPlaylistModel::Add(std::unique_ptr<TPlaylistItem> AItem)
{
    FItems.push_back(std::move(AItem));
    const int index = Count() - 1;
    Changed(TPlaylistChangeKind::pckInsert, index, -1);
    return index;
}

int TPlaylistModel::AddMany(std::vector<std::unique_ptr<TPlaylistItem>> AItems)
{
    const int first = Count();
    for (auto &item : AItems)
        if (item)
            FItems.push_back(std::move(item));
    const int added = Count() - first;
    if (added > 0)
        Changed(TPlaylistChangeKind::pckInsert, first, Count() - 1);
    return added;
}

int TPlaylistModel::Insert(int AIndex, std::unique_ptr<TPlaylistItem> AItem)
{
    const int index = std::clamp(AIndex, 0, Count());
    FItems.insert(FItems.begin() + index, std::move(AItem));
    // With entry 2 current, an insert at 2 pushes it to 3. No current entry (-1) is below every
    // valid index and stays -1.
    if (FCurrentIndex >= index)
        ++FCurrentIndex;
    Changed(TPlaylistChangeKind::pckInsert, index, -1);
    return index;
}

void TPlaylistModel::Remove(int AIndex)
{
    if (AIndex < 0 || AIndex >= Count())
        return;
    FItems.erase(FItems.begin() + AIndex);
    if (AIndex == FCurrentIndex)
        FCurrentIndex = -1;
    else if (AIndex < FCurrentIndex)
        --FCurrentIndex;
    Changed(TPlaylistChangeKind::pckRemove, AIndex, -1);
}

void TPlaylistModel::Move(int AFromIndex, int AToIndex)
{
    if (AFromIndex < 0 || AFromIndex >= Count() || AToIndex < 0 || AToIndex >= Count() ||
        AFromIndex == AToIndex)
        return;
    auto item = std::move(FItems[AFromIndex]);
    // The erase comes first, so AToIndex is the final position: Move(0, 2) turns A B C D into B C
    // A D, and a current B goes from 1 to 0.
    FItems.erase(FItems.begin() + AFromIndex);
    FItems.insert(FItems.begin() + AToIndex, std::move(item));
    if (FCurrentIndex == AFromIndex)
        FCurrentIndex = AToIndex;
    else if (AFromIndex < FCurrentIndex && FCurrentIndex <= AToIndex)
        --FCurrentIndex;
    else if (AToIndex <= FCurrentIndex && FCurrentIndex < AFromIndex)
        ++FCurrentIndex;
    Changed(TPlaylistChangeKind::pckMove, AFromIndex, AToIndex);
}

void TPlaylistModel::MoveMany(const QList<int> &AFromIndices, int AToIndex)
{
    if (AFromIndices.isEmpty())
        return;
    QList<int> sorted = AFromIndices;
    std::sort(sorted.begin(), sorted.end());
    // The entry's address survives the reordering while its index may not, so the current entry is
    // remembered by pointer and looked up again at the end.
    const TPlaylistItem *current = CurrentItem();

    std::vector<std::unique_ptr<TPlaylistItem>> collected;
    for (const int index : sorted)
        if (index >= 0 && index < Count() && FItems[size_t(index)])
            collected.push_back(std::move(FItems[index]));
    FItems.erase(std::remove(FItems.begin(), FItems.end(), nullptr), FItems.end());

    // AToIndex names a gap in the old list, so the entries taken from before it are subtracted.
    // Moving 0, 1 and 3 to 4 in A B C D E gives target 1 in the remaining C E, hence C A B D E.
    const auto below = std::count_if(AFromIndices.begin(), AFromIndices.end(),
                                     [AToIndex](int i) { return i < AToIndex; });
    const int target = std::clamp(int(AToIndex - below), 0, Count());
    FItems.insert(FItems.begin() + target, std::make_move_iterator(collected.begin()),
                  std::make_move_iterator(collected.end()));
    if (current)
        FCurrentIndex = IndexOf(current);
    Changed(TPlaylistChangeKind::pckReset, -1, -1);
}

void TPlaylistModel::Clear()
{
    if (FItems.empty() && FCurrentIndex == -1)
        return;
    FItems.clear();
    FCurrentIndex = -1;
    Changed(TPlaylistChangeKind::pckReset, -1, -1);
}

int TPlaylistModel::IndexOf(const TPlaylistItem *AItem) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[size_t(i)].get() == AItem)
            return i;
    return -1;
}

TPlaylistItem *TPlaylistModel::CurrentItem() const
{
    // Needs no upper check as long as each change to the list keeps the index at -1 or within it.
    return FCurrentIndex >= 0 ? FItems[size_t(FCurrentIndex)].get() : nullptr;
}

TPlaylistItem *TPlaylistModel::GetItem(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        throw std::out_of_range("playlist index out of range");
    return FItems[size_t(AIndex)].get();
}

void TPlaylistModel::SetCurrentIndex(int Value)
{
    if (Value < -1 || Value >= Count())
        Value = -1;
    if (Value == FCurrentIndex)
        return;
    FCurrentIndex = Value;
    Changed(TPlaylistChangeKind::pckCurrentChanged, Value, -1);
}

bool TPlaylistModel::CanGoNext() const
{
    return FCurrentIndex >= 0 && FCurrentIndex < Count() - 1;
}

bool TPlaylistModel::CanGoPrev() const
{
    return FCurrentIndex > 0;
}

int TPlaylistModel::NextIndex() const
{
    return CanGoNext() ? FCurrentIndex + 1 : -1;
}

int TPlaylistModel::PrevIndex() const
{
    return CanGoPrev() ? FCurrentIndex - 1 : -1;
}
