#pragma once
// Field data types of the in-memory tables.
//
// A column carries an ADO data-type code. The code decides how the field is
// stored in a record: inline (a fixed number of bytes at the field's offset)
// or as a variable block (an 8-byte slot in the record that refers to a value
// block made of a 16-bit little-endian byte count followed by the bytes).
// This table is the one place where the codes, their storage, their record
// widths and the typed row operations that serve them are given.
#include <cstdint>
#include <ctime>

// ADO data-type codes the database handles.
enum DbAdoType : uint8_t
{
    DBTYPE_SMALLINT = 2,
    DBTYPE_INTEGER = 3,
    DBTYPE_SINGLE = 4,
    DBTYPE_DOUBLE = 5,
    DBTYPE_DATE = 7,
    DBTYPE_BOOLEAN = 11,
    DBTYPE_UNSIGNEDTINYINT = 17,
    DBTYPE_BIGINT = 20,
    DBTYPE_BINARY = 128,
    DBTYPE_CHAR = 129,
    DBTYPE_WCHAR = 130,
    DBTYPE_NUMERIC = 131,
    DBTYPE_DBTIMESTAMP = 135,
    DBTYPE_VARCHAR = 200,
    DBTYPE_VARWCHAR = 202,
    DBTYPE_LONGVARWCHAR = 203,
    DBTYPE_VARBINARY = 204,
    DBTYPE_LONGVARBINARY = 205,
};

// The typed row operation pair that serves a code (GetInt/SetInt ...).
enum class DbAccess : uint8_t
{
    None,
    SmallInt, // GetSmallInt / SetSmallInt: 16-bit signed
    Int,      // GetInt / SetInt: 32-bit signed
    Float,    // GetFloat / SetFloat: 32-bit IEEE
    Double,   // GetDouble / SetDouble: 64-bit IEEE
    DateTime, // GetDateTime / SetDateTime: DbDateTime
    BOOL,     // GetBOOL / SetBOOL: 16-bit word, 0xFFFF true, 0 false
    Byte,     // GetByte / SetByte: 8-bit unsigned
    BigInt,   // GetBigInt / SetBigInt: 64-bit signed
    Binary,   // GetBinary / SetBinary: bytes in a variable block
    String,   // GetString / SetString: NUL-terminated GBK text in a variable block
};

// A date and time as records store it: the 16-byte Windows SYSTEMTIME
// layout, eight unsigned 16-bit numbers, little-endian.
struct DbDateTime
{
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek;
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};
static_assert(sizeof(DbDateTime) == 16, "a stored date is 16 bytes");

// The date and time of broken-down C time, milliseconds zero.
DbDateTime DbDateTimeOf(const std::tm& parts);

struct DbFieldType
{
    uint8_t code;
    const char* adoName;
    bool isInline;        // stored inline in the record
    uint16_t recordBytes; // bytes the field takes in the record (8 for a slot)
    DbAccess access;
    const char* getter;
    const char* setter;
};

// The entry of a code, null for a code the database does not handle.
const DbFieldType* DbGetFieldType(int code);

// Value kinds that several operations group codes by.
inline bool DbIsTextType(int code)
{
    return code == DBTYPE_CHAR || code == DBTYPE_WCHAR || code == DBTYPE_VARCHAR || code == DBTYPE_VARWCHAR ||
           code == DBTYPE_LONGVARWCHAR;
}
inline bool DbIsBinaryType(int code)
{
    return code == DBTYPE_BINARY || code == DBTYPE_VARBINARY || code == DBTYPE_LONGVARBINARY;
}

// The layout rule: the first field stands at 0; each next field follows the
// previous one by the previous field's width when that one is inline and by
// 8 (its slot) when it is not. Answers the next offset in 32 bits, so a
// caller can see it pass the 16-bit offset range.
inline uint32_t DbNextFieldOffset(uint32_t prevOffset, uint32_t prevWidth, bool prevInline)
{
    return prevOffset + (prevInline ? prevWidth : 8u);
}
// Offsets are stored in 16 bits; a field may not start beyond this.
inline constexpr uint32_t kDbMaxFieldOffset = 0xFFFF;
