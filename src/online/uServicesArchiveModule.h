#pragma once
// What the services updater asks of its module (zrv_zip): read the entries of a zip
// archive with libzip. Loaded on first use, so that starting the program does not load
// libzip. The updater decides which entries to unpack, where, and how much.

#include <cstdint>

// Raised whenever these calls change, so that a module from another build is refused.
constexpr int kServicesArchiveModuleVersion = 1;

struct ServicesArchive;      // an open archive
struct ServicesArchiveEntry; // an entry open for reading

// Opens the archive at `path` (a local file name) and checks its consistency. Returns 1
// and sets `archive`, 0 when the file is not a readable zip archive, -1 when the call
// was refused (another version).
using ServicesArchiveOpenFn = int (*)(int version, const char *path, ServicesArchive **archive);
// Closes the archive; its entries must be closed before.
using ServicesArchiveCloseFn = void (*)(ServicesArchive *archive);
// The number of entries, or -1.
using ServicesArchiveCountFn = std::int64_t (*)(ServicesArchive *archive);
// The name (UTF-8) of entry `index`, valid while the archive is open; null when unreadable.
using ServicesArchiveNameFn = const char *(*)(ServicesArchive *archive, std::int64_t index);
// Opens entry `index` for reading; null when it cannot be read.
using ServicesArchiveOpenEntryFn = ServicesArchiveEntry *(*)(ServicesArchive *archive,
                                                             std::int64_t index);
// Reads up to `size` bytes of the entry's data: the count read, 0 at its end, -1 when the
// data is broken.
using ServicesArchiveReadFn = std::int64_t (*)(ServicesArchiveEntry *entry, void *buffer,
                                               std::int64_t size);
using ServicesArchiveCloseEntryFn = void (*)(ServicesArchiveEntry *entry);

constexpr const char kServicesArchiveOpenSymbol[] = "zrv_zip_open";
constexpr const char kServicesArchiveCloseSymbol[] = "zrv_zip_close";
constexpr const char kServicesArchiveCountSymbol[] = "zrv_zip_count";
constexpr const char kServicesArchiveNameSymbol[] = "zrv_zip_name";
constexpr const char kServicesArchiveOpenEntrySymbol[] = "zrv_zip_open_entry";
constexpr const char kServicesArchiveReadSymbol[] = "zrv_zip_read";
constexpr const char kServicesArchiveCloseEntrySymbol[] = "zrv_zip_close_entry";
