#pragma once
// The item package's tables of k_g_goods.mdb as the tests and the benchmark
// build them in memory. PlayerItems has the package's columns: 0 serial
// (64-bit key), 1 entryId, 2 a 64-bit value, 3 num (16-bit), 4 ownerId
// (64-bit), 5 quality (16-bit), 6 packId, 7 state, 8 and 9 (packPos)
// 16-bit, 10 the gem block, 11 equippos, 12 64-bit, 13 16-bit. The tables
// start empty: rows are made by their users.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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

inline bool defineGoods()
{
    static std::once_flag once;
    static bool done = false;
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
        done = tbdatafixture::addTestDatabase(kGoods, std::move(goods));
    });
    return done;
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

} // namespace packtables
