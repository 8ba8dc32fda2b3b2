#pragma once
// The table file's bytes: the reader's state machine and the writer that
// produces what it reads back. Kept apart from the item so the rules can be
// read (and fuzzed) in one place.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kitlib
{
using ExcelCell = std::vector<std::string>;
using ExcelRow = std::vector<ExcelCell>;

// Parser states, as the loader records them.
enum ExcelParseState
{
    EXCEL_PLAIN = 0,
    EXCEL_QUOTED = 3,
    EXCEL_QUOTE_SEEN = 4,
};

// Replaces rows with the table held in bytes; answers the final state.
int ParseExcelBytes(const char* bytes, size_t size, std::vector<ExcelRow>& rows);

// The file bytes of rows. False (out unspecified) when a value holds a
// semicolon, CR or zero byte, which no table file can keep; badRow and
// badCell then name the first such cell. Cells for which alwaysQuote
// answers true are written in quotes even when they need none.
using ExcelQuoteRule = std::function<bool(size_t row, size_t cell)>;
bool FormatExcelBytes(const std::vector<ExcelRow>& rows, std::string& out, size_t& badRow, size_t& badCell,
                      const ExcelQuoteRule& alwaysQuote = {});
} // namespace kitlib
