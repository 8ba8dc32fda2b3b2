// The field data-type table (dbfieldtype.h).
#include "dbfieldtype.h"

namespace
{
// clang-format off
constexpr DbFieldType kTypes[] = {
    {DBTYPE_SMALLINT,        "small integer",          true,  2,  DbAccess::SmallInt, "GetSmallInt", "SetSmallInt"},
    {DBTYPE_INTEGER,         "integer",                true,  4,  DbAccess::Int,      "GetInt",      "SetInt"},
    {DBTYPE_SINGLE,          "single",                 true,  4,  DbAccess::Float,    "GetFloat",    "SetFloat"},
    {DBTYPE_DOUBLE,          "double",                 true,  8,  DbAccess::Double,   "GetDouble",   "SetDouble"},
    {DBTYPE_DATE,            "date",                   true,  16, DbAccess::DateTime, "GetDateTime", "SetDateTime"},
    {DBTYPE_BOOLEAN,         "boolean",                true,  2,  DbAccess::BOOL,     "GetBOOL",     "SetBOOL"},
    {DBTYPE_UNSIGNEDTINYINT, "unsigned tiny integer",  true,  1,  DbAccess::Byte,     "GetByte",     "SetByte"},
    {DBTYPE_BIGINT,          "big integer",            true,  8,  DbAccess::BigInt,   "GetBigInt",   "SetBigInt"},
    {DBTYPE_BINARY,          "binary",                 false, 8,  DbAccess::Binary,   "GetBinary",   "SetBinary"},
    {DBTYPE_CHAR,            "char",                   false, 8,  DbAccess::String,   "GetString",   "SetString"},
    {DBTYPE_WCHAR,           "wide char",              false, 8,  DbAccess::String,   "GetString",   "SetString"},
    {DBTYPE_NUMERIC,         "numeric",                true,  8,  DbAccess::BigInt,   "GetBigInt",   "SetBigInt"},
    {DBTYPE_DBTIMESTAMP,     "database timestamp",     true,  16, DbAccess::DateTime, "GetDateTime", "SetDateTime"},
    {DBTYPE_VARCHAR,         "varchar",                false, 8,  DbAccess::String,   "GetString",   "SetString"},
    {DBTYPE_VARWCHAR,        "var wide char",          false, 8,  DbAccess::String,   "GetString",   "SetString"},
    {DBTYPE_LONGVARWCHAR,    "long var wide char",     false, 8,  DbAccess::String,   "GetString",   "SetString"},
    {DBTYPE_VARBINARY,       "var binary",             false, 8,  DbAccess::Binary,   "GetBinary",   "SetBinary"},
    {DBTYPE_LONGVARBINARY,   "long var binary",        false, 8,  DbAccess::Binary,   "GetBinary",   "SetBinary"},
};
// clang-format on
} // namespace

// Finds the table entry for a type code by scanning from the top; the table is small and fixed.
// The pointer refers to static storage, so it stays valid for the whole run and must not be freed.
const DbFieldType* DbGetFieldType(int code)
{
    for (const DbFieldType& type : kTypes)
        if (type.code == code)
            return &type;
    // A code without an entry gives null, which callers have to check before they use the result.
    return nullptr;
}

// Converts C calendar parts to the database's date-time. The parts are taken as they are, without
// a range check or normalising, so readDateTime runs mktime first.
DbDateTime DbDateTimeOf(const std::tm& parts)
{
    DbDateTime t{};
    // The C library counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 becomes
    // year 2024, month 1.
    t.wYear = uint16_t(parts.tm_year + 1900);
    t.wMonth = uint16_t(parts.tm_mon + 1);
    // Copied, not computed from the date: a caller that fills parts by hand must have the weekday
    // set beforehand, or it is stored wrong. Sunday is 0.
    t.wDayOfWeek = uint16_t(parts.tm_wday);
    t.wDay = uint16_t(parts.tm_mday);
    t.wHour = uint16_t(parts.tm_hour);
    t.wMinute = uint16_t(parts.tm_min);
    t.wSecond = uint16_t(parts.tm_sec);
    return t;
}
