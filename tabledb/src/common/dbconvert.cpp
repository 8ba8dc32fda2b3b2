// Field value conversions (dbconvert.h).
#include "dbconvert.h"
#include "dbquote.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "dberrorbox.h"
#include "dbfieldtype.h"
#include "ixprobe.h"
#include "qfxformat.h"

namespace
{
// Copies the value out with memcpy because a field's address need not be aligned for T, and
// reading through a cast pointer would then be undefined. T has to be trivially copyable.
template <class T> T load(const void* value)
{
    T v;
    std::memcpy(&v, value, sizeof v);
    return v;
}

// The writing counterpart of load. The returned byte count becomes the result of GetDataByStr.
template <class T> int store(void* value, T v)
{
    std::memcpy(value, &v, sizeof v);
    return int(sizeof v);
}
} // namespace

// Turns a raw field value into text; type decides how many bytes are read at value. With a null
// pointer or a len below 1 it returns without touching buf, so the caller can't count on getting
// an empty string.
void GetStrByDataType(char* buf, int len, int type, const void* value)
{
    if (!buf || len <= 0 || !value)
        return;
    size_t size = size_t(len);
    switch (type)
    {
    case DBTYPE_SMALLINT:
        _qfxFormatA(buf, size, "%d", int(load<int16_t>(value)));
        break;
    case DBTYPE_INTEGER:
        _qfxFormatA(buf, size, "%d", load<int32_t>(value));
        break;
    case DBTYPE_SINGLE:
        _qfxFormatA(buf, size, "%f", double(load<float>(value)));
        break;
    case DBTYPE_DOUBLE:
        _qfxFormatA(buf, size, "%f", load<double>(value));
        break;
    case DBTYPE_DATE:
    case DBTYPE_DBTIMESTAMP:
    {
        auto t = load<DbDateTime>(value);
        // The year is padded with spaces and the other parts with zeros: 2024, 3, 5, 7, 8, 9 gives
        // "2024-03-05 07:08:09", a form readDateTime can parse again.
        _qfxFormatA(buf, size, "%4u-%02u-%02u %02u:%02u:%02u", unsigned(t.wYear), unsigned(t.wMonth),
                    unsigned(t.wDay), unsigned(t.wHour), unsigned(t.wMinute), unsigned(t.wSecond));
        break;
    }
    case DBTYPE_BOOLEAN:
        // True is the 16-bit pattern 0xFFFF alone; a stored 1 prints as 0.
        _qfxFormatA(buf, size, "%d", load<uint16_t>(value) == 0xFFFF ? 1 : 0);
        break;
    case DBTYPE_UNSIGNEDTINYINT:
        _qfxFormatA(buf, size, "%d", int(load<uint8_t>(value)));
        break;
    case DBTYPE_BIGINT:
    case DBTYPE_NUMERIC:
        // NUMERIC fields are held as 64-bit integers, so they share the BIGINT path here and in
        // the other conversions.
        _qfxFormatA(buf, size, "%I64d", load<int64_t>(value));
        break;
    case DBTYPE_BINARY:
    case DBTYPE_VARBINARY:
    case DBTYPE_LONGVARBINARY:
        _qfxFormatA(buf, size, "%s", "二进制数据");
        break;
    case DBTYPE_CHAR:
    case DBTYPE_WCHAR:
    case DBTYPE_VARCHAR:
    case DBTYPE_VARWCHAR:
    case DBTYPE_LONGVARWCHAR:
        // The text is passed as an argument, not as the format, so a percent sign in the data is
        // printed as it stands. It must be zero-terminated.
        _qfxFormatA(buf, size, "%s", static_cast<const char*>(value));
        break;
    default:
        DbErrorBox("DbSet::GetStrByDataType:内部错误：未处理的数据类型:[%d]", type);
        break;
    }
}

namespace
{
// "Y-M-D h:m:s" on the local calendar; parts that cannot be read count as 0.
int readDateTime(const char* text, void* value)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Parts missing from the end keep their 0, so "2024-3-5" means midnight. Text with no readable
    // date leaves the month at 0 and fails the range test below.
    std::sscanf(text, "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second);
    // This test has to come before mktime, which would quietly roll month 13 into the next year. A
    // rejected date returns 0 and leaves value unwritten.
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59)
    {
        ixprobe::getInstance()->trace("DbSet::GetDataByStr:日期超出范围[%s]\n", text);
        return 0;
    }
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // A negative flag lets mktime work out whether daylight saving time applies on that date.
    parts.tm_isdst = -1;
    // Normalises a day past the month's end and fills in the day of week.
    std::mktime(&parts);
    // The parts are normalised by now: "2023-02-30" passes the range test and is stored as March
    // 2.
    return store(value, DbDateTimeOf(parts));
}
} // namespace

