#pragma once
// The playlist in memory: ordered items with one current entry; every change is
// announced through one event. Main thread only.

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

struct TPlaylistItem {
    QString Filepath; // the audio file, or the image file of a disc-image track
    QString FileType; // the type part of the track locator; empty for a plain file
    QString Artist;
    QString TrackTitle;
    double TrackLengthSec = 0;
    qint32 SourceTrackID = -1; // catalogue track it came from; -1 from a playlist file

    // Filepath + "|" + FileType: the locator handed to the player.
    QString ComposedFilename() const;
    // The row text: name part and " (mm:ss)".
    QString DisplayText() const;
};

enum class TPlaylistChangeKind { pckReset, pckInsert, pckRemove, pckMove, pckCurrentChanged };

class TPlaylistModel;
using TPlaylistChangeEvent =
    std::function<void(TPlaylistModel *Sender, TPlaylistChangeKind Kind, int AIndex1, int AIndex2)>;

class TPlaylistModel
{
public:
    TPlaylistModel() = default;
    TPlaylistModel(const TPlaylistModel &) = delete;
    TPlaylistModel &operator=(const TPlaylistModel &) = delete;

    // The model owns the item from now on.
    int Add(std::unique_ptr<TPlaylistItem> AItem);
    // Appends every item with one pckInsert (AIndex1 the first new index, AIndex2 the
    // last); returns the number added.
    int AddMany(std::vector<std::unique_ptr<TPlaylistItem>> AItems);
    // Inserts before AIndex (clamped to the list), announced like Add.
    int Insert(int AIndex, std::unique_ptr<TPlaylistItem> AItem);
    void Remove(int AIndex);
    void Move(int AFromIndex, int AToIndex);
    void MoveMany(const QList<int> &AFromIndices, int AToIndex);
    void Clear();
    int IndexOf(const TPlaylistItem *AItem) const;
    TPlaylistItem *CurrentItem() const;
    // Throws std::out_of_range for an index outside the list.
    TPlaylistItem *GetItem(int AIndex) const;
    TPlaylistItem *Items(int AIndex) const { return GetItem(AIndex); }
    int Count() const { return int(FItems.size()); }

    int CurrentIndex() const { return FCurrentIndex; }
    void SetCurrentIndex(int Value);

    bool CanGoNext() const;
    bool CanGoPrev() const;
    int NextIndex() const;
    int PrevIndex() const;

    TPlaylistChangeEvent OnChange;

private:
    void Changed(TPlaylistChangeKind kind, int index1, int index2);

    std::vector<std::unique_ptr<TPlaylistItem>> FItems;
    int FCurrentIndex = -1;
};
