// The table file's byte rules. The reader walks every byte but the last with
// a three-state machine; the last byte only decides whether an unterminated
// last line is kept (it is when that byte is LF and the line holds a cell).
// The writer quotes a whole cell when any of its values needs it, because
// after a closing quote the reader ignores the rest of the cell.
#include "exceltext.h"

#include <cstring>

namespace kitlib
{
namespace
{
// The reader's working parts: the value being read, its cell and its row.
struct Builder
{
    explicit Builder(std::vector<ExcelRow>& out) : rows(out) { value.reserve(256); }

    // A value is its text up to the first zero byte; an empty one is dropped.
    void takeValue()
    {
        if (value.empty())
            return;
        size_t n = value.size();
        if (const void* zero = std::memchr(value.data(), 0, n))
            n = static_cast<size_t>(static_cast<const char*>(zero) - value.data());
        if (n)
            cell.emplace_back(value.data(), n);
        value.clear();
    }
    void endCell()
    {
        takeValue();
        row.push_back(std::move(cell));
        cell = ExcelCell();
    }
    void endRow()
    {
        endCell();
        const size_t width = row.size();
        rows.push_back(std::move(row));
        row = ExcelRow();
        row.reserve(width); // rows of a table are mostly alike
    }

    std::vector<ExcelRow>& rows;
    std::string value;
    ExcelCell cell;
    ExcelRow row;
};

bool NeedsQuotes(const ExcelCell& cell)
{
    for (const std::string& v : cell)
        if (v.find_first_of(",\"\n") != std::string::npos)
            return true;
    return false;
}

bool Storable(const ExcelCell& cell)
{
    for (const std::string& v : cell)
        if (v.find_first_of(std::string_view(";\r\0", 3)) != std::string::npos)
            return false;
    return true;
}
} // namespace

int ParseExcelBytes(const char* bytes, size_t size, std::vector<ExcelRow>& rows)
{
    rows.clear();
    int state = EXCEL_PLAIN;
    if (!bytes || size == 0)
        return state;
    Builder b(rows);
    const size_t last = size - 1;
    for (size_t i = 0; i < last; ++i)
    {
        const char c = bytes[i];
        switch (state)
        {
        case EXCEL_PLAIN:
            switch (c)
            {
            case '"':
                state = EXCEL_QUOTED;
                break;
            case ';':
                b.takeValue();
                break;
            case ',':
                b.endCell();
                break;
            case '\r':
                ++i; // the LF of CR LF
                b.endRow();
                break;
            default:
                b.value.push_back(c);
            }
            break;
        case EXCEL_QUOTED:
            switch (c)
            {
            case '"':
                state = EXCEL_QUOTE_SEEN;
                break;
            case ';':
                b.takeValue();
                break;
            case '\r':
                break;
            default:
                b.value.push_back(c);
            }
            break;
        default: // EXCEL_QUOTE_SEEN
            switch (c)
            {
            case '"':
                b.value.push_back('"');
                state = EXCEL_QUOTED;
                break;
            case ',':
                b.endCell();
                state = EXCEL_PLAIN;
                break;
            case '\r':
                ++i;
                b.endRow();
                state = EXCEL_PLAIN;
                break;
            default:
                break; // after a closing quote, up to the next comma or CR
            }
        }
    }
    if (bytes[last] == '\n' && !b.row.empty())
        b.endRow();
    return state;
}

bool FormatExcelBytes(const std::vector<ExcelRow>& rows, std::string& out, size_t& badRow, size_t& badCell,
                      const ExcelQuoteRule& alwaysQuote)
{
    out.clear();
    for (size_t r = 0; r < rows.size(); ++r)
    {
        const ExcelRow& row = rows[r];
        for (size_t c = 0; c < row.size(); ++c)
        {
            const ExcelCell& cell = row[c];
            if (!Storable(cell))
            {
                badRow = r;
                badCell = c;
                return false;
            }
            if (c)
                out += ',';
            const bool quoted = NeedsQuotes(cell) || (alwaysQuote && alwaysQuote(r, c));
            if (quoted)
                out += '"';
            bool first = true;
            for (const std::string& v : cell)
            {
                if (v.empty())
                    continue; // the reader keeps no empty values
                if (!first)
                    out += ';';
                first = false;
                if (!quoted)
                {
                    out += v;
                    continue;
                }
                for (char ch : v)
                {
                    if (ch == '"')
                        out += '"';
                    out += ch;
                }
            }
            if (quoted)
                out += '"';
        }
        out += "\r\n";
    }
    return true;
}
} // namespace kitlib
