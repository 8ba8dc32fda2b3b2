// Excel, the table item: loading through the runtime's File, the two sets
// of accessors, and saving through the core's replacing save.
#include "excel.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "exceltext.h"
#include "ixprobe.h"
#include "lumofile.h"
#include "qfxsavefile.h"
#include "qfxstring.h"

namespace
{
// Numbers read as the C library reads them in the "C" locale, whatever
// locale the process has set.
locale_t CLocale()
{
    // One locale object made on the first call and kept for the life of the process, so the
    // conversions don't build one per cell. In a locale with a decimal comma, plain strtod would
    // stop at the point of "1.5" and give 1.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// Leading digits count and the rest is ignored, so "12abc" gives 12. Text without a number gives
// 0, as a missing value does; hasData tells the two apart.
int ToInt(const std::string* v)
{
    // atoi is (int)strtol(text, 0, 10).
    return v ? static_cast<int>(strtol_l(v->c_str(), nullptr, 10, CLocale())) : 0;
}

float ToFloat(const std::string* v)
{
    return v ? static_cast<float>(strtod_l(v->c_str(), nullptr, CLocale())) : 0.0f;
}
} // namespace

Excel::Excel() = default;

Excel::~Excel() = default;

// The name is kept even when the load fails, so reload can try again. A missing or empty file
// returns before the parser runs, which leaves the earlier rows and parse state in place.
void Excel::setSrc(const char* name)
{
    m_source = name ? name : "";
    File file;
    const char* data = file.load(m_source.c_str(), "rb");
    if (!data)
    {
        ixprobe::getInstance()->trace("load excel 文件[%s]不存在\n", m_source.c_str());
        return;
    }
    const int size = file.size();
    if (size <= 0)
        return;
    // The parser clears rows first, so pointers handed out by Value or getString end here. A final
    // state other than EXCEL_PLAIN means the bytes before the last one ended in or just after
    // quotes.
    m_parseState = kitlib::ParseExcelBytes(data, static_cast<size_t>(size), rows);
}

const char* Excel::getSrc()
{
    return m_source.c_str();
}

bool Excel::reload()
{
    if (m_source.empty())
        return false;
    // setSrc assigns to m_source, so it gets a separate copy of the name.
    const std::string source = m_source;
    setSrc(source.c_str());
    return true;
}

// Every cell getter comes through here. Row y is stored at rows[y + 1], because rows[0] is the
// header: y = -1 reads the header, y = 0 reads rows[1]. Rows may differ in width, so x is checked
// against its own row.
const std::string* Excel::Value(int x, int y, int z) const
{
    if (x < 0 || y < -1 || z < 0)
        return nullptr;
    const size_t r = static_cast<size_t>(y + 1);
    if (r >= rows.size() || static_cast<size_t>(x) >= rows[r].size())
        return nullptr;
    const Cell& cell = rows[r][static_cast<size_t>(x)];
    return static_cast<size_t>(z) < cell.size() ? &cell[static_cast<size_t>(z)] : nullptr;
}

// The header is not counted; a table with no rows at all gives -1.
int Excel::getYcount()
{
    return static_cast<int>(rows.size()) - 1;
}

int Excel::getXcount(int y)
{
    if (y < -1 || static_cast<size_t>(y + 1) >= rows.size())
        return 0;
    return static_cast<int>(rows[static_cast<size_t>(y + 1)].size());
}

// An empty cell gives 0, a cell that does not exist gives -1.
int Excel::getZcount(int x, int y)
{
    if (x < 0 || y < -1 || static_cast<size_t>(y + 1) >= rows.size())
        return -1;
    const Row& row = rows[static_cast<size_t>(y + 1)];
    return static_cast<size_t>(x) < row.size() ? static_cast<int>(row[static_cast<size_t>(x)].size()) : -1;
}

bool Excel::hasData(int x, int y, int z)
{
    return Value(x, y, z) != nullptr;
}

int Excel::getInt(int x, int y, int z)
{
    return ToInt(Value(x, y, z));
}

float Excel::getFloat(int x, int y, int z)
{
    return ToFloat(Value(x, y, z));
}

const char* Excel::getString(int x, int y, int z)
{
    const std::string* v = Value(x, y, z);
    return v ? v->c_str() : nullptr;
}

const char* Excel::getXName(int x)
{
    return getString(x, -1, 0);
}

// Compares the first value of each header cell; with duplicate names the leftmost column wins.
int Excel::getXIndex(const char* name)
{
    if (!name || rows.empty())
        return -1;
    const Row& header = rows[0];
    for (size_t x = 0; x < header.size(); ++x)
        if (!header[x].empty() && header[x][0] == name)
            return static_cast<int>(x);
    return -1;
}

int Excel::getYIndex(const char* name)
{
    if (!name)
        return -1;
    for (size_t r = 0; r < rows.size(); ++r)
        if (!rows[r].empty() && !rows[r][0].empty() && rows[r][0][0] == name)
            return static_cast<int>(r) - 1;
    // No row starts with the name.
    return -1;
}

// The physics tables' names: a negative row is missing (no header access).
bool Excel::HasValue(int row, int column, int index)
{
    // Value takes the column first, so the arguments swap places; the row check keeps -1 from
    // reaching the header.
    return row >= 0 && Value(column, row, index) != nullptr;
}

int Excel::ValueCount(int row, int column)
{
    return row >= 0 ? getZcount(column, row) : -1;
}

int Excel::GetInt(int row, int column)
{
    return row >= 0 ? ToInt(Value(column, row, 0)) : 0;
}

float Excel::GetFloat(int row, int column, int index)
{
    return row >= 0 ? ToFloat(Value(column, row, index)) : 0.0f;
}

const char* Excel::GetString(int row, int column)
{
    return row >= 0 ? getString(column, row, 0) : nullptr;
}

bool Excel::Save()
{
    if (m_source.empty())
    {
        ixprobe::getInstance()->trace("Excel::Save: the table has no file\n");
        return false;
    }
    std::string bytes;
    size_t badRow = 0;
    size_t badCell = 0;
    // Formatting comes before any file access, so a refused table leaves the file on disk
    // untouched. badRow counts the header as 0: a traced row 3 is y = 2.
    if (!kitlib::FormatExcelBytes(rows, bytes, badRow, badCell, quoteCell))
    {
        ixprobe::getInstance()->trace("Excel::Save %s: row %d cell %d holds a semicolon, CR or zero byte\n",
                                      m_source.c_str(), static_cast<int>(badRow), static_cast<int>(badCell));
        return false;
    }
    qfx_singlebyte::XString full(m_source.c_str());
    File::getFullFileName(full);
    if (!qfx::SaveFileReplacing(static_cast<const char*>(full), bytes.data(), bytes.size()))
    {
        ixprobe::getInstance()->trace("Excel::Save %s: %s\n", static_cast<const char*>(full),
                                      std::strerror(errno));
        return false;
    }
    File::removeFromeMem(m_source.c_str());
    return true;
}
