#pragma once
// The item package's tables (packtabledefs.h) for every test of the program,
// the role tables of k_g_server.mdb, and the fixture that makes their rows;
// rows are made by the tests and kept until the test ends.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "gameservertables.h"
#include "gamelib/business/tools/ipack.h"
#include "item/itemtest.h"
#include "start/kscclasses.h"
#include "packtabledefs.h"
#include "tbdata.h"

namespace packtables
{
inline void defineTables()
{
    gameservertables::defineTables();
    ASSERT_TRUE(defineGoods());
}

class PackTree : public itemtest::TreeTest
{
protected:
    static void SetUpTestSuite()
    {
        lumo2::registerPluginClasses(ksc::builtClasses());
        script::ScrivoObject::addClass("Item", new Item());
        defineTables();
    }
    void SetUp() override
    {
        TreeTest::SetUp();
        pack = new IPack();
        pack->setParent(windowA.get(), nullptr);
    }
    void TearDown() override
    {
        rows.clear();
        views.clear();
        pack = nullptr;
        itemtest::tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }

    // A row by its key in column 0, made when missing and kept until the
    // test ends; the key written with the column's width.
    template <class K> TBDATA::CDBRow& row(const char* table, K key, const char* db = kGoods)
    {
        TBDATA::CDBRow& r = rows.emplace_back();
        r.Open(db, table, 0, &key, 1);
        EXPECT_TRUE(r.IsReady()) << table;
        return r;
    }
    // An owned item: serial, entry, owner, count, quality, pack, position.
    TBDATA::CDBRow& item(int64_t serial, int32_t entry, int64_t owner = 9, int16_t count = 1, int16_t quality = 0,
                         int32_t packId = 1, int16_t position = 0, int32_t equipped = 0)
    {
        TBDATA::CDBRow& r = row("PlayerItems", serial);
        r.SetInt(1, entry);
        r.SetShort(3, count);
        r.SetBigInt(4, owner);
        r.SetShort(5, quality);
        r.SetInt(6, packId);
        r.SetInt(7, 1);
        r.SetShort(9, position);
        r.SetInt(11, equipped);
        return r;
    }
    // An item definition: slot type (column 12), stack limits (6), set id (50).
    TBDATA::CDBRow& definition(int32_t entry, int32_t slotType = 0, const char* limits = "", int32_t package = 0)
    {
        TBDATA::CDBRow& r = row("Items", entry);
        r.SetInt(12, slotType);
        r.SetString(6, limits);
        r.SetInt(50, package);
        return r;
    }
    TBDATA::CDBRow& extend(int32_t entry, const char* attrs, const char* skills = "")
    {
        TBDATA::CDBRow& r = row("ItemExtend", entry);
        r.SetString(3, attrs);
        r.SetString(4, skills);
        return r;
    }
    // A view of the whole table for the test's life.
    void keepTable(const char* table, const char* db = kGoods)
    {
        views.push_back(xref<TBDATA::CDBTable>(new TBDATA::CDBTable(db, table, true)));
    }

    std::deque<TBDATA::CDBRow> rows;
    std::vector<xref<TBDATA::CDBTable>> views;
    script::VREFT<IPack> pack;
};
} // namespace packtables
