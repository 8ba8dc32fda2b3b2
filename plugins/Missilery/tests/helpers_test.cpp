// The configuration class and the shared helpers: "MsCfg" "Init" and its
// capacities, the hit world's name from "mapareadef", frames and
// perpendiculars, the float lists of the tables, and the character and body
// look-ups through real script objects and a real physics body.
#include <cmath>
#include <string>

#include "mscommon.h"
#include "mstest.h"

namespace
{
using mstest::MsTree;
using mstest::Ref;
using namespace VMissile;

// The tree fixture plus a helper for "MsCfg"; the tests below build their items from markup and
// look them up again by name.
class MsHelpers : public MsTree
{
protected:
    // Each call loads a new "cfg" item before running "Init" on it. A test that calls this twice
    // must delete the first item in between, or call "Init" on the existing item directly.
    script::CFUNRESULT cfgInit(const script::ARGS& args)
    {
        page("<MsCfg name=cfg/>");
        return item("cfg")->fun("Init", args);
    }
};

TEST_F(MsHelpers, ConfigInitStoresTextsUpToTheirCapacity)
{
    // The lengths sit on both sides of each limit: 63 and 259 characters are the longest texts
    // kept, 64 and 260 the shortest refused. Each case crosses at most one limit, so it also shows
    // that one text does not affect the other.
    struct Case
    {
        size_t classLength, modelLength;
        bool classKept, modelKept;
    } cases[] = {{63, 259, true, true}, {64, 259, false, true}, {10, 260, true, false}};
    for (const Case& c : cases)
    {
        std::string cls(c.classLength, 'k'), model(c.modelLength, 'm');
        script::ARGS a(cls.c_str());
        a.add(model.c_str());
        a.add("snd/");
        a.add(11L);
        a.add(22L);
        a.add(33L);
        // A text that is too long is no error: it is stored as an empty string, not cut short, and
        // the other five values still arrive.
        EXPECT_FALSE(cfgInit(a).isError());
        EXPECT_EQ(std::string(msConfig().defaultClassName), c.classKept ? cls : "") << c.classLength;
        EXPECT_EQ(std::string(msConfig().modelFolder), c.modelKept ? model : "") << c.modelLength;
        EXPECT_STREQ(msConfig().soundFolder, "snd/");
        EXPECT_EQ(msConfig().setting1, 11);
        EXPECT_EQ(msConfig().setting2, 22);
        EXPECT_EQ(msConfig().setting3, 33);
        // The item goes away, and a frame passes, before the next round loads another one under
        // the same name.
        item("cfg")->del();
        frames(1);
    }
}

TEST_F(MsHelpers, ConfigInitWithFewerThanSixArgumentsFailsAndChangesNothing)
{
    // The constructor takes the first argument, so "A" with two more texts and three numbers makes
    // the full six.
    script::ARGS full("A");
    for (const char* t : {"B", "C"})
        full.add(t);
    for (long v : {1L, 2L, 3L})
        full.add(v);
    ASSERT_FALSE(cfgInit(full).isError());
    script::ARGS five("X");
    for (const char* t : {"Y", "Z"})
        five.add(t);
    five.add(7L);
    five.add(8L);
    // Runs on the item that is already configured, with values that all differ from the first
    // call, so a partial store before the count check would show up below.
    EXPECT_TRUE(item("cfg")->fun("Init", five).isError());
    EXPECT_STREQ(msConfig().defaultClassName, "A");
    EXPECT_STREQ(msConfig().modelFolder, "B");
    EXPECT_EQ(msConfig().setting3, 3);
}

TEST_F(MsHelpers, HitWorldNameFromTheAreaRow)
{
    // The name is "Hit" followed by the row's name, so an empty name leaves the prefix alone,
    // while area 99 gets a complete default name instead.
    EXPECT_EQ(g_GetHitWorldName(3), "HitCave");
    EXPECT_EQ(g_GetHitWorldName(5), "Hit") << "a row with an empty name";
    EXPECT_EQ(g_GetHitWorldName(99), "PhyHitWorldDef");
}

TEST(MsGeometry, PerpendicularsAndFrames)
{
    // The input lies along X, where a cross product with X would have no length. With Y it is
    // (1,0,0) x (0,1,0) = (0,0,1).
    const D3DXVECTOR3 p = perpendicularOf(D3DXVECTOR3(1, 0, 0));
    EXPECT_NEAR(p.x, 0, 1e-6);
    EXPECT_NEAR(p.y, 0, 1e-6);
    EXPECT_NEAR(p.z, 1, 1e-6) << "falls back to the cross product with Y";
    // The inputs need not be unit vectors, and one of them lies along Y itself; the result must
    // still have length 1 and stand at a right angle.
    for (const D3DXVECTOR3& v : {D3DXVECTOR3(0, 3, 0), D3DXVECTOR3(0.3f, -2, 5), D3DXVECTOR3(0, 0, -1)})
    {
        const D3DXVECTOR3 q = perpendicularOf(v);
        EXPECT_NEAR(D3DXVec3Length(&q), 1, 1e-5);
        EXPECT_NEAR(D3DXVec3Dot(&q, &v), 0, 1e-5);
    }
    // Axis 1: rows 1 and 2 given, row 0 their normalized cross product.
    const D3DXMATRIX m = makeFrame(1, D3DXVECTOR3(4, 5, 6), D3DXVECTOR3(0, 2, 0), D3DXVECTOR3(0, 0, 1));
    // Row 0 is (0,2,0) x (0,0,1) = (2,0,0), normalized to (1,0,0). The two given rows keep their
    // length, hence the 2 in _22.
    EXPECT_FLOAT_EQ(m._11, 1);
    EXPECT_FLOAT_EQ(m._22, 2);
    EXPECT_FLOAT_EQ(m._33, 1);
    EXPECT_FLOAT_EQ(m._41, 4);
    EXPECT_FLOAT_EQ(m._43, 6);
    EXPECT_FLOAT_EQ(m._44, 1);
    // Looking along +x: row 2 is -d, row 1 up.
    const D3DXMATRIX f = frameFromDirection(D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 0, 0));
    // With d = (1,0,0) the third row starts with -1: a frame looks along its negative z axis.
    EXPECT_FLOAT_EQ(f._31, -1);
    EXPECT_FLOAT_EQ(f._22, 1);
}

