#pragma once
// One row of an in-memory table, as every library of the process reaches it.
//
// A row handle names a table and one record of it; many handles may name
// the same record, which belongs to the table. Fields are addressed by their
// 0-based index in the table's definition; an index is valid when it is
// below the field count. The handle is ready (IsValid) once Open has bound
// it to a record.
//
// Getters never report errors: a handle that is not ready, an invalid index
// or a field of another type gives the failure value named below. Setters
// answer true when the value was written. The key field is never written
// through a row. Every operation belongs to the thread that loaded the
// library; a call from another thread is reported and still carried out.
//
// The slot order below is the order every user of the interface relies on:
// the six counting slots of ixobject come first. New slots go at the end.
#include <cstdint>

#include "dbfieldtype.h"
#include "ixobject.h"

class CDBRelateTableInterface;
class DbMemMgr;
class ixcallback;
class xmem;

class CDBRowInterface : public ixobject
{
public:
    // Binds the handle to the row of the named table whose field holds the
    // value at value (a 32-bit integer for type 3, 64-bit for 20 and 131, a
    // NUL-terminated text for the texts; other fields as their index takes
    // them). With create, a missing row is made when field is the key.
    virtual void Open(const char* dbName, const char* tableName, int field, const void* value,
                      uint8_t create) = 0;
    virtual void Open(uint32_t tableNo, int field, const void* value, uint8_t create) = 0;

    // Typed getters, each serving exactly the codes of dbfieldtype.h.
    virtual bool GetBOOL(int index) = 0;       // 11: the stored word is 0xFFFF; else false
    virtual uint8_t GetByte(int index) = 0;    // 17; else 0
    virtual int16_t GetSmallInt(int index) = 0; // 2; else 0
    virtual int32_t GetInt(int index) = 0;     // 3; else 0
    virtual float GetFloat(int index) = 0;     // 4; else 0
    virtual double GetDouble(int index) = 0;   // 5; else 0
    // 7 and 135: the stored 16 bytes, else null. A field may start at any
    // byte of the record: copy the value out before reading its members.
    virtual const DbDateTime* GetDateTime(int index) = 0;
    virtual int64_t GetBigInt(int index) = 0; // 20 and 131; else 0
    // Text codes: the stored NUL-terminated text; null for another code or
    // a field that holds no text.
    virtual const char* GetString(int index) = 0;
    // Binary codes: the stored bytes, their count in *length. Another code
    // or an invalid index sets *length to 0; a handle that is not ready
    // leaves it untouched. Null in both cases.
    virtual const char* GetBinary(int index, uint16_t* length) = 0;
    virtual int64_t GetReserved64(int index) = 0; // always 0
    // Any field: inline fields give their bytes and width, variable fields
    // their stored bytes and count (null and 0 when empty). Null when not
    // ready.
    virtual char* GetData(int index, uint16_t* length) = 0;

    // Typed setters. A write runs the row's listeners (code 0, the field
    // index as value, the row as object 0) and tells the table's live views
    // (kind 1), even when the value did not change.
    virtual bool SetBOOL(int index, bool value) = 0; // stores 0xFFFF or 0
    virtual bool SetByte(int index, uint8_t value) = 0;
    virtual bool SetSmallInt(int index, int16_t value) = 0;
    virtual bool SetInt(int index, int32_t value) = 0;
    virtual bool SetFloat(int index, float value) = 0;
    virtual bool SetDouble(int index, double value) = 0;
    virtual bool SetDateTime(int index, const DbDateTime* value) = 0; // copies 16 bytes
    virtual bool SetBigInt(int index, int64_t value) = 0;
    virtual bool SetString(int index, const char* text) = 0; // null fails
    virtual bool SetBinary(int index, const void* bytes, int32_t count) = 0;
    // Any field by its type, without notification: an inline field takes
    // the first bytes at its width (fewer bytes fail; for type 11 a word of
    // 1 becomes 0xFFFF), a variable field takes the bytes. Only the low 16
    // bits of count are used; a null pointer or a count of 0 fails.
    virtual bool SetData(int index, const void* bytes, int32_t count) = 0;

    virtual bool IsValid() = 0;
    // Listeners of the record (not counted): a listener takes the first free
    // place of the record's list, else a new place at its end; it runs once
    // per registration. file and line are not used.
    virtual void AddEvent(ixcallback* listener, const char* file, int line) = 0;
    virtual void DelEvent(ixcallback* listener) = 0;
    // The field's value as text into buf (at most length bytes with the
    // NUL). A value longer than the buffer is shown in the error box and cut.
    virtual void GetDataToString(int index, char* buf, int32_t length) = 0;
    virtual void GetKeyToString(char* buf, int32_t length) = 0;

    // Structure of the bound table. A handle that is not bound answers 0,
    // null, -1 or false.
    virtual int GetFieldCount() = 0;
    virtual bool IsRowMem(DbMemMgr* block) = 0;
    virtual bool IsSameRow(CDBRowInterface* other) = 0;
    // Appends the row as a row buffer (the fields of fieldList, or all when
    // it is null).
    virtual void GetDataBuf(xmem* out, const uint8_t* fieldList, int fieldCount, const char* dbName,
                            const char* tableName) = 0;
    virtual const char* GetDbName() = 0;
    virtual const char* GetTableName() = 0;
    virtual uint8_t GetFieldType(int index) = 0;
    // Tells the table's live views that the whole row changed (kind -1).
    virtual void UpdateRow() = 0;
    virtual DbMemMgr* GetRowMem() = 0;
    virtual const char* GetFieldName(int index) = 0;
    virtual int32_t GetFieldIndex(const char* name) = 0; // exact; -1 when none
    virtual int GetKeyIndex() = 0;
    virtual int32_t GetFieldOffset(int index) = 0;
    // The field that starts at offset; -1 when none does.
    virtual int32_t GetFieldIndexByOffset(int offset) = 0;
    virtual bool ReSetRelate(const char* relation) = 0;
    // The record's relation object, without a reference for the caller.
    virtual CDBRelateTableInterface* GetRelateTable() = 0;
    // Folds every field's data, in field order, into *code; answers it.
    virtual uint32_t GetMyhascode(uint32_t* code) = 0;
    // Stores 0 into every integer (type 3) field but the key, telling
    // nobody.
    virtual void ClearIntFields() = 0;
    // Writes the row back into its table in the Access database file.
    virtual void SaveToDb() = 0;
};
