#pragma once
// Excel: the one reader and writer of the designers' comma-separated tables,
// an item of the runtime's item tree (class name "Excel", not registered as
// a script prototype: code creates it and loads a file with setSrc).
//
// A table is rows of cells of values: row 0 is the header, data row y is
// row y + 1. The file format, byte by byte (no code-page conversion: values
// keep the file's GBK bytes):
//   - a row ends at CR, and the byte after the CR is skipped (the LF of
//     CR LF); a bare LF is part of a value;
//   - a comma ends a cell, a semicolon ends a value within the cell;
//   - a quote starts quoted text anywhere in a value: inside it commas and
//     LF are characters, CR is dropped, a doubled quote is one quote, and a
//     semicolon still ends a value; after the closing quote everything up
//     to the next comma or CR is ignored;
//   - empty values are never stored, so an empty cell has no values;
//   - the file's last byte is not read as data: a last line without CR LF
//     is kept only when that byte is LF and the line holds a comma.
// Values of any length are kept whole.
//
// Two sets of accessor names serve the two kinds of callers: (x, y, z) =
// (column, data row, value) for the tools and the NPC AI, and (row, column)
// for the physics tables. Out-of-range coordinates give neutral answers
// (false, -1, 0, 0.0, null). Numbers convert as atoi and atof do in the C
// locale, whatever the process's locale.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "item.h"
#include "kitlib_api.h"

class KITLIB_API Excel : public Item
{
    LUMO_SCRIPT_CLASS(Excel, "Excel", Item, Item)

public:
    using Cell = std::vector<std::string>;
    using Row = std::vector<Cell>;

    Excel();
    ~Excel() override;

    // Stores the name as the source and loads the file through the
    // runtime's File (so tables in packages and memory files load). A file
    // that cannot be read is traced and keeps the old table; an empty one
    // keeps it too, without a trace.
    void setSrc(const char* name) override;
    const char* getSrc() override;
    // setSrc with the source again; false when there is none.
    bool reload();

    // Data rows (the header not counted): -1 for a table never loaded.
    int getYcount();
    // Cells of data row y (y = -1: the header); 0 when the row is missing.
    int getXcount(int y);
    // Values of cell (x, y); -1 when the row or cell is missing.
    int getZcount(int x, int y);
    bool hasData(int x, int y, int z);
    int getInt(int x, int y, int z);
    float getFloat(int x, int y, int z);
    // Valid until the next load; null when absent.
    const char* getString(int x, int y, int z);
    // The first value of header cell x.
    const char* getXName(int x);
    // The first column whose header's first value is name; -1 when none.
    int getXIndex(const char* name);
    // The first row whose first cell's first value is name, as a data row
    // index (the header gives -1); -1 when none.
    int getYIndex(const char* name);

    bool HasValue(int row, int column, int index);
    int ValueCount(int row, int column);
    int GetInt(int row, int column);
    float GetFloat(int row, int column, int index);
    const char* GetString(int row, int column);

    // Writes the table to the file it was read from (the source), so that
    // reading it back gives the same rows: values of a cell joined by ";",
    // cells by ",", rows ended by CR LF; a cell whose values hold a comma, a
    // quote or LF is written in quotes with its quotes doubled. The new file
    // replaces the old one only once it is whole; the runtime's cached copy
    // is dropped after that. False, with the file untouched, when there is
    // no source, the write fails, or a value holds what the format cannot
    // keep (a semicolon, CR or a zero byte).
    bool Save();

    // The table: row 0 the header, data row y as row y + 1. Open to callers,
    // which size and fill it before Save.
    std::vector<Row> rows;
    // Cells (row, cell) of rows that Save writes in quotes even when their
    // values need none; empty: only those that need them.
    std::function<bool(size_t row, size_t cell)> quoteCell;

private:
    const std::string* Value(int x, int y, int z) const;

    std::string m_source;
    int m_parseState = 0;
};