TEST(MsFloatList, ReadsUpToTheCount)
{
    struct Case
    {
        const char* text;
        int count;
        // The expected return value: true once the requested count has been read, even if more
        // text follows, as with "1;2;3;4" and a count of 3.
        bool exact;
        int read;
    } cases[] = {{"1,2", 3, false, 2}, {"1,2,3", 3, true, 3}, {"1;2;3;4", 3, true, 3}, {"", 3, false, 0},
                 {"abc", 2, false, 0}, {"-0.5 2e1", 2, true, 2}};
    for (const Case& c : cases)
    {
        // -7 occurs in none of the texts, so a slot that still holds it was not written. The array
        // is one longer than the largest count, which exposes a write past the end.
        float out[4] = {-7, -7, -7, -7};
        EXPECT_EQ(parseFloatList(c.text, c.count, out), c.exact) << c.text;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out[i] != -7.0f, i < c.read) << c.text << " value " << i;
    }
    float v[2] = {};
    ASSERT_TRUE(parseFloatList("-0.5 2e1", 2, v));
    EXPECT_FLOAT_EQ(v[0], -0.5f);
    EXPECT_FLOAT_EQ(v[1], 20.0f);
    EXPECT_FALSE(parseFloatList(nullptr, 3, v));
}

TEST_F(MsHelpers, FindUserFallsBackToTheScriptFunction)
{
    // The group answers by the script function only.
    page("<Item name=grp><Item name=hero/></Item>");
    // Only id 42 has an answer, so 41 covers a script function that returns null, and the null
    // group below covers having nobody to ask.
    item("grp")->lml("function FindUserByID(id) { if (id == 42) return find(\"hero\"); return null; }");
    Ref<Item> hero = findUserItem(42, item("grp"));
    EXPECT_EQ(hero.get(), item("hero"));
    EXPECT_FALSE(findUserItem(41, item("grp")));
    EXPECT_FALSE(findUserItem(42, nullptr));
}

TEST_F(MsHelpers, LocalCharactersBySelfOrThinkingNpc)
{
    page("<Item name=me><Item name=selfcharacter/></Item>"
         "<Item name=npc0><Item name=npccharacter/></Item>"
         "<Item name=npc1><Item name=npccharacter/></Item>"
         "<Item name=other><Item name=someone/></Item>");
    // Both NPCs have the same child name and differ only in what "GetSelfThink" answers, so the
    // name alone does not make an NPC local.
    item("npc0")->find("npccharacter", 0)->lml("function GetSelfThink() { return 0; }");
    item("npc1")->find("npccharacter", 0)->lml("function GetSelfThink() { return 1; }");
    EXPECT_TRUE(isLocalCharacter(item("me")));
    EXPECT_FALSE(isLocalCharacter(item("npc0")));
    EXPECT_TRUE(isLocalCharacter(item("npc1")));
    EXPECT_FALSE(isLocalCharacter(item("other")));
    EXPECT_FALSE(isLocalCharacter(nullptr));
}

TEST_F(MsHelpers, AreaAndGroupOfARealBody)
{
    // "bare" has neither a body nor a "GetAreaID" function and shows the defaults: area 0, group
    // -1 and three null interfaces.
    page("<Item name=hero><PhyBody name=PhyBody><HitBody name=HitBody/></PhyBody></Item><Item name=bare/>");
    item("hero")->lml("function GetAreaID() { return 12; }");
    EXPECT_EQ(getAreaIdOf(item("hero")), 12);
    EXPECT_EQ(getAreaIdOf(item("bare")), 0);
    EXPECT_EQ(getGroupIdOf(item("bare")), -1);
    // Set through the body's own script member and read back through its owner, which shows that
    // the group id comes from the body below "hero".
    item("PhyBody")->fun("SetGroupId", script::ARGS(6L));
    EXPECT_EQ(getGroupIdOf(item("hero")), 6);
    const BodyInterfaces b = getBodyInterfaces(item("hero"));
    EXPECT_EQ(b.body, item("PhyBody"));
    EXPECT_NE(b.physics, nullptr);
    EXPECT_NE(b.hitBody, nullptr);
    const BodyInterfaces none = getBodyInterfaces(item("bare"));
    EXPECT_EQ(none.body, nullptr);
    EXPECT_EQ(none.physics, nullptr);
    EXPECT_EQ(none.hitBody, nullptr);
}
} // namespace
