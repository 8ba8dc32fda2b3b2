// The table reader on arbitrary bytes: the bytes become a memory file of the
// runtime, Excel loads it through setSrc as it loads any table, and every
// cell is read through both sets of accessor names, which must agree with
// the rows. What the writer makes of the rows must read back as the same
// rows, or be refused.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "excel.h"
#include "exceltext.h"
#include "lumofile.h"

namespace
{
void Check(bool ok)
{
    if (!ok)
        std::abort();
}

void ReadEveryCell(Excel& e)
{
    const int rowCount = static_cast<int>(e.rows.size());
    Check(e.getYcount() == rowCount - 1);
    // One step past every edge as well.
    for (int y = -2; y <= rowCount; ++y)
    {
        const int cells = e.getXcount(y);
        for (int x = -1; x <= cells; ++x)
        {
            const int values = e.getZcount(x, y);
            Check(values == -1 || (x >= 0 && x < cells));
            if (y >= 0)
                Check(e.ValueCount(y, x) == values);
            if (x >= 0 && y >= 0)
            {
                const char* first = e.GetString(y, x);
                Check((first != nullptr) == e.HasValue(y, x, 0));
                Check(e.GetInt(y, x) == e.getInt(x, y, 0));
            }
            for (int z = -1; z <= values; ++z)
            {
                const char* v = e.getString(x, y, z);
                Check((v != nullptr) == e.hasData(x, y, z));
                Check((v != nullptr) == (z >= 0 && z < values));
                if (v)
                {
                    // Values are never empty and never hold CR.
                    Check(*v != '\0' && std::strchr(v, '\r') == nullptr);
                    (void)e.getInt(x, y, z);
                    (void)e.getFloat(x, y, z);
                    if (y >= 0)
                        (void)e.GetFloat(y, x, z);
                }
            }
        }
    }
    (void)e.getXName(0);
    (void)e.getXIndex("id");
    (void)e.getYIndex("1");
}

void RoundTrip(const std::vector<Excel::Row>& rows)
{
    std::string bytes;
    size_t badRow = 0;
    size_t badCell = 0;
    if (!kitlib::FormatExcelBytes(rows, bytes, badRow, badCell))
    {
        Check(badRow < rows.size() && badCell < rows[badRow].size());
        return;
    }
    std::vector<Excel::Row> again;
    kitlib::ParseExcelBytes(bytes.data(), bytes.size(), again);
    // A row without cells reads back as one empty cell; the reader never
    // makes one.
    Check(again == rows);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    static const char* const kName = "excel_fuzz_table.csv";
    File mem;
    mem.createFileByPointBuf(kName, data, static_cast<int>(size));
    Excel e;
    e.setSrc(kName);
    File::removeFromeMem(kName);
    ReadEveryCell(e);
    RoundTrip(e.rows);
    return 0;
}
