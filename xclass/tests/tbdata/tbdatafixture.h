#pragma once
// A database for tests of the database's users: tables built in memory and
// handed to TableCache by a DocStore of the test's own, published in the
// service registry before TableCache is loaded from the program's folder.
//
//   static FakeDocStore* store = new FakeDocStore;       // lives for the run
//   store->tables.emplace(std::make_pair(std::string("x.mdb"), std::string("t")), builder);
//   ASSERT_TRUE(installFakeDocStore(store));
//   TBDATA::GetDBSetInterface()->SetDBDriver("", "x.mdb", "Access", "", "");
//
// The test program links OrvaneCore, tbdata, tabledb_common and
// tabledb_backends_headers, and places TBDATA_DEFINE_GETTERS() with its other
// service getters. A program without GoogleTest (a fuzz target) defines
// TBDATAFIXTURE_CHECK(condition), what a failed step of building a table
// does, before it includes this; in tests the step fails the test.
#ifndef TBDATAFIXTURE_CHECK
#include <gtest/gtest.h>
#define TBDATAFIXTURE_CHECK(condition) EXPECT_TRUE(condition)
#endif

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dataset.h"
#include "filedatainterface.h"
#include "memmanage.h"
#include "qfxmodule.h"
#include "tbdata.h"
#include "xmem.h"
#include "xsharedatamap.h"

namespace tbdatafixture
{
struct FieldSpec
{
    const char* name;
    int type;
    uint16_t width;
    bool isInline;
};

// The typed tables of the tests start with one field of each stored type,
// in this order: id, kind, name, price, flag, small, big, ratio, dbl, when;
// `last` follows them.
inline std::vector<FieldSpec> everyTypeFields(FieldSpec last)
{
    return {{"id", DBTYPE_INTEGER, 4, true},     {"kind", DBTYPE_UNSIGNEDTINYINT, 1, true},
            {"name", DBTYPE_VARCHAR, 32, false}, {"price", DBTYPE_INTEGER, 4, true},
            {"flag", DBTYPE_BOOLEAN, 2, true},   {"small", DBTYPE_SMALLINT, 2, true},
            {"big", DBTYPE_BIGINT, 8, true},     {"ratio", DBTYPE_SINGLE, 4, true},
            {"dbl", DBTYPE_DOUBLE, 8, true},     {"when", DBTYPE_DATE, 16, true},
            last};
}

inline xref<DbMemMgr> bufferOf(const std::string& bytes)
{
    xref<DbMemMgr> buffer(new DbMemMgr);
    TBDATAFIXTURE_CHECK(buffer->CreateBuf(uint32_t(bytes.size())));
    if (!bytes.empty())
        std::memcpy(buffer->buf, bytes.data(), bytes.size());
    return buffer;
}

// A table as DocStore hands it over: the definition image, the rows block and
// the variable data (texts as {u16 length, bytes with NUL} at an offset).
class TableBuilder
{
public:
    explicit TableBuilder(std::vector<FieldSpec> fields) : m_fields(std::move(fields))
    {
        DatasetDataDef def;
        DatasetDataDefOper::SetFieldCount(uint32_t(m_fields.size()), def);
        uint16_t n = 0;
        for (const FieldSpec& f : m_fields)
            TBDATAFIXTURE_CHECK(DatasetDataDefOper::SetFieldDef(def, n++, f.type, f.width, f.isInline, f.name));
        xmem out(__FILE__, __LINE__, "TableBuilder", 64, 64);
        TBDATAFIXTURE_CHECK(DatasetDataDefOper::WriteImage(out, def));
        m_image.assign(out.getBuf(), out.size());
        DatasetDataDef loaded;
        xref<DbMemMgr> image = bufferOf(m_image);
        TBDATAFIXTURE_CHECK(DatasetDataDefOper::LoadImage(loaded, image));
        for (FieldDef* f : loaded.fields)
            m_places.push_back({f->offset, f->width});
        m_rowSize = loaded.rowSize;
        m_var.assign(2, '\0');
    }
    TableBuilder& row()
    {
        m_rows.append(m_rowSize, '\0');
        return *this;
    }
    template <class T> TableBuilder& set(int field, T value)
    {
        const Place& p = m_places[size_t(field)];
        std::memcpy(&m_rows[m_rows.size() - m_rowSize + p.offset], &value,
                    std::min<size_t>(p.width, sizeof value));
        return *this;
    }
    TableBuilder& text(int field, const std::string& value)
    {
        const Place& p = m_places[size_t(field)];
        uint64_t slot = m_var.size();
        uint16_t length = uint16_t(value.size() + 1);
        m_var.append(reinterpret_cast<const char*>(&length), 2);
        m_var.append(value.c_str(), value.size() + 1);
        std::memcpy(&m_rows[m_rows.size() - m_rowSize + p.offset], &slot, 8);
        return *this;
    }

