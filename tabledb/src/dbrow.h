#pragma once
// DbRow: the counted row handle behind CDBRowInterface (dbrowinterface.h).
//
// A handle holds a counted reference to its table's driver, an accessor of
// its own bound to one record, and the driver's definition. It never owns
// the record: when it is rebound or destroyed it lets the record go as the
// driver's release function lets an accessor's go, and the driver decides
// what becomes of a record nobody holds any more.
//
// A write runs, in this order: refuse (not ready, key field, bad index,
// wrong type); take the record out of the driver's secondary indexes;
// write; on success run the record's listeners and tell the live views;
// put the record back into the indexes whatever happened. The indexes are
// therefore in step with the record whenever a listener or a view runs.
#include <cstdint>

#include "dataset.h"
#include "dbrowinterface.h"
#include "xobject.h"

class DbTableDriver;
struct DbRowBufEntry;
struct FieldDef;

class DbRow : public xobjectT<CDBRowInterface>
{
public:
    DbRow();
    ~DbRow() override;
    DbRow(const DbRow&) = delete;
    DbRow& operator=(const DbRow&) = delete;

    void Open(const char* dbName, const char* tableName, int field, const void* value, uint8_t create) override;
    void Open(uint32_t tableNo, int field, const void* value, uint8_t create) override;
    bool GetBOOL(int index) override;
    uint8_t GetByte(int index) override;
    int16_t GetSmallInt(int index) override;
    int32_t GetInt(int index) override;
    float GetFloat(int index) override;
    double GetDouble(int index) override;
    const DbDateTime* GetDateTime(int index) override;
    int64_t GetBigInt(int index) override;
    const char* GetString(int index) override;
    const char* GetBinary(int index, uint16_t* length) override;
    int64_t GetReserved64(int index) override;
    char* GetData(int index, uint16_t* length) override;
    bool SetBOOL(int index, bool value) override;
    bool SetByte(int index, uint8_t value) override;
    bool SetSmallInt(int index, int16_t value) override;
    bool SetInt(int index, int32_t value) override;
    bool SetFloat(int index, float value) override;
    bool SetDouble(int index, double value) override;
    bool SetDateTime(int index, const DbDateTime* value) override;
    bool SetBigInt(int index, int64_t value) override;
    bool SetString(int index, const char* text) override;
    bool SetBinary(int index, const void* bytes, int32_t count) override;
    bool SetData(int index, const void* bytes, int32_t count) override;
    bool IsValid() override;
    void AddEvent(ixcallback* listener, const char* file, int line) override;
    void DelEvent(ixcallback* listener) override;
    void GetDataToString(int index, char* buf, int32_t length) override;
    void GetKeyToString(char* buf, int32_t length) override;
    int GetFieldCount() override;
    bool IsRowMem(DbMemMgr* block) override;
    bool IsSameRow(CDBRowInterface* other) override;
    void GetDataBuf(xmem* out, const uint8_t* fieldList, int fieldCount, const char* dbName,
                    const char* tableName) override;
    const char* GetDbName() override;
    const char* GetTableName() override;
    uint8_t GetFieldType(int index) override;
    void UpdateRow() override;
    DbMemMgr* GetRowMem() override;
    const char* GetFieldName(int index) override;
    int32_t GetFieldIndex(const char* name) override;
    int GetKeyIndex() override;
    int32_t GetFieldOffset(int index) override;
    int32_t GetFieldIndexByOffset(int offset) override;
    bool ReSetRelate(const char* relation) override;
    CDBRelateTableInterface* GetRelateTable() override;
    uint32_t GetMyhascode(uint32_t* code) override;
    void ClearIntFields() override;
    void SaveToDb() override;

    // Binds the handle to driver and to that record, keeping its accessor
    // (or making one) and pointing it at the record.
    void Init(DbTableDriver* driver, DbMemMgr* row);
    // Init for a handle that may be bound already: the row it held is let
    // go first, as a release of the handle would.
    void Rebind(DbTableDriver* driver, DbMemMgr* row);
    // Open on a driver already known (the row-buffer reader's form).
    void Attach(DbTableDriver* driver, int field, const void* value, uint8_t create);
    // Applies row-buffer entries (already checked against their buffer) to
    // the bound row: entry i goes to fieldMap[i] when a map is given. Equal
    // bytes are skipped; the key, a field that does not exist, an inline
    // entry not exactly the field's width and a variable entry of a packed
    // (use type 1) table are skipped with a report. Each write runs the
    // listeners and tells the views (kind 1); UpdateRow closes.
    void SetRowByDataBuf(const DbRowBufEntry* entries, size_t count, const uint8_t* fieldMap,
                         uint8_t mapCount);

private:
    // Lets the accessor's row go as the driver's release function would,
    // then clears the accessor.
    void releaseOper();
    void bind(DbTableDriver* driver, int field, const void* value, uint8_t create);
    // The definition of a valid index, null otherwise (or when unbound).
    FieldDef* fieldAt(int index) const;
    // fieldAt of a ready handle whose field has one of the codes served.
    FieldDef* readable(int index, DbAccess access) const;
    // readable, then the key field refused.
    FieldDef* writable(int index, DbAccess access) const;
    template <class T> T readInline(int index, DbAccess access) const;
    // The write of a typed setter: indexes out, write, listeners and views,
    // indexes back.
    bool write(int index, DbAccess access, const void* bytes, uint16_t length);
    // Inline: the bytes at the field's offset, the rest of its width zeroed;
    // variable: through the accessor's write function.
    bool storeValue(const FieldDef& field, int index, const void* bytes, uint16_t length);

    xref<DbTableDriver> m_pDriver;
    DatasetDataOper* m_pDataOper = nullptr;
    DatasetDataDef* m_pFieldList = nullptr;
    // The handle's accessor, kept in it: handles are made for every row a
    // selection hands out and every row opened. m_pDataOper points to it
    // while the handle is bound to a row.
    DatasetDataOper m_OwnOper;
};
