// The spreadsheet module: libxlsxwriter behind one C function (see GridExportXlsxModule.h).

#include "platform/ui/grid/GridExportXlsxModule.h"

#include <xlsxwriter.h>

#include <cstdio>

// Checks the input, hands the cells to the library one by one, and gets the file written by
// workbook_close(). The error text is filled in only for kGridXlsxCannotWrite.
extern "C" __attribute__((visibility("default"))) int zrv_xlsx_write(int version, const char *path,
                                                                     const GridXlsxSheet *sheet,
                                                                     char *error, int errorSize)
{
    // The version is tested first, so a mismatched caller is refused before the sheet is read. A
    // sheet of no cells may have null arrays.
    if (version != kGridXlsxModuleVersion || !path || !sheet || sheet->cellCount < 0 ||
        (sheet->cellCount > 0 && (!sheet->cells || !sheet->strings)))
        return kGridXlsxRefused;
    lxw_workbook *book = workbook_new(path);
    if (!book)
        return kGridXlsxCannotCreate;
    lxw_worksheet *sheetOut = workbook_add_worksheet(book, sheet->name);
    if (!sheetOut) {
        if (error && errorSize > 0)
            std::snprintf(error, size_t(errorSize), "%s", "the worksheet name is not allowed");
        // This path never reaches workbook_close(), which otherwise frees the book.
        lxw_workbook_free(book);
        return kGridXlsxCannotWrite;
    }
    lxw_format *bold = workbook_add_format(book);
    format_set_bold(bold);
    for (long long i = 0; i < sheet->cellCount; ++i) {
        const GridXlsxCell &cell = sheet->cells[i];
        // A negative index would become a huge unsigned one in the casts below.
        if (cell.row < 0 || cell.column < 0)
            continue;
        const auto row = lxw_row_t(cell.row);
        const auto col = lxw_col_t(cell.column);
        lxw_format *format = cell.bold ? bold : nullptr;
        // Any other kind is written as text, with cell.text as an offset into the shared strings:
        // in "ab\0cd\0", offset 3 gives "cd".
        if (cell.kind == kGridXlsxNumber)
            worksheet_write_number(sheetOut, row, col, cell.number, format);
        else
            worksheet_write_string(sheetOut, row, col, sheet->strings + cell.text, format);
    }
    const lxw_error result = workbook_close(book);
    if (result == LXW_NO_ERROR)
        return kGridXlsxWritten;
    if (error && errorSize > 0)
        std::snprintf(error, size_t(errorSize), "%s", lxw_strerror(result));
    return kGridXlsxCannotWrite;
}
