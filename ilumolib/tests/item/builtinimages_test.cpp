// The built-in images: after the class registry has run, every image opens
// by its name as a memory file holding a well-formed TGA of its size, the
// same bytes the resource of its number and type holds.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumofile.h"
#include "window.h"

namespace
{
struct Group
{
    const char* type;
    int width;
    int height;
    std::vector<std::pair<const char*, unsigned>> images;
};

// Look triples in the order the numbers run: pressed, normal, hovered.
std::vector<std::pair<const char*, unsigned>> looks(const std::string& stem, unsigned first)
{
    static std::vector<std::string> names; // keeps the texts alive
    names.reserve(256);
    std::vector<std::pair<const char*, unsigned>> out;
    for (const char* suffix : {"_c", "_n", "_o"})
    {
        names.push_back(stem + suffix + ".tga");
        out.emplace_back(names.back().c_str(), first++);
    }
    return out;
}

std::vector<Group> groups()
{
    std::vector<Group> g = {
        {"BUTNIMG", 13, 13,
         {{"RC:/radio.tga", 1138}, {"RC:/radio_p.tga", 1137}, {"RC:/checkbox.tga", 1136}, {"RC:/checkbox_p.tga", 1135}}},
        {"SCROLLX", 4, 16, {{"RC:/x/bg_1.tga", 1093}, {"RC:/x/bg_3.tga", 1095}}},
        {"SCROLLX", 16, 16, {{"RC:/x/bg_2.tga", 1094}}},
        {"SCROLLY", 16, 4, {{"RC:/y/bg_1.tga", 1176}, {"RC:/y/bg_3.tga", 1178}}},
        {"SCROLLY", 16, 16, {{"RC:/y/bg_2.tga", 1177}}},
        {"SCROLLX", 4, 16, looks("RC:/x/mid1", 1099)},
        {"SCROLLX", 16, 16, looks("RC:/x/mid2", 1102)},
        {"SCROLLX", 16, 16, looks("RC:/x/mid3", 1105)},
        {"SCROLLX", 4, 16, looks("RC:/x/mid4", 1108)},
        {"SCROLLX", 16, 16, looks("RC:/x/left", 1170)},
        {"SCROLLX", 16, 16, looks("RC:/x/right", 1173)},
        {"SCROLLY", 16, 4, looks("RC:/y/mid1", 1182)},
        {"SCROLLY", 16, 16, looks("RC:/y/mid2", 1185)},
        {"SCROLLY", 16, 16, looks("RC:/y/mid3", 1188)},
        {"SCROLLY", 16, 4, looks("RC:/y/mid4", 1191)},
        {"SCROLLY", 16, 16, looks("RC:/y/up", 1194)},
        {"SCROLLY", 16, 16, looks("RC:/y/down", 1179)},
    };
    return g;
}

std::string readMemFile(const char* name)
{
    File f;
    const char* data = f.load(name, "rb");
    if (!data || f.size() <= 0)
        return {};
    return std::string(data, static_cast<size_t>(f.size()));
}
} // namespace

TEST(BuiltinImages, EveryImageIsAMemoryFileHoldingATgaOfItsSize)
{
    InitAllClass(nullptr);
    size_t total = 0;
    for (const Group& group : groups())
        for (const auto& [name, id] : group.images)
        {
            SCOPED_TRACE(name);
            ++total;
            const std::string bytes = readMemFile(name);
            ASSERT_EQ(bytes.size(), 18u + size_t(group.width) * size_t(group.height) * 4u);
            const auto* h = reinterpret_cast<const uint8_t*>(bytes.data());
            EXPECT_EQ(h[0], 0);  // no id field
            EXPECT_EQ(h[1], 0);  // no colour map
            EXPECT_EQ(h[2], 2);  // uncompressed true colour
            EXPECT_EQ(h[12] | h[13] << 8, group.width);
            EXPECT_EQ(h[14] | h[15] << 8, group.height);
            EXPECT_EQ(h[16], 32);
            EXPECT_EQ(h[17], 0x28); // 8 alpha bits, rows top down
            // The memory file holds the bytes registered under the number and type.
            const void* res = nullptr;
            size_t resSize = 0;
            ASSERT_TRUE(lumoFindResource(id, group.type, &res, &resSize));
            ASSERT_EQ(resSize, bytes.size());
            EXPECT_EQ(std::memcmp(res, bytes.data(), resSize), 0);
        }
    EXPECT_EQ(total, 46u);
}

TEST(BuiltinImages, TheThreeLooksAndTheCheckedStatesDiffer)
{
    InitAllClass(nullptr);
    const std::pair<const char*, const char*> distinct[] = {
        {"RC:/radio.tga", "RC:/radio_p.tga"},         {"RC:/checkbox.tga", "RC:/checkbox_p.tga"},
        {"RC:/x/mid2_n.tga", "RC:/x/mid2_o.tga"},     {"RC:/x/mid2_n.tga", "RC:/x/mid2_c.tga"},
        {"RC:/x/mid2_o.tga", "RC:/x/mid2_c.tga"},     {"RC:/y/up_n.tga", "RC:/y/up_o.tga"},
        {"RC:/y/up_n.tga", "RC:/y/up_c.tga"},         {"RC:/x/left_n.tga", "RC:/x/right_n.tga"},
        {"RC:/y/up_n.tga", "RC:/y/down_n.tga"},       {"RC:/x/mid2_n.tga", "RC:/x/mid3_n.tga"},
    };
    for (const auto& [a, b] : distinct)
    {
        const std::string x = readMemFile(a);
        const std::string y = readMemFile(b);
        ASSERT_FALSE(x.empty()) << a;
        ASSERT_FALSE(y.empty()) << b;
        EXPECT_NE(x, y) << a << " and " << b;
    }
    // The radio is round: its corner is clear, its centre is not.
    const std::string radio = readMemFile("RC:/radio.tga");
    ASSERT_EQ(radio.size(), 18u + 13u * 13u * 4u);
    EXPECT_EQ(static_cast<uint8_t>(radio[18 + 3]), 0);                  // alpha of (0, 0)
    EXPECT_EQ(static_cast<uint8_t>(radio[18 + (6 * 13 + 6) * 4 + 3]), 255); // alpha of (6, 6)
}