    std::string m_image;
    std::string m_rows;
    std::string m_var;

private:
    struct Place
    {
        uint16_t offset;
        uint16_t width;
    };
    std::vector<FieldSpec> m_fields;
    std::vector<Place> m_places;
    uint32_t m_rowSize = 0;
};

inline constexpr char kDocStoreKey[] = "_system_instance_save_CFileDataInterface";
inline constexpr char kDocStoreDateKey[] = "_system_instance_save_time_CFileDataInterface";

inline CFileDataInterface* publishedDocStore()
{
    return reinterpret_cast<CFileDataInterface*>(uintptr_t(xsharedatamap::instance()->get(kDocStoreKey)));
}

// DocStore for the tests: tables built in memory, handed to the set's
// CreateTable when TableCache asks for them. A database the store holds no
// table of is DocStore's own: a test program that also reads real files runs
// its tests in one process in any order.
class FakeDocStore : public CFileDataInterface
{
public:
    // The rows come with the definition also where only the definition is
    // asked for: the set copies them into a table of its own.
    bool GetDbTableData(const char* folder, const char* database, const char* table, int number,
                        bool definitionOnly) override
    {
        if (!holds(database))
        {
            CFileDataInterface* real = realStore();
            return real && real->GetDbTableData(folder, database, table, number, definitionOnly);
        }
        auto found = tables.find({database, table});
        if (found == tables.end())
            return false;
        const TableBuilder& t = found->second;
        return TBDATA::GetDBSetInterface()->CreateTable(database, table, bufferOf(t.m_image),
                                                        bufferOf(t.m_rows), bufferOf(t.m_var));
    }
    bool SetDbFieldData(const char* folder, const char* database, int keyField, const void* keyValue,
                        int keyLength, const char* sql, int field, const void* value, uint16_t length) override
    {
        if (holds(database))
            return false;
        CFileDataInterface* real = realStore();
        return real &&
               real->SetDbFieldData(folder, database, keyField, keyValue, keyLength, sql, field, value, length);
    }
    xref<iAdoDataBase>& CreateAdoDataBase(xref<iAdoDataBase>& out) override
    {
        CFileDataInterface* real = realStore();
        return real ? real->CreateAdoDataBase(out) : out;
    }
    void ShowBuffers() override
    {
        if (m_real)
            m_real->ShowBuffers();
    }
    void ShowBufferCount() override
    {
        if (m_real)
            m_real->ShowBufferCount();
    }

    // The store published before this one (installFakeDocStore).
    void follow(CFileDataInterface* before)
    {
        if (auto* fake = dynamic_cast<FakeDocStore*>(before))
            before = fake->m_real;
        if (before && before != this)
            m_real = before;
    }

    std::map<std::pair<std::string, std::string>, TableBuilder> tables;

private:
    bool holds(const char* database) const
    {
        if (!database)
            return false;
        auto at = tables.lower_bound({database, std::string()});
        return at != tables.end() && at->first.first == database;
    }
    // DocStore itself: published before this store, or loaded beside the
    // program when first needed; its start publishes it, and this store
    // takes its place back (the date it published stays).
    CFileDataInterface* realStore()
    {
        if (m_real || m_triedReal)
            return m_real;
        m_triedReal = true;
        if (!LoadLibraryBesideProgram("DocStore.dll"))
            return nullptr;
        CFileDataInterface* published = publishedDocStore();
        if (published && published != this)
        {
            m_real = published;
            xsharedatamap::instance()->set(kDocStoreKey, uintptr_t(static_cast<CFileDataInterface*>(this)));
        }
        return m_real;
    }

