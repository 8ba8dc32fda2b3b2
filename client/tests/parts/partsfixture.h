#pragma once
// The parts tests' world: a folder of the program's own whose "Data" folder
// holds the parts database (tests/fixtures/parts.sql as a77parts.mdb), the
// role rows (partsserver.sql as k_g_server.mdb) and the break rows
// (partsclinet.sql as k_g_clinet.mdb), read through DocStore, with the keys
// and the relations PARTSRES and PARTSCRITCAL declared; and a tree with the
// game's classes registered in which a test stands a character with its
// parts manager. The character keeps what it sends to its group.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gamelib/cbody/parts/kspartsmgr.h"
#include "item/itemtest.h"
#include "partsdoubles.h"
#include "tbdata.h"

namespace partsfixture
{
inline constexpr char kPartsDb[] = "a77parts.mdb";
inline constexpr char kServerDb[] = "k_g_server.mdb";
inline constexpr char kClientDb[] = "k_g_clinet.mdb";

const std::string& dataFolder();
// The parts_criticaldef row of that row id (column 4).
xref<TBDATA::CDBRow> criticalRow(int32_t rowId);

std::vector<std::string> tracesWith(const std::string& text);
void clearTraces();

// One named call sent by the character.
struct Sent
{
    std::string function;
    std::string data;
    bool toGroup = false;
    bool exceptSelf = false;
};

// A character that keeps its group calls instead of sending them.
class PartsTestChar : public Item
{
    LUMO_SCRIPT_CLASS(PartsTestChar, "PartsTestChar", Item, Item)

public:
    void tog(const char* name, const void* data, int length, bool) override
    {
        sent.push_back({name, std::string(static_cast<const char*>(data), size_t(length)), true, true});
    }
    void toG(const char* name, const void* data, int length, Item* except, bool) override
    {
        sent.push_back({name, std::string(static_cast<const char*>(data), size_t(length)), true, except == this});
    }
    std::vector<Sent> sent;
};

// Little-endian fields of a payload.
std::string i32(int32_t v);
std::string f32(float v);
int32_t readI32(const std::string& s, size_t at);
float readF32(const std::string& s, size_t at);

class PartsTree : public itemtest::TreeTest
{
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A character in the room with the variables the fixture's scripts
    // count in, and its manager "parts" (not yet bound to a role).
    void makeCharacter();
    // "SETBODYID" of the manager with the call's data, as a body passes it.
    script::CFUNRESULT setBodyId(int32_t roleId, bool withData = true);
    // A variable of the map script (a number, a text), and a child's.
    double scriptNumber(const char* name) const;
    std::string scriptText(const char* name) const;
    std::string childText(const char* child, const char* name) const;
    // A script variable of the character as a whole number.
    long var(const char* name) const;
    // Calls a method of the manager by name.
    script::CFUNRESULT call(const char* method, script::ARGS args = script::ARGS());

    // The neighbours the break exchange asks, as the character's children:
    // "npccharacter" (its "think" is GetSelfThink), "Action" (keeps the last
    // "ShowParts" in "shown"), "BodyCbv" (lists the removed volumes in
    // "removed"), "PhyBody" and "ModelPose" (bones "Bip01 Head" at (0, 2, 3)
    // and "Bip01 Tail" at (0, 1, -3)); the character answers GetAreaID 3,
    // GetAreaIdLocal 4, GetObjID 55 and GetDir pi/2; the room's "__MapScript"
    // counts and keeps the arguments of AddObjBreak and AddObj.
    void makeNeighbours();

    partsdoubles::PartsTestRoom* room = nullptr;
    Item* mapScript = nullptr;
    partsdoubles::PartsTestBody* body = nullptr;
    partsdoubles::PartsTestPose* pose = nullptr;
    PartsTestChar* character = nullptr;
    KsPartsMgr* parts = nullptr;
};
} // namespace partsfixture
