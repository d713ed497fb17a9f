// The zip module: libzip behind C functions reading an archive's entries (see
// online/uServicesArchiveModule.h).

#include "online/uServicesArchiveModule.h"

#include <zip.h>

#include <new>

// Owns the libzip handle from zrv_zip_open until zrv_zip_close, which releases both.
struct ServicesArchive {
    zip_t *zip;
};

struct ServicesArchiveEntry {
    zip_file_t *file;
};

#define ZRV_EXPORT extern "C" __attribute__((visibility("default")))

// Returns 1 with `*archive` set, 0 when opening or allocation fails, and -1 for a wrong version or
// null argument, in which case `*archive` is left untouched.
ZRV_EXPORT int zrv_zip_open(int version, const char *path, ServicesArchive **archive)
{
    if (version != kServicesArchiveModuleVersion || !path || !archive)
        return -1;
    *archive = nullptr;
    int zipError = 0;
    zip_t *zip = zip_open(path, ZIP_RDONLY | ZIP_CHECKCONS, &zipError);
    if (!zip)
        return 0;
    *archive = new (std::nothrow) ServicesArchive{zip};
    // The nothrow allocation keeps exceptions from crossing the C boundary; the handle has no
    // owner yet, so it is released here.
    if (!*archive) {
        zip_discard(zip);
        return 0;
    }
    return 1;
}

ZRV_EXPORT void zrv_zip_close(ServicesArchive *archive)
{
    if (!archive)
        return;
    // Discarding frees the handle without writing anything back, which suits an archive opened
    // read-only.
    zip_discard(archive->zip);
    delete archive;
}

ZRV_EXPORT std::int64_t zrv_zip_count(ServicesArchive *archive)
{
    return archive ? zip_get_num_entries(archive->zip, 0) : -1;
}

ZRV_EXPORT const char *zrv_zip_name(ServicesArchive *archive, std::int64_t index)
{
    if (!archive || index < 0)
        return nullptr;
    zip_stat_t stat;
    zip_stat_init(&stat);
    // libzip marks in `valid` which fields it filled, so the name is read only when its bit is
    // set.
    if (zip_stat_index(archive->zip, zip_uint64_t(index), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_NAME))
        return nullptr;
    // The name belongs to the archive and lives as long as it stays open.
    return stat.name;
}

ZRV_EXPORT ServicesArchiveEntry *zrv_zip_open_entry(ServicesArchive *archive, std::int64_t index)
{
    if (!archive || index < 0)
        return nullptr;
    zip_file_t *file = zip_fopen_index(archive->zip, zip_uint64_t(index), 0);
    if (!file)
        return nullptr;
    auto *entry = new (std::nothrow) ServicesArchiveEntry{file};
    if (!entry)
        zip_fclose(file);
    return entry;
}

// Returns the number of decompressed bytes, 0 at the end of the entry and -1 on failure; callers
// repeat the call until it gives 0.
ZRV_EXPORT std::int64_t zrv_zip_read(ServicesArchiveEntry *entry, void *buffer, std::int64_t size)
{
    if (!entry || !buffer || size < 0)
        return -1;
    return zip_fread(entry->file, buffer, zip_uint64_t(size));
}

ZRV_EXPORT void zrv_zip_close_entry(ServicesArchiveEntry *entry)
{
    if (!entry)
        return;
    zip_fclose(entry->file);
    delete entry;
}
