#pragma once
// The test database of the database script objects' tests ("dbobjects.mdb"),
// and a root item whose gml creates the objects through the script engine.
//
// The tables are handed to TableCache by the program's test DocStore: the
// first test environment of the program that needs one installs it, later
// ones add their tables to it (TableCache keeps the first DocStore it finds).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "item.h"
#include "keeping_probe.h"
#include "scrivoobject.h"
#include "tbdata.h"
#include "tbdatafixture.h"

namespace dbobjectstest
{
inline const char kDb[] = "dbobjects.mdb";

// goods: every typed field once; key id.
enum GoodsField
{
    gId,
    gKind,
    gName,
    gPrice,
    gFlag,
    gSmall,
    gBig,
    gRatio,
    gDbl,
    gWhen,
    gCount,
    gFieldCount
};

inline tbdatafixture::TableBuilder goodsTable()
{
    tbdatafixture::TableBuilder t(tbdatafixture::everyTypeFields({"count", DBTYPE_INTEGER, 4, true}));
    // The counts add up to 10.
    const int32_t kCounts[] = {5, 7, -2, 0, 0};
    for (int id = 1; id <= 5; ++id)
    {
        const DbDateTime when{uint16_t(2009), 6, 0, 18, 15, 33, uint16_t(20 + id), 0};
        t.row()
            .set(gId, int32_t(id))
            .set(gKind, uint8_t(id == 2 ? 200 : id))
            .text(gName, "goods" + std::to_string(id))
            .set(gPrice, int32_t(id * 100))
            .set(gFlag, uint16_t(id % 2 ? 0xFFFF : 0))
            .set(gSmall, int16_t(-id))
            .set(gBig, int64_t(9000000000) + id)
            .set(gRatio, float(id) / 2)
            .set(gDbl, double(id) / 4)
            .set(gWhen, when)
            .set(gCount, kCounts[id - 1]);
    }
    return t;
}

// people: a text key (name) and a level.
inline tbdatafixture::TableBuilder peopleTable()
{
    tbdatafixture::TableBuilder t({{"name", DBTYPE_VARCHAR, 32, false}, {"level", DBTYPE_INTEGER, 4, true}});
    int level = 1;
    for (const char* name : {"alpha", "beta", "two words", "o'neil"})
        t.row().text(0, name).set(1, int32_t(level++));
    return t;
}

// wide: a 64-bit key and a value.
inline tbdatafixture::TableBuilder wideTable()
{
    tbdatafixture::TableBuilder t({{"id", DBTYPE_BIGINT, 8, true}, {"val", DBTYPE_INTEGER, 4, true}});
    t.row().set(0, int64_t(12345678901)).set(1, int32_t(11));
    t.row().set(0, int64_t(9000000000)).set(1, int32_t(22));
    return t;
}

// ten: ids 1 to 10.
inline tbdatafixture::TableBuilder tenTable()
{
    tbdatafixture::TableBuilder t({{"id", DBTYPE_INTEGER, 4, true}, {"v", DBTYPE_INTEGER, 4, true}});
    for (int id = 1; id <= 10; ++id)
        t.row().set(0, int32_t(id)).set(1, int32_t(id * 10));
    return t;
}

// late: rows the field binding tests add while a binding waits; id 1 only
// at start.
inline tbdatafixture::TableBuilder lateTable()
{
    tbdatafixture::TableBuilder t({{"id", DBTYPE_INTEGER, 4, true}, {"val", DBTYPE_INTEGER, 4, true}});
    t.row().set(0, int32_t(1)).set(1, int32_t(100));
    return t;
}

// Adds the tables to the program's test DocStore (installing it when no
// environment did yet) and defines the database once.
class Environment : public testing::Environment
{
public:
    void SetUp() override
    {
        static bool done = false;
        if (done)
            return;
        done = true;
        ASSERT_TRUE(tbdatafixture::addTestDatabase(kDb, {{"goods", goodsTable(), 0},
                                                          {"people", peopleTable(), 0},
                                                          {"wide", wideTable(), 0},
                                                          {"ten", tenTable(), 0},
                                                          {"late", lateTable(), 0}}));
        // Rows stay in memory while a handle holds them: hold them all.
        for (int32_t id = 1; id <= 5; ++id)
            keep().emplace_back(new TBDATA::CDBRow(kDb, "goods", 0, &id, 0));
        for (const char* name : {"alpha", "beta", "two words", "o'neil"})
            keep().emplace_back(new TBDATA::CDBRow(kDb, "people", 0, name, 0));
        for (int64_t id : {int64_t(12345678901), int64_t(9000000000)})
            keep().emplace_back(new TBDATA::CDBRow(kDb, "wide", 0, &id, 0));
        for (int32_t id = 1; id <= 10; ++id)
            keep().emplace_back(new TBDATA::CDBRow(kDb, "ten", 0, &id, 0));
        const int32_t lateId = 1;
        keep().emplace_back(new TBDATA::CDBRow(kDb, "late", 0, &lateId, 0));
        for (const xref<TBDATA::CDBRow>& row : keep())
            ASSERT_TRUE(row->IsValid());
    }
    void TearDown() override { keep().clear(); }

    static std::vector<xref<TBDATA::CDBRow>>& keep()
    {
        static std::vector<xref<TBDATA::CDBRow>> rows;
        return rows;
    }
};

inline testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new Environment);

inline xref<TBDATA::CDBRow> goods(int32_t id)
{
    return xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kDb, "goods", gId, &id, 0));
}

// A plain root item that scripts run in; deleted with its children after
// each test.
class ScriptTest : public testing::Test
{
protected:
    void SetUp() override { root = new Item(); }
    void TearDown() override
    {
        root->del();
        root->__tidy();
        root = nullptr;
    }

    // Runs gml in the root; the value of a one-expression text.
    VREF run(const std::string& code) { return root->lml(code.c_str()); }
    std::string text(const std::string& code)
    {
        VREF v = run(code);
        return v ? std::string(v->to_string()) : std::string("<none>");
    }
    long number(const std::string& code)
    {
        VREF v = run(code);
        return v ? v->to_long() : -999999;
    }
    // A native call of a member with numbers and texts as arguments.
    static script::CFUNRESULT call(script::ScrivoObject* object, const char* name, const script::ARGS& args)
    {
        return object->fun(name, args);
    }

    script::VREFT<Item> root;
};

// Whether a kept trace line is exactly text.
inline bool tracedExactly(const std::string& text)
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    for (const std::string& line : keepingprobe::g_traced)
        if (line == text)
            return true;
    return false;
}
inline void clearTraces()
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    keepingprobe::g_traced.clear();
}
} // namespace dbobjectstest