    CFileDataInterface* m_real = nullptr;
    bool m_triedReal = false;
};


// Publishes the store as the DocStore service and loads TableCache beside the
// program; the store must outlive the run. TableCache keeps the store it
// finds first: where DocStore itself was found before, the tables of this
// store are not read. The date DocStore published stays: that copy is its
// only one.
inline bool installFakeDocStore(FakeDocStore* store)
{
    static const char date[] = "2010-2-25";
    xsharedatamap* map = xsharedatamap::instance();
    store->follow(publishedDocStore());
    if (!map->get(kDocStoreDateKey))
        map->set(kDocStoreDateKey, uintptr_t(date));
    map->set(kDocStoreKey, uintptr_t(static_cast<CFileDataInterface*>(store)));
    return LoadLibraryBesideProgram("TableCache.dll") != nullptr;
}

// The one test store of the process: TableCache keeps the first store it
// finds, so every test file of a program adds its tables to the store that is
// already published, and the first one publishes it (and loads TableCache).
// Null when TableCache cannot be loaded. The store lives for the run.
inline FakeDocStore* sharedFakeDocStore()
{
    if (auto* store = dynamic_cast<FakeDocStore*>(publishedDocStore()))
        return store;
    auto* store = new FakeDocStore;
    return installFakeDocStore(store) ? store : nullptr;
}

// A table of a test database: its name, its rows and its key field.
struct TestTable
{
    const char* name;
    TableBuilder rows;
    int keyField;
};

// Defines the database's data source, once for the program: the set takes a
// database's source only once, and test files that each add tables of one
// database share it. False without the set.
inline bool defineDatabase(const char* db, const char* kind = "Access")
{
    CDBSetInterface* set = TBDATA::GetDBSetInterface();
    if (!set)
        return false;
    static std::mutex lock;
    static std::set<std::string> defined;
    std::lock_guard<std::mutex> guard(lock);
    if (defined.insert(db).second)
        set->SetDBDriver("", db, kind, "", "");
    return true;
}

// Adds the tables of one database to the program's test store and defines the
// database (driver "Access", each table keyed by its key field). False when
// the store or the database set-up cannot be had.
inline bool addTestDatabase(const char* db, std::vector<TestTable> tables)
{
    FakeDocStore* store = sharedFakeDocStore();
    if (!store)
        return false;
    for (TestTable& t : tables)
        store->tables.emplace(std::make_pair(std::string(db), std::string(t.name)), std::move(t.rows));
    CDBSetInterface* set = TBDATA::GetDBSetInterface();
    if (!set || !defineDatabase(db))
        return false;
    for (const TestTable& t : tables)
        set->SetRowKey(db, t.name, t.keyField, DBUSETYPE_NORMAL);
    return true;
}

// The row block hook that the database's script binding registers for
// ItemIo::GetSomeDbRowBuf at start, for programs that run without it: the
// row count, one size per row, then the records (the row's own transfer
// form; a missing row gives a record of length 0). The records go straight
// after the sizes, which are filled in once every record is written.
inline int rowBlockHook(xmem& out, xref<TBDATA::CDBRow>* rows, int count, const uint8_t* fields, int fieldCount,
                        const char* db, const char* table)
{
    if (!rows || count < 0)
        count = 0;
    const size_t start = out.size();
    out.addInt(uint32_t(count));
    const size_t sizesAt = out.size();
    if (!out.getBuf(sizesAt, 4 * size_t(count)))
    {
        out.setSize(start);
        return 0;
    }
    for (int i = 0; i < count; ++i)
    {
        // The rows lie anywhere: the buffer objects 8 rows on are asked for,
        // and the records 4 rows on, whose objects were asked for before.
        if (i + 8 < count && rows[i + 8])
            rows[i + 8]->PrefetchRow(0);
        if (i + 4 < count && rows[i + 4])
            rows[i + 4]->PrefetchRow(1);
        const size_t before = out.size();
        if (rows[i])
            rows[i]->GetRowBuf(&out, fields, fieldCount, db, table);
        const uint32_t size = uint32_t(out.size() - before);
        std::memcpy(out.getBuf(sizesAt + 4 * size_t(i)), &size, sizeof size);
    }
    return 1;
}
} // namespace tbdatafixture
