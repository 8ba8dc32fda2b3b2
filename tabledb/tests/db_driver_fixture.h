#pragma once
// Tables for the driver tests: definition images, loaded rows blocks, drivers
// that give back their references, and row writes the way row objects make
// them (index hooks around the write).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "dataset.h"
#include "dbtabledriver.h"
#include "xmem.h"

namespace dbtest
{
struct FieldSpec
{
    const char* name;
    int type;
    uint16_t width;
    bool isInline;
};

// The definition image of the fields and composite indexes (field numbers,
// the rest of the ten places -1).
inline xref<DbMemMgr> imageOf(std::initializer_list<FieldSpec> fields,
                              std::initializer_list<std::vector<int16_t>> indexes = {})
{
    DatasetDataDef def;
    DatasetDataDefOper::SetFieldCount(uint32_t(fields.size()), def);
    uint16_t n = 0;
    for (const FieldSpec& f : fields)
        EXPECT_TRUE(DatasetDataDefOper::SetFieldDef(def, n++, f.type, f.width, f.isInline, f.name));
    for (const std::vector<int16_t>& places : indexes)
    {
        int16_t all[10];
        for (int i = 0; i < 10; ++i)
            all[i] = i < int(places.size()) ? places[size_t(i)] : -1;
        DatasetDataDefOper::SetIndexesDef(all, def);
    }
    xmem out(__FILE__, __LINE__, "imageOf", 64, 64);
    EXPECT_TRUE(DatasetDataDefOper::WriteImage(out, def));
    xref<DbMemMgr> buffer(new DbMemMgr);
    EXPECT_TRUE(buffer->CreateBuf(uint32_t(out.size())));
    std::memcpy(buffer->buf, out.getBuf(), out.size());
    return buffer;
}

// The five-field table most tests use: id int (key), kind tiny integer,
// name varchar(32), price int, flag boolean.
enum ItemField
{
    kId = 0,
    kKind = 1,
    kName = 2,
    kPrice = 3,
    kFlag = 4
};
inline xref<DbMemMgr> itemsImage(std::initializer_list<std::vector<int16_t>> indexes = {})
{
    return imageOf({{"id", DBTYPE_INTEGER, 4, true},
                    {"kind", DBTYPE_UNSIGNEDTINYINT, 1, true},
                    {"name", DBTYPE_VARCHAR, 32, false},
                    {"price", DBTYPE_INTEGER, 4, true},
                    {"flag", DBTYPE_BOOLEAN, 2, true}},
                   indexes);
}

// Rows of a storage type 1 table: a rows block and its variable-data block,
// texts as {u16 length, bytes} records addressed by offset.
class RowsBuilder
{
public:
    explicit RowsBuilder(DbMemMgr* image)
    {
        DatasetDataDef def;
        EXPECT_TRUE(DatasetDataDefOper::LoadImage(def, image));
        for (FieldDef* f : def.fields)
            m_fields.push_back({f->offset, f->width});
        m_rowSize = def.rowSize;
        // Offset 0 of the variable data: an empty value for empty slots.
        m_var.assign(2, '\0');
    }
    RowsBuilder& row()
    {
        m_rows.append(m_rowSize, '\0');
        return *this;
    }
    RowsBuilder& set(int field, int64_t value)
    {
        const Place& f = m_fields[size_t(field)];
        std::memcpy(&m_rows[m_rows.size() - m_rowSize + f.offset], &value, std::min<size_t>(f.width, 8));
        return *this;
    }
    RowsBuilder& text(int field, const std::string& value)
    {
        const Place& f = m_fields[size_t(field)];
        uint64_t slot = m_var.size();
        uint16_t length = uint16_t(value.size() + 1);
        m_var.append(reinterpret_cast<const char*>(&length), 2);
        m_var.append(value.c_str(), value.size() + 1);
        std::memcpy(&m_rows[m_rows.size() - m_rowSize + f.offset], &slot, 8);
        return *this;
    }
    // The rows block, its length naming the rows plus extra bytes.
    xref<DbMemMgr> rows(uint32_t extra = 0) const
    {
        xref<DbMemMgr> buffer = bufferOf(m_rows + std::string(extra, '\x7F'));
        buffer->length = uint32_t(m_rows.size() + extra);
        return buffer;
    }
    xref<DbMemMgr> var() const { return bufferOf(m_var); }
    uint32_t rowSize() const { return m_rowSize; }

