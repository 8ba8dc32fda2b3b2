/*
 * Seeds the shared fake document store with one table of states and assembles command records as
 * raw byte strings. Each record is a kind byte, a 16-bit time difference with its low byte first,
 * then the kind's own fields. Records joined with + therefore form one payload that a player reads
 * from front to back. A test calls defineTables before it puts kStateDb into a role row and hands
 * kRole to a state machine.
 */
#pragma once
// The tables of the command tests' remote character (its role row names a
// statedef database of states with durations) and "UserCmd" records built
// by hand.
#include <mutex>
#include <string>

#include "game/user/cmd/usercmd.h"
#include "gamecolumns.h"
#include "gameservertables.h"
#include "gamestatic/gamestatic.h"

namespace cmdtables
{
constexpr char kStateDb[] = "cmdrole.mdb";
constexpr int32_t kRole = 4501;
constexpr int32_t kLongState = 310;  // lasts 5000 ms
constexpr int32_t kShortState = 311; // lasts 500 ms

// Fixtures call this for each test, but the state table lives in a shared store, so the flag lets
// it be filled once per process.
inline void defineTables()
{
    gameservertables::defineTables();
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       using gamecolumns::columns;
                       using tbdatafixture::TableBuilder;
                       TableBuilder states(columns(13, {{12, gamecolumns::kBool}}));
                       const int32_t rows[][3] = {{1, 0, 0},
                                                  {50, 100000, 50},
                                                  {70, 0, 0},
                                                  {93, 0, 0},
                                                  {95, 100000, 95},
                                                  {kLongState, 5000, 93},
                                                  {kShortState, 500, 93}};
                       for (const auto& r : rows)
                           states.row().set(0, r[0]).set(3, r[1]).set(9, r[2]).set(12, int16_t(0));
                       tbdatafixture::FakeDocStore* store = tbdatafixture::sharedFakeDocStore();
                       // A fatal assertion returns from the enclosing function, which must be
                       // void; here that is the lambda.
                       ASSERT_NE(store, nullptr);
                       store->tables.emplace(std::make_pair(std::string(kStateDb), std::string("statedef")),
                                             states);
                       tbdatafixture::defineDatabase(kStateDb);
                       TBDATA::GetDBSetInterface()->SetRowKey(kStateDb, "statedef", 0, DBUSETYPE_BUF);
                   });
}

// The braces pick the character-list constructor, so zero bytes count too: 4464 (0x1170) gives 70
// 11, and 0 gives two zero bytes.
inline std::string u16(uint16_t v)
{
    return std::string{char(v & 0xFF), char(v >> 8)};
}

// Going through unsigned makes the shifts well defined for negatives: -2 gives FE FF FF FF.
inline std::string i32(int32_t v)
{
    const uint32_t u = uint32_t(v);
    return std::string{char(u), char(u >> 8), char(u >> 16), char(u >> 24)};
}

// Nine bytes in all. NaN and infinity are encoded too, which lets tests send positions that must
// be refused.
inline std::string move(uint16_t dt, float x, float y, float z)
{
    return std::string(1, char(1)) + u16(dt) + u16(usercmd::ToHalf(x)) + u16(usercmd::ToHalf(y)) +
           u16(usercmd::ToHalf(z));
}
inline std::string equip(uint16_t dt)
{
    return std::string(1, char(2)) + u16(dt);
}
inline std::string standby(uint16_t dt)
{
    return std::string(1, char(0)) + u16(dt);
}
inline std::string social(uint16_t dt, int32_t state)
{
    return std::string(1, char(4)) + u16(dt) + i32(state);
}
inline std::string area(uint16_t dt, int32_t a, int32_t b)
{
    return std::string(1, char(3)) + u16(dt) + i32(a) + i32(b);
}

} // namespace cmdtables
