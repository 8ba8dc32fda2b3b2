#pragma once
// Table definitions and the field accessor, shared by TableCache, RowStore
// and DocStore.
//
// A definition (DatasetDataDef) lists a table's fields (FieldDef) and its
// composite indexes (IndexDef). Its byte form, the definition image, is one
// format for the three libraries: the back-ends write it, TableCache loads it
// in place (the records stay inside the image buffer, which the definition
// keeps), and cache files store it. Image, little-endian, packed:
//   u32 field count, u32 index count,
//   one FieldDef record per field (8 + nameLength bytes), in field order,
//   one 20-byte IndexDef record per index.
//
// A row buffer is rowSize bytes: an inline field's value occupies width bytes
// from its offset; every other field has an 8-byte slot at its offset that
// refers to a value block {u16 length, bytes}. What the slot holds depends on
// the table's use type (DatasetDataOper).
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "dbfieldtype.h"
#include "memmanage.h"

class xmem;

// One field, byte for byte as in the image. Records of a loaded definition
// stand at any byte position inside the image, hence packed.
struct __attribute__((packed)) FieldDef
{
    uint16_t offset;     // the field's place in a row buffer
    uint16_t width;      // inline: bytes taken; otherwise the largest value accepted
    uint16_t nameLength; // bytes of name with its NUL
    uint8_t adoType;     // ADO data-type code, low 8 bits (dbfieldtype.h)
    uint8_t isInline;    // 1: stored in the row; 0: an 8-byte slot
    char name[];         // NUL-terminated GBK text
};
static_assert(sizeof(FieldDef) == 8, "a field record has an 8-byte head");
using pFieldDef = FieldDef*;

// One composite index: ten field numbers in index order, -1 for an empty
// place; the places with a field come first.
struct __attribute__((packed)) IndexDef
{
    int16_t fields[10];
};
static_assert(sizeof(IndexDef) == 20, "an index record is 20 bytes");

struct DatasetDataDef
{
    DatasetDataDef() = default;
    // Frees the records the definition built itself; records of a loaded
    // image go with the image.
    ~DatasetDataDef();
    DatasetDataDef(const DatasetDataDef&) = delete;
    DatasetDataDef& operator=(const DatasetDataDef&) = delete;

    std::vector<FieldDef*> fields; // one entry per field number; null until defined
    uint32_t rowSize = 0;
    bool fieldsSet = false;
    xref<DbMemMgr> image; // owner of the records of a loaded definition
    bool allInline = true;
    std::unordered_map<std::string, int> fieldNumbers;
    std::vector<IndexDef*> indexes;
};

class DatasetDataDefOper
{
public:
    // Sizes the field list; new entries are empty, entries beyond count leave
    // the list (and are freed when the definition built them).
    static void SetFieldCount(uint32_t count, DatasetDataDef& def);
    // Defines field n: its offset follows field n - 1 by the layout rule.
    // Refused (false, reported, nothing changed) when n lies outside the
    // list, field n - 1 is not defined, the name is null, the definition was
    // loaded from an image, or the offset would pass 65535. A name defined twice maps to the later field.
    static bool SetFieldDef(DatasetDataDef& def, uint16_t n, int adoType, uint16_t width, bool isInline,
                            const char* name);
    // The field number of name, -1 for an unknown name.
    static int GetFieldIndex(const char* name, const DatasetDataDef& def);
    // Appends an index of up to ten field numbers (-1: no field).
    static void SetIndexesDef(const int16_t fields[10], DatasetDataDef& def);
    // Appends the definition image to out. False, with nothing appended, when
    // a field of the list is not defined.
    static bool WriteImage(xmem& out, const DatasetDataDef& def);
    // Loads the definition from an image, keeping a reference to the buffer
    // and using its records in place. The definition is emptied first.
    // Nothing of the image is trusted: counts, record lengths, names, the
    // layout rule and index field numbers are checked against the buffer; a
    // refused image leaves the definition empty, is reported, and answers
    // false. A buffer without bytes loads nothing and answers false.
    static bool LoadImage(DatasetDataDef& def, DbMemMgr* imageBuffer);
    // Empties the definition.
    static void Clear(DatasetDataDef& def);
};

