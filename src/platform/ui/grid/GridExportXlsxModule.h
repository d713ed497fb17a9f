#pragma once
// What the spreadsheet export asks of its module (zrv_xlsx): write one worksheet to an
// .xlsx file. Loaded on first use, so that starting the program does not load
// libxlsxwriter. Plain C data only, so that the module needs none of our libraries.

// Raised whenever these calls change, so that a module from another build is refused.
constexpr int kGridXlsxModuleVersion = 1;

enum GridXlsxCellKind : int {
    kGridXlsxText = 0,   // `text` as a string
    kGridXlsxNumber = 1, // `number` as a number
};

// One cell; cells not given stay empty.
struct GridXlsxCell {
    int row;    // from 0
    int column; // from 0
    int kind;   // a GridXlsxCellKind
    int bold;   // 1: in bold
    double number;
    long long text; // offset in GridXlsxSheet::strings of a UTF-8, NUL-ended text
};

struct GridXlsxSheet {
    const char *name; // nullptr: the library's default
    const GridXlsxCell *cells;
    long long cellCount;
    const char *strings; // the cells' texts, one after another
};

enum GridXlsxResult : int {
    kGridXlsxRefused = -1,     // another version, or no sheet
    kGridXlsxWritten = 0,      // the file is complete
    kGridXlsxCannotCreate = 1, // the workbook could not be started
    kGridXlsxCannotWrite = 2,  // writing failed; the reason is in `error`
};

// Writes `sheet` to `path` (in the file system's encoding). On failure the reason
// (UTF-8, at most errorSize bytes with its NUL) goes to `error` when there is one.
using GridXlsxWriteFn = int (*)(int version, const char *path, const GridXlsxSheet *sheet,
                                char *error, int errorSize);
constexpr const char kGridXlsxWriteSymbol[] = "zrv_xlsx_write";