    static xref<DbMemMgr> bufferOf(const std::string& bytes)
    {
        xref<DbMemMgr> buffer(new DbMemMgr);
        EXPECT_TRUE(buffer->CreateBuf(uint32_t(bytes.size())));
        if (!bytes.empty())
            std::memcpy(buffer->buf, bytes.data(), bytes.size());
        return buffer;
    }

private:
    struct Place
    {
        uint16_t offset;
        uint16_t width;
    };
    std::vector<Place> m_fields;
    uint32_t m_rowSize = 0;
    std::string m_rows;
    std::string m_var;
};

// A driver held by the test; at the end it gives back its own reference
// (taken by a successful InitTable) and the test's.
class Driver
{
public:
    Driver(uint8_t useType, uint16_t keyColumn, DbMemMgr* image, DbMemMgr* rows = nullptr,
           DbMemMgr* var = nullptr, uint32_t tableNo = 0)
        : d(new DbTableDriver("game.mdb", tableNo, keyColumn, useType, "items"))
    {
        d->AddRef();
        ok = d->InitTable(image, rows, var);
    }
    ~Driver()
    {
        if (ok)
            d->release(__FILE__, __LINE__, "Driver");
        d->release(__FILE__, __LINE__, "Driver");
    }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;
    DbTableDriver* operator->() const { return d; }

    // A row of a writable table, made for the key when missing.
    xref<DbMemMgr> make(int32_t id) { return d->GetDataFromMap(kId, &id, true); }
    xref<DbMemMgr> find(int32_t id) { return d->GetDataFromMap(kId, &id, false); }

    // A field write as row objects make it: out of the indexes, written,
    // back in. Integers take the field's width.
    bool write(DbMemMgr* row, int field, int64_t value)
    {
        DatasetDataOper oper;
        oper.Init(&d->m_DataDef, row, d->m_VarDataBuf, d->m_DbUseType);
        DbTableDriver::DelIndexDbRow(d, row);
        bool done = oper.SetData(field, &value, d->m_DataDef.fields[size_t(field)]->width);
        DbTableDriver::AddIndexDbRow(d, row);
        return done;
    }
    bool writeText(DbMemMgr* row, int field, const std::string& text)
    {
        DatasetDataOper oper;
        oper.Init(&d->m_DataDef, row, d->m_VarDataBuf, d->m_DbUseType);
        DbTableDriver::DelIndexDbRow(d, row);
        bool done = oper.SetData(field, text.c_str(), uint16_t(text.size() + 1));
        DbTableDriver::AddIndexDbRow(d, row);
        return done;
    }
    int64_t read(DbMemMgr* row, int field)
    {
        DatasetDataOper oper;
        oper.Init(&d->m_DataDef, row, d->m_VarDataBuf, d->m_DbUseType);
        uint16_t length = 0;
        char* data = oper.GetData(field, length);
        int64_t value = 0;
        if (data)
            std::memcpy(&value, data, std::min<size_t>(length, 8));
        return value;
    }

    DbTableDriver* d;
    bool ok;
};

// The rows of an index range of the driver, in order.
inline std::vector<DbMemMgr*> rowsOf(DbTableDriver* driver, const DbIndexRange& range)
{
    std::vector<DbMemMgr*> rows;
    for (auto it = range.first; it != range.second; ++it)
        rows.push_back(driver->m_DbRowVector[it.slot()]);
    return rows;
}

// The keys of an index set, in order.
inline std::vector<int64_t> keysOf(const DbIndexSet& set)
{
    std::vector<int64_t> keys;
    for (auto it = set.begin(); it != set.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// The entries of an index set of the driver, with their rows, in order.
inline std::vector<std::pair<int64_t, DbMemMgr*>> entriesOf(DbTableDriver* driver, const DbIndexSet& set)
{
    std::vector<std::pair<int64_t, DbMemMgr*>> entries;
    for (auto it = set.begin(); it != set.end(); ++it)
        entries.emplace_back(it.key(), driver->m_DbRowVector[it.slot()]);
    return entries;
}

// How many times the index check ran (it runs after every change of every
// driver while the tests run).
int indexChecks();
// Suspends the index check while a test breaks an index on purpose.
class IndexCheckOff
{
public:
    IndexCheckOff() : m_old(DbTableDriver::s_AfterChange) { DbTableDriver::s_AfterChange = nullptr; }
    ~IndexCheckOff() { DbTableDriver::s_AfterChange = m_old; }

private:
    DbTableDriver::ChangeHook m_old;
};
} // namespace dbtest