// Use types: how a table keeps the values of its variable-length fields.
enum : uint8_t
{
    DBUSETYPE_NORMAL = 0,   // slot: the value block's address (0: none)
    DBUSETYPE_BUF = 1,      // slot: u32 offset into the second block, then 32 zero bits
    DBUSETYPE_SHAREMEM = 4, // slot: the allocator's 64-bit handle of the value block (0: none)
    DBUSETYPE_SPECIAL = 5,  // as DBUSETYPE_NORMAL
};

class DatasetDataOper;
// Resolves a variable field's slot to its value bytes and length.
using DbGetDataFun = char* (*)(DatasetDataOper& oper, uint64_t slot, uint16_t& length);
using DbSetDataFun = bool (*)(DatasetDataOper& oper, int index, const void* data, uint16_t length);

// Reads and writes the fields of one row. Bound with Init to a definition,
// a row buffer, the table's second block (the variable-data buffer of a
// use-type-1 table) and the use type, which picks the read and write
// functions from the tables below.
class DatasetDataOper
{
public:
    DatasetDataOper() = default;
    ~DatasetDataOper() = default;
    DatasetDataOper(const DatasetDataOper&) = delete;
    DatasetDataOper& operator=(const DatasetDataOper&) = delete;

    // Binds the accessor. A use type outside the tables is reported and
    // leaves both functions empty (false).
    bool Init(DatasetDataDef* def, DbMemMgr* row, DbMemMgr* memMgr, int useType);
    // Unbinds it, letting its row and second block go.
    void Clear()
    {
        m_Buf = nullptr;
        m_MemMgr = nullptr;
    }

    // The field's bytes and length: an inline field's bytes at its width; a
    // variable field's value bytes and stored length, or null with length 0
    // when it holds none or cannot be read. Null, with length unchanged, for
    // a field that does not exist.
    char* GetData(int index, uint16_t& length) { return GetDataOf(GetRowData(), index, length); }
    // The same for the bytes of any row of the accessor's table, read with
    // its definition and use type; the bound row plays no part.
    char* GetDataOf(char* row, int index, uint16_t& length);
    char* GetFieldPtr(int index)
    {
        uint16_t length = 0;
        return GetData(index, length);
    }
    FieldDef* GetFieldDef(int index) const;

    // Writes a field's value. A value longer than the field's width is
    // refused with a trace and the old value stays. An inline field takes
    // the bytes at its offset (the rest of its width zeroed). False for a
    // use type without a write function and for a missing field.
    bool SetData(int index, const void* data, uint16_t length);

    // The write functions of the use types that have one.
    static bool SetData_Normal(DatasetDataOper& oper, int index, const void* data, uint16_t length);
    static bool SetData_Share(DatasetDataOper& oper, int index, const void* data, uint16_t length);

    // Frees the value blocks of a row of use type 0, 5 (addresses) or 4
    // (handles); the table drivers' release hooks call it.
    static void FreeRowValues(const DatasetDataDef& def, char* row, int useType);

    DatasetDataDef* GetDef() const { return m_pDef; }
    DbMemMgr* GetRowBuf() const { return m_Buf; }
    // The row's first byte, null when unbound.
    char* GetRowData() const { return m_Buf ? m_Buf->GetBuf() : nullptr; }
    DbMemMgr* GetMemMgr() const { return m_MemMgr; }
    int GetUseType() const { return m_UseType; }

    static const DbGetDataFun _pFunGetData[7];
    static const DbSetDataFun _pFunSetData[7];

private:
    DatasetDataDef* m_pDef = nullptr;
    xref<DbMemMgr> m_Buf;
    xref<DbMemMgr> m_MemMgr;
    DbGetDataFun m_pGetData = nullptr;
    DbSetDataFun m_pSetData = nullptr;
    int m_UseType = -1;
};
