#pragma once
// Runs one service action synchronously and returns the complete release:
// request, conversion to the standard release XML, the follow-up get-release
// request when a search result is incomplete, and the release's pictures.

#include <QString>

#include <memory>

class TAlbumRelease;
class TInfoGrabberServiceAction;
class TInfoGrabberServices;
class TZRVParams;

// True with a new release when one was found; false (release null) when none
// was or a download failed. Blocks the calling thread, so worker threads only:
// on the main thread the downloads are refused and the result is false. A
// stylesheet that cannot be read or applied raises EXMLTransformError.
// `services` is the catalogue the follow-up action is looked up in (the
// program's own when null).
bool DownloadReleaseByAction(const TInfoGrabberServiceAction &Action, const TZRVParams &Params,
                             std::unique_ptr<TAlbumRelease> &Release,
                             const TInfoGrabberServices *services = nullptr);

// The release of the first "Release" element of "SearchResults", or null.
std::unique_ptr<TAlbumRelease> LoadReleaseFromSearchResults(const QString &xml);

// The pause before the follow-up request to the same service, in ms.
inline constexpr int kExtraInfoPauseMs = 1000;