// Parses text into the raw form of type and returns the bytes written, or 0 when nothing was
// stored. The caller provides room at value for the whole result. Numeric text that can't be
// parsed still stores a zero and returns the type's size, so the result doesn't tell it from a
// real "0".
int GetDataByStr(const char* text, int type, void* value)
{
    if (!text || !value)
        return 0;
    switch (type)
    {
    case DBTYPE_SMALLINT:
        // The narrowing keeps the low 16 bits: "70000" is stored as 4464.
        return store(value, int16_t(std::strtol(text, nullptr, 10)));
    case DBTYPE_INTEGER:
        return store(value, int32_t(std::strtol(text, nullptr, 10)));
    case DBTYPE_SINGLE:
        return store(value, float(std::strtod(text, nullptr)));
    case DBTYPE_DOUBLE:
        return store(value, std::strtod(text, nullptr));
    case DBTYPE_DATE:
    case DBTYPE_DBTIMESTAMP:
        return readDateTime(text, value);
    case DBTYPE_UNSIGNEDTINYINT:
        return store(value, uint8_t(std::strtol(text, nullptr, 10)));
    case DBTYPE_BIGINT:
    case DBTYPE_NUMERIC:
        return store(value, int64_t(std::strtoll(text, nullptr, 10)));
    case DBTYPE_CHAR:
    case DBTYPE_WCHAR:
    case DBTYPE_VARCHAR:
    case DBTYPE_VARWCHAR:
    {
        // The terminator is copied and counted, so "abc" returns 4; DataEqual expects its lengthA
        // counted the same way.
        size_t bytes = std::strlen(text) + 1;
        std::memcpy(value, text, bytes);
        return int(bytes);
    }
    default:
        DbErrorBox("DbSet::GetDataByStr:内部错误：未处理的数据类型:[%d]", type);
        return 0;
    }
}

// Compares two raw values for the integer, 64-bit and text types; other types show the error box
// and count as unequal. Only b needs a terminator, since a is bounded by lengthA.
bool DataEqual(int type, const void* a, const void* b, uint16_t lengthA)
{
    if (!a || !b)
        return false;
    switch (type)
    {
    case DBTYPE_INTEGER:
        return load<int32_t>(a) == load<int32_t>(b);
    case DBTYPE_BIGINT:
    case DBTYPE_NUMERIC:
        return load<int64_t>(a) == load<int64_t>(b);
    case DBTYPE_CHAR:
    case DBTYPE_WCHAR:
    case DBTYPE_VARCHAR:
    case DBTYPE_VARWCHAR:
    case DBTYPE_LONGVARWCHAR:
    {
        // Equal lengths first, so a is never read beyond its lengthA bytes.
        size_t lengthB = std::strlen(static_cast<const char*>(b)) + 1;
        return lengthA == lengthB && std::memcmp(a, b, lengthB) == 0;
    }
    default:
        DbErrorBox("DbSet::DataEqual:内部错误：未处理的数据类型:[%d]", type);
        return false;
    }
}

// Builds a "name=value" condition for one field. It returns true only when the whole condition is
// in buf; on failure buf keeps its old content, so a cut-off condition never gets out.
bool GetSelect(char* buf, int len, const char* name, const void* value, int type)
{
    if (!buf || len <= 0 || !name || !value)
        return false;
    std::string condition;
    switch (type)
    {
    case DBTYPE_SMALLINT:
        condition = _qfxFormatStringA("%s=%d", name, int(load<int16_t>(value)));
        break;
    case DBTYPE_INTEGER:
        condition = _qfxFormatStringA("%s=%d", name, load<int32_t>(value));
        break;
    case DBTYPE_SINGLE:
        condition = _qfxFormatStringA("%s=%f", name, double(load<float>(value)));
        break;
    case DBTYPE_DOUBLE:
        condition = _qfxFormatStringA("%s=%f", name, load<double>(value));
        break;
    case DBTYPE_BOOLEAN:
    case DBTYPE_UNSIGNEDTINYINT:
        condition = _qfxFormatStringA("%s=%d", name, int(load<uint8_t>(value)));
        break;
    case DBTYPE_BIGINT:
    case DBTYPE_NUMERIC:
        condition = _qfxFormatStringA("%s=%I64d", name, load<int64_t>(value));
        break;
    case DBTYPE_CHAR:
    case DBTYPE_WCHAR:
    case DBTYPE_VARCHAR:
    case DBTYPE_VARWCHAR:
    {
        condition = name;
        condition += '=';
        // Text is the one kind of value that needs quoting; the numeric cases write bare digits.
        condition += DbQuoteText(static_cast<const char*>(value));
        break;
    }
    default:
        DbErrorBox("SqlDbRowDriver::GetSelect:内部错误：未处理的数据类型:[%d]", type);
        return false;
    }
    // The extra 1 is for the terminator: "id=7" has 4 characters and needs a len of at least 5.
    if (condition.size() + 1 > size_t(len))
    {
        ixprobe::getInstance()->trace("SqlDbRowDriver::GetSelect:条件超出缓冲区[%d][%d]\n",
                                      int(condition.size()), len);
        return false;
    }
    std::memcpy(buf, condition.c_str(), condition.size() + 1);
    return true;
}
