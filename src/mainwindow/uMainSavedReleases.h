#pragma once
// Writing the releases the add-music window kept into the catalogue.

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TAlbumRelease;
class TDataModuleMain;

// Writes each release in order and frees it, calling `step` with its index after each.
// A release that cannot be written is rolled back alone and the run goes on with the
// next; the reasons of those that failed are returned, in order.
QStringList WriteSavedReleases(TDataModuleMain &dm,
                               std::vector<std::unique_ptr<TAlbumRelease>> &releases,
                               const std::function<void(int index)> &step = {});
