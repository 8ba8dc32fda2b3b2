#pragma once
// The item package's tables of k_g_goods.mdb, in memory for every test of the
// program, and the fixture that makes their rows. PlayerItems has the
// package's columns: 0 serial (64-bit key), 1 entryId, 2 a 64-bit value,
// 3 num (16-bit), 4 ownerId (64-bit), 5 quality (16-bit), 6 packId, 7 state,
// 8 and 9 (packPos) 16-bit, 10 the gem block, 11 equippos, 12 64-bit,
// 13 16-bit. Rows are made by the tests and kept until the test ends.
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
#include "tbdata.h"
#include "tbdatafixture.h"

namespace packtables
{
using tbdatafixture::FieldSpec;
using tbdatafixture::TableBuilder;

inline constexpr char kGoods[] = "k_g_goods.mdb";

inline FieldSpec big(const char* name) { return {name, DBTYPE_BIGINT, 8, true}; }
inline FieldSpec i32(const char* name) { return {name, DBTYPE_INTEGER, 4, true}; }
inline FieldSpec i16(const char* name) { return {name, DBTYPE_SMALLINT, 2, true}; }
inline FieldSpec text(const char* name) { return {name, DBTYPE_VARCHAR, 255, false}; }
inline FieldSpec bytes(const char* name, uint16_t width = 4096) { return {name, DBTYPE_VARBINARY, width, false}; }

// count columns c0, c1...: 32-bit but for the typed ones.
inline std::vector<FieldSpec> columns(int count, std::vector<std::pair<int, FieldSpec>> typed = {})
{
    static std::deque<std::string> names;
    std::vector<FieldSpec> out;
    for (int i = 0; i < count; ++i)
    {
        names.push_back("c" + std::to_string(i));
        out.push_back(i32(names.back().c_str()));
    }
    for (auto& [i, f] : typed)
    {
        if (!f.name || !*f.name)
            f.name = out[size_t(i)].name;
        out[size_t(i)] = f;
    }
    return out;
}

inline void defineTables()
{
    gameservertables::defineTables();
    static std::once_flag once;
    std::call_once(once, []
    {
        std::vector<tbdatafixture::TestTable> goods;
        goods.push_back({"PlayerItems",
                         TableBuilder({big("serial"), i32("entryId"), big("c2"), i16("num"), big("ownerId"),
                                       i16("quality"), i32("packId"), i32("state"), i16("c8"), i16("packPos"),
                                       bytes("inlay", 256), i32("equippos"), big("c12"), i16("c13")}),
                         0});
        goods.push_back({"Items", TableBuilder(columns(51, {{3, text("")}, {6, text("")}})), 0});
        goods.push_back({"ItemExtend",
                         TableBuilder(columns(8, {{3, text("")}, {4, text("")}, {5, i32("AmmoType")},
                                                  {6, text("")}, {7, text("")}})),
                         0});
        goods.push_back({"ItemLimit", TableBuilder(columns(32)), 0});
        goods.push_back({"ItemQuality",
                         TableBuilder({i32("id"), i32("EntryId"), i32("Quality"), text("attrs"), text("skills")}), 0});
        goods.push_back({"ItemPackage", TableBuilder(columns(24, {{18, text("")}, {19, text("")}})), 0});
        goods.push_back({"InlayItem", TableBuilder(columns(7, {{6, text("")}})), 0});
        goods.push_back({"PlayerMails", TableBuilder(columns(8, {{0, big("")}, {7, bytes("", 30000)}})), 0});
        goods.push_back({"Auction", TableBuilder(columns(5, {{0, big("")}, {4, bytes("", 256)}})), 0});
        std::vector<std::pair<int, FieldSpec>> bar = {{0, big("")}, {1, big("")}};
        for (int k = 0; k < 8; ++k)
            bar.push_back({3 + 2 * k, i16("")});
        goods.push_back({"PlayerColumn", TableBuilder(columns(19, bar)), 0});
        // A table the save files are tried on.
        goods.push_back({"SaveRows", TableBuilder({i32("id"), i32("n"), text("name"), bytes("blob", 64)}), 0});
        goods.push_back({"EmptyRows", TableBuilder({i32("id"), i32("n")}), 0});
        ASSERT_TRUE(tbdatafixture::addTestDatabase(kGoods, std::move(goods)));
    });
}

// Little-endian pieces of blobs.
inline void put(std::string& out, int64_t v, int width)
{
    for (int i = 0; i < width; ++i)
        out.push_back(char(uint64_t(v) >> (8 * i) & 0xFF));
}

// A gem block with values A, B, C and gems (entry, quality).
inline std::string inlay(int16_t a, int16_t b, int16_t c, std::vector<std::pair<int32_t, int8_t>> gems = {})
{
    std::string out;
    put(out, a, 2);
    put(out, b, 2);
    put(out, c, 2);
    put(out, 0, 2);
    for (int i = 0; i < 6; ++i)
    {
        const auto gem = i < int(gems.size()) ? gems[size_t(i)] : std::pair<int32_t, int8_t>{0, 0};
        put(out, gem.first, 4);
        put(out, gem.second, 1);
        put(out, 0, 3);
    }
    return out;
}

inline std::string packedItem(int16_t count, int16_t quality, int64_t value, const std::string& gems)
{
    std::string out;
    put(out, count, 2);
    put(out, quality, 2);
    put(out, value, 8);
    return out + gems;
}

class PackTree : public itemtest::TreeTest
{
protected:
    static void SetUpTestSuite()
    {
        lumo2::registerPluginClasses(ksc::builtClasses());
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
