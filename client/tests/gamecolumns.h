#pragma once
// The columns of the game's test tables: c0, c1… whole numbers, some of them
// typed as the game has them (texts, reals, bytes, flags, byte arrays), and
// the role tables of k_g_server.mdb. The unit tests, the fuzz targets and the
// benchmarks build their tables from these; a program without GoogleTest
// defines TBDATAFIXTURE_CHECK first (see tbdatafixture.h).
#include <string>
#include <utility>
#include <vector>

#include "tbdatafixture.h"

namespace gamecolumns
{
using tbdatafixture::FieldSpec;

inline constexpr FieldSpec kText{"", DBTYPE_VARCHAR, 64, false};
inline constexpr FieldSpec kReal{"", DBTYPE_SINGLE, 4, true};
inline constexpr FieldSpec kByte{"", DBTYPE_UNSIGNEDTINYINT, 1, true};
inline constexpr FieldSpec kBool{"", DBTYPE_BOOLEAN, 2, true};
inline constexpr FieldSpec kBytes{"", DBTYPE_VARBINARY, 64, false};

// `count` columns named c0, c1…, whole numbers unless `typed` says otherwise.
inline std::vector<FieldSpec> columns(int count, std::vector<std::pair<int, FieldSpec>> typed = {})
{
    static std::vector<std::string> names = []
    {
        std::vector<std::string> made;
        for (int i = 0; i < 64; ++i)
            made.push_back("c" + std::to_string(i));
        return made;
    }();
    std::vector<FieldSpec> fields;
    for (int i = 0; i < count; ++i)
        fields.push_back({names[size_t(i)].c_str(), DBTYPE_INTEGER, 4, true});
    for (auto& [index, spec] : typed)
        fields[size_t(index)] = {names[size_t(index)].c_str(), spec.type, spec.width, spec.isInline};
    return fields;
}
// The seven role tables of k_g_server.mdb in slot order, then role_pos_rote,
// each keyed by column 0.
struct RoleTable
{
    const char* name;
    std::vector<FieldSpec> fields;
};
inline std::vector<RoleTable> roleTables()
{
    return {
        {"usersvp", columns(20)},
        {"userssvp", columns(5)},
        {"userscp", columns(5)},
        {"rolesvp", columns(47, {{3, kText},
                                 {11, kText},
                                 {33, kByte},
                                 {17, kBytes},
                                 {18, kBytes},
                                 {19, kBytes},
                                 {21, kBytes},
                                 {32, kBytes},
                                 {35, kBytes},
                                 {37, kText},
                                 {39, kBytes},
                                 {40, kBytes},
                                 {41, kBytes},
                                 {44, kBytes}})},
        {"rolessvp", columns(45)},
        {"rolescp",
         columns(45, {{6, kText}, {14, kBool}, {15, kBool}, {38, kText}, {40, kText}, {41, kText}, {44, kBytes}})},
        {"role_show", columns(30)},
        {"role_pos_rote",
         columns(7, {{1, kReal}, {2, kReal}, {3, kReal}, {4, kReal}, {5, kReal}, {6, kReal}})},
    };
}
} // namespace gamecolumns
