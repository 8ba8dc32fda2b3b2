// The effect tables of the fixture databases read through EffTools' record
// caches, the composed-effect and side-settings files, and the whole-table
// lookups.
#include <gtest/gtest.h>

#include <cmath>

#include "effect/efftools.h"
#include "effect/shadercontrol.h"
#include "effectworld.h"

namespace
{
using effectworld::BoxCatcher;
using effectworld::writeFile;

// The edit switch back at 0 whatever the test does.
struct EditSwitch
{
    // The switch is shared by the whole process, so it holds for any lookup made until the
    // enclosing block ends, even one a failed ASSERT leaves early. The destructor writes 0 and not
    // the former value, so an inner switch would also end an outer one.
    explicit EditSwitch(int on) { EffTools::m_iEdit = on; }
    ~EditSwitch() { EffTools::m_iEdit = 0; }
};

// Changes one integer cell in the table itself and tells EffTools nothing, which is what lets a
// test set a cached record against a newer row. A failed ASSERT here returns from this helper
// only; the calling test runs on.
void setInt(const char* db, const char* table, int32_t key, int column, int value)
{
    TBDATA::CDBRow row(db, table, 0, &key, 0);
    ASSERT_TRUE(row.IsValid());
    ASSERT_TRUE(row.SetInt(column, value));
}

// The effect tools cache what they read for the process: each test starts
// without what earlier ones left.
class FreshEffTools : public testing::Test
{
protected:
    // Runs before each test and not after it. ShaderControl is cleared by a call of its own next
    // to EffTools' one, so a new cache in either class needs clearing here too.
    void SetUp() override
    {
        effectworld::world();
        EffTools::ClearCaches();
        ShaderControl::ClearCacheForTest();
    }
};
using EffToolsTablesTest = FreshEffTools;
using EffToolsFilesTest = FreshEffTools;

// Pointers tell a cached record from a new one: the same address with the old duration means the
// entry was reused, another address means a separate entry. The entry belongs to the pair of owner
// key and effect id.
TEST_F(EffToolsTablesTest, EffectDefinitionsAreCachedPerOwnerKeyFoundOrNot)
{
    effectworld::world();
    // Owner keys of this test only: the caches live for the process.
    EffDefInfo* def = EffTools::FindEffDef(101, 1001, effectworld::kClientDb, 0);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->iFound, 1);
    EXPECT_EQ(def->iDuration, 500);
    EXPECT_EQ(def->iEndMode, 0);

    // The table changes: the cached record stays for this owner key, another
    // owner key reads the row again.
    setInt(effectworld::kClientDb, "effectdef", 1001, 2, 650);
    // The row now holds 650 in column 2, the one read as iDuration, yet owner key 101 still gets
    // its first record with 500.
    EXPECT_EQ(EffTools::FindEffDef(101, 1001, effectworld::kClientDb, 0), def);
    EXPECT_EQ(def->iDuration, 500);
    EffDefInfo* other = EffTools::FindEffDef(102, 1001, effectworld::kClientDb, 0);
    EXPECT_NE(other, def);
    EXPECT_EQ(other->iDuration, 650);

    // A missing id is cached as not found, with the defaults.
    EffDefInfo* missing = EffTools::FindEffDef(101, 4242, effectworld::kClientDb, 0);
    // A miss gives a record and not null, so a caller has to look at iFound; a duration of 100
    // alone does not tell a missing row from a real one.
    EXPECT_EQ(missing->iFound, 0);
    EXPECT_EQ(missing->iDuration, 100);
    EXPECT_EQ(missing->iEndMode, 1);
    EXPECT_EQ(EffTools::FindEffDef(101, 4242, effectworld::kClientDb, 0), missing);

    // With the edit switch on every lookup reads again, into the same entry.
    {
        EditSwitch edit(1);
        EffDefInfo* fresh = EffTools::FindEffDef(101, 1001, effectworld::kClientDb, 0);
        // The entry is filled again in place, so a pointer kept from an earlier lookup sees the
        // new 650 as well.
        EXPECT_EQ(fresh, def);
        EXPECT_EQ(fresh->iDuration, 650);
    }
    setInt(effectworld::kClientDb, "effectdef", 1001, 2, 500);
    // The table is back at 500, but the switch is off again, so the 650 read in edit mode stays
    // cached. What edit mode reads outlives it.
    EXPECT_EQ(EffTools::FindEffDef(101, 1001, effectworld::kClientDb, 0)->iDuration, 650);
}

// The id 20001 has a duration of 1500 in one database and 700 in the other, so the duration shows
// which one was really read. Types below 1000 get a file named after 10000 plus the type, as 999
// gives a10999user.mdb; 1000 goes to k_g_clinet.mdb, and so does -1, which as an unsigned 32-bit
// number is 4294967295.
TEST_F(EffToolsTablesTest, MonsterEffectsComeFromTheMonstersOwnDatabase)
{
    effectworld::world();
    struct Case
    {
        int monsterType;
        const char* db;
        int duration;
    } cases[] = {
        {999, "a10999user.mdb", 1500},
        {1000, "k_g_clinet.mdb", 700},
        {-1, "k_g_clinet.mdb", 700}, // below 1000 only as unsigned
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.monsterType);
        const std::string db = EffTools::EffDbName(c.monsterType);
        EXPECT_EQ(db, c.db);
        // Owner and table key: the monster type + 10000.
        EffDefInfo* def = EffTools::FindEffDef(c.monsterType + 10000, 20001, db.c_str(), c.monsterType + 10000);
        EXPECT_EQ(def->iFound, 1);
        EXPECT_EQ(def->iDuration, c.duration);
    }
    EXPECT_EQ(EffTools::EffDbName(7), "a10007user.mdb");
    // The owner key is again the type plus 10000, here 999 + 10000. The size is asserted first
    // because the next line indexes the vector.
    std::vector<EffRelationInfo>* rel = EffTools::FindEff_RelationVec(10999, 20001, "a10999user.mdb");
    ASSERT_EQ(rel->size(), 1u);
    EXPECT_EQ((*rel)[0].iMainId, 5);
}

TEST_F(EffToolsTablesTest, SubEffectRecordsReadTheirColumns)
{
    effectworld::world();
    // The ids read here are keys for the lookups further down: iMainId 1 is the main record and
    // iTransId 1 the transform record that are read below under the same owner key 201.
    std::vector<EffRelationInfo>* rel = EffTools::FindEff_RelationVec(201, 1001, effectworld::kClientDb);
    ASSERT_EQ(rel->size(), 2u);
    EXPECT_EQ((*rel)[0].iFound, 1);
    EXPECT_EQ((*rel)[0].iMainId, 1);
    EXPECT_EQ((*rel)[0].iTransId, 1);
    EXPECT_EQ((*rel)[0].iShaderId, -1);
    EXPECT_EQ((*rel)[0].iBindId, 1);
    EXPECT_EQ((*rel)[1].iMainId, 2);
    EXPECT_EQ((*rel)[1].iTransId, -1);
    EXPECT_EQ((*rel)[1].iShaderId, 1);
    EXPECT_EQ((*rel)[1].iBindId, 2);
    // An unknown effect id gives an empty vector and not a null pointer, so callers may loop over
    // the result without a check.
    EXPECT_TRUE(EffTools::FindEff_RelationVec(201, 4242, effectworld::kClientDb)->empty());

    SubEffMainInfo* main = EffTools::FindSubEffMain(201, 1);
    EXPECT_EQ(main->iFound, 1);
    EXPECT_EQ(main->sFile, "fire.k3f");
    EXPECT_EQ(main->sKind, "fmodel");
    EXPECT_EQ(main->sShader, "alpha");
    EXPECT_EQ(main->fValue, 1.0f);
    EXPECT_EQ(main->iDelay, 100);
    EXPECT_EQ(main->iLife, 2000);
    // A record can be found and still have an empty sShader; the kind read beside it shows that
    // the row itself was there.
    SubEffMainInfo* nullShader = EffTools::FindSubEffMain(201, 2);
    EXPECT_EQ(nullShader->sShader, "");
    EXPECT_EQ(nullShader->sKind, "particle");
    // The default fValue of 1.0 equals what row 1 holds, so iFound and the empty file name are
    // what mark this record as missing.
    SubEffMainInfo* none = EffTools::FindSubEffMain(201, 4);
    EXPECT_EQ(none->iFound, 0);
    EXPECT_EQ(none->fValue, 1.0f);
    EXPECT_TRUE(none->sFile.empty());

    SubEffBindInfo* bind = EffTools::FindSubEffBind(201, 3);
    EXPECT_EQ(bind->iFound, 1);
    EXPECT_EQ(bind->bEnable, 1);
    EXPECT_EQ(bind->sBone, "Bip01 R Hand");
    EXPECT_EQ(bind->sBone2, "Bip01 L Hand");
    EXPECT_EQ(bind->iType, 2);
    EXPECT_EQ(bind->iPart, 0);
    // The default iPart is -1 while the row above holds 0, so 0 is a value of its own and must not
    // be taken for "not set".
    SubEffBindInfo* unbound = EffTools::FindSubEffBind(201, 99);
    EXPECT_EQ(unbound->bEnable, 0);
    EXPECT_EQ(unbound->iType, 1);
    EXPECT_EQ(unbound->iPart, -1);

    // The columns go to vTrans2, vRot and vScale2, while vTrans, qRot and vScale are separate
    // fields. vRot holds angles and not a quaternion: the slot test builds its turn with yaw from
    // y, pitch from x and roll from z.
    SubEffTransInfo* t = EffTools::FindSubEffTransform(201, 1);
    EXPECT_EQ(t->iFound, 1);
    EXPECT_EQ(t->vTrans2, K3Vector3(1, 2, 3));
    EXPECT_EQ(t->vRot, K3Vector3(0.5f, 1.5f, 0.25f));
    EXPECT_EQ(t->vScale2, K3Vector3(2, 2, 2));
    // The working space stays at its defaults.
    EXPECT_EQ(t->vScale, K3Vector3(1, 1, 1));
    EXPECT_EQ(t->vTrans, K3Vector3(0, 0, 0));
    EXPECT_EQ(t->qRot.w, 1.0f);
    // A missing row scales by 1 and not by 0, so applying it leaves the size as it was instead of
    // shrinking the piece to nothing.
    EXPECT_EQ(EffTools::FindSubEffTransform(201, 77)->vScale2, K3Vector3(1, 1, 1));
}

TEST_F(EffToolsTablesTest, WholeTableLookups)
{
    effectworld::world();
    EXPECT_EQ(EffTools::GetMonsterScale(3), 2.5f);
    EXPECT_EQ(EffTools::GetMonsterScale(12), 0.5f);
    // A monster without a scale of its own gets 1.0, which changes nothing when multiplied in.
    EXPECT_EQ(EffTools::GetMonsterScale(13), 1.0f);

    // Unlike the record lookups above, this one answers a miss with null, so the pointer has to be
    // checked before use.
    ASSERT_NE(EffTools::FindEffBlood(10001), nullptr);
    EXPECT_EQ(EffTools::FindEffBlood(10001)->sFile, "blood_red.ini");
    EXPECT_EQ(EffTools::FindEffBlood(10001)->iLife, 800);
    EXPECT_EQ(EffTools::FindEffBlood(20002), nullptr); // no file name
    EXPECT_EQ(EffTools::FindEffBlood(5), nullptr);

    EXPECT_TRUE(EffTools::IsMonsterSmall(4));
    EXPECT_TRUE(EffTools::IsMonsterSmall(9));
    EXPECT_FALSE(EffTools::IsMonsterSmall(5));

    // 10205: monster 205 uses the files of monster 3; both ids are reduced
    // modulo 1000 (1310 -> 2444 is 310 -> 444).
    struct FileCase
    {
        // From 10000 up the last three digits are looked up and the 10000 is kept: 10205 becomes
        // 205, then 3, then 10003, and 10777 has no entry and stays. The smaller ids come out as
        // the remainder by 50: 57 gives 7, 50 gives 0 and 9999 gives 49.
        int rdef, file;
    } files[] = {{10205, 10003}, {57, 7}, {50, 0}, {10310, 10444}, {10777, 10777}, {9999, 49}};
    for (const FileCase& c : files)
        EXPECT_EQ(EffTools::GetEffFileId(c.rdef), c.file) << c.rdef;
    // This lookup takes the bare monster number, without the 10000, and a monster with no entry is
    // given back as its own file.
    EXPECT_EQ(EffTools::GetEffMonsterFile(205), 3);
    EXPECT_EQ(EffTools::GetEffMonsterFile(206), 206);

    EffTools::InitSndNpcChat();
    struct ChatCase
    {
        // Only 501 has a folder name of its own; the others get their number written as text.
        int npc, greet, farewell;
        const char* folder;
    } chats[] = {{501, 2, 4, "smith"}, {502, 1, 1, "502"}, {503, 5, 6, "503"}, {600, 3, 3, "600"}};
    for (const ChatCase& c : chats)
    {
        // No case expects -1 or an empty folder, so a call that left its outputs untouched would
        // fail.
        int g = -1, f = -1;
        std::string folder;
        EffTools::GetSndNpcChat(c.npc, g, f, folder);
        EXPECT_EQ(g, c.greet) << c.npc;
        EXPECT_EQ(f, c.farewell) << c.npc;
        EXPECT_EQ(folder, c.folder) << c.npc;
    }
}

TEST_F(EffToolsTablesTest, RoleDefinitionIds)
{
    effectworld::world();
    // Collects the message boxes raised while it lives, so the test can count them and read their
    // texts. A lookup that finds its row must raise none.
    BoxCatcher boxes;
    EXPECT_EQ(EffTools::GetRDefId(2), 10205);
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(EffTools::GetRDefId(3), 0);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "err EffTools::GetRDefId can not find the row iRId 3");
    EXPECT_EQ(boxes.captions[0], "err");
    // Nothing cached: the box again.
    EXPECT_EQ(EffTools::GetRDefId(3), 0);
    EXPECT_EQ(boxes.texts.size(), 2u);
    // Loads the role ids up front; the lookup after it finds its row, so the count of boxes stays
    // at 2.
    EffTools::InitRDefId();
    EXPECT_EQ(EffTools::GetRDefId(1), 57);
    EXPECT_EQ(boxes.texts.size(), 2u);
}

// A text must hold exactly sixteen values, in row order with the move in the last row. With 15 or
// 17 the result is the identity and not a partly filled matrix.
TEST_F(EffToolsFilesTest, MatrixTexts)
{
    struct Case
    {
        const char* text;
        K3Matrix4 expect;
    } cases[] = {
        {nullptr, K3Matrix4::IDENTITY},
        {"1,0,0,0,0,1,0,0,0,0,1,0,5,6,7", K3Matrix4::IDENTITY},
        {"1,0,0,0,0,1,0,0,0,0,1,0,5,6,7,1,9", K3Matrix4::IDENTITY},
        {"1,0,0,0,0,1,0,0,0,0,1,0,5,6,7,1", K3Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1)},
        // Runs of commas count as one; text that is no number reads 0.
        {"2,,0,0,0,0,2,0,0,0,0,2,0,x,0,0,1", K3Matrix4(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1)},
        {"", K3Matrix4::IDENTITY},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        // Starting from zeros shows that the identity is really written by the call and not just
        // left in place. In the text with the double comma, counting the empty field would make 17
        // values and give the identity; skipping it leaves 16.
        K3Matrix4 out = K3Matrix4::ZERO;
        EffTools::ParseMatrix(c.text, out);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(out.m[i / 4][i % 4], c.expect.m[i / 4][i % 4]) << i;
    }
}

TEST_F(EffToolsFilesTest, EnvironmentSuffixes)
{
    const char* expect[] = {"a_mu", "a_huo", "a_xue", "a_shui", "a_sha", "a_cao", "a_shi"};
    for (int code = 0; code < 7; ++code)
    {
        std::string name = "a";
        EffTools::AddEnvSuffix(name, code);
        EXPECT_EQ(name, expect[code]);
    }
    // The values -1 and 7 lie just outside the known codes 0 to 6; there the name must stay as it
    // was, with no suffix and no read past a table.
    for (int code : {-1, 7, 100})
    {
        std::string name = "a";
        EffTools::AddEnvSuffix(name, code);
        EXPECT_EQ(name, "a");
    }
}

TEST_F(EffToolsFilesTest, ComposedEffectFiles)
{
    const std::string dir = effectworld::world().work + "parse/";
    writeFile(dir + "three.ini", "[eff1]\nsrc=a.k3f\nsrc2=b.k3f\nsrc1=c.k3f\nposx=2.5\nscalex=2\nrotatey=1.5\n"
                                 "start=30\nlast=400\nisrand=1\nmindis=7\nmaxdis=8.5\nblood=1\nshader=glow\n"
                                 "randposy=4\n"
                                 "[eff2]\nsrc=d.k3p\ntype=particle\n"
                                 "[eff3]\nsrc=\n"
                                 "[eff4]\nsrc=e.k3f\n");
    std::vector<ComposeEffItemDef> list;
    // The result says whether the file has an "eff1" section and is not a count: it is 1 here
    // although two items come out.
    ASSERT_EQ(EffTools::ParseComposeEff((dir + "three.ini").c_str(), list), 1);
    // The empty src in "eff3" ends the reading, so "eff4" is not reached although it names a file.
    // Sections have to be numbered without a gap to be seen.
    ASSERT_EQ(list.size(), 2u);
    const ComposeEffItemDef& a = list[0];
    EXPECT_EQ(a.sSrc, "a.k3f");
    EXPECT_EQ(a.vExtraSrc, (std::vector<std::string>{"c.k3f", "b.k3f"})); // key order
    EXPECT_EQ(a.sType, "fmodel");
    EXPECT_EQ(a.sShader, "glow");
    EXPECT_EQ(a.iStart, 30);
    EXPECT_EQ(a.iLast, 400);
    EXPECT_EQ(a.iRand, 1);
    EXPECT_EQ(a.posx, 2.5f);
    // A missing random bound takes the plain value, so the range from posx to randposx is a single
    // point. The reverse does not hold: randposy is given as 4 and posy stays 0.
    EXPECT_EQ(a.randposx, 2.5f);
    EXPECT_EQ(a.posy, 0.0f);
    EXPECT_EQ(a.randposy, 4.0f);
    EXPECT_EQ(a.scalex, 2.0f);
    EXPECT_EQ(a.randscalex, 2.0f);
    EXPECT_EQ(a.scaley, 1.0f);
    EXPECT_EQ(a.rotatey, 1.5f);
    EXPECT_EQ(a.fMinDis, 7.0f);
    EXPECT_EQ(a.fMaxDis, 8.5f);
    EXPECT_EQ(a.iBlood, 1);
    // Scale 2 along x, a yaw of 1.5 rad about y, then the move to x 2.5.
    const float c = std::cos(1.5f), s = std::sin(1.5f);
    // Vectors are rows here, so the scale applied first multiplies the whole first row: about
    // 0.141, 0, -1.995. The move stands in the last row and is not scaled, because it comes after
    // the scale.
    const float expect[16] = {2 * c, 0, -2 * s, 0, 0, 1, 0, 0, s, 0, c, 0, 2.5f, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.mat.m[i / 4][i % 4], expect[i], 1e-5f) << i;
    const ComposeEffItemDef& d = list[1];
    EXPECT_EQ(d.sType, "particle");
    EXPECT_EQ(d.iLast, 100);
    EXPECT_EQ(d.fMinDis, 5.0f);
    EXPECT_EQ(d.fMaxDis, 10.0f);
    EXPECT_TRUE(d.vExtraSrc.empty());

    // No "eff1": 0 and nothing; "eff1" without src: 1 and nothing.
    writeFile(dir + "none.ini", "[eff2]\nsrc=a.k3f\n");
    // The list still holds the two items from before; emptied by hand, it shows afterwards just
    // what the failed call added.
    list.clear();
    EXPECT_EQ(EffTools::ParseComposeEff((dir + "none.ini").c_str(), list), 0);
    EXPECT_TRUE(list.empty());
    writeFile(dir + "empty.ini", "[eff1]\ntype=particle\n");
    EXPECT_EQ(EffTools::ParseComposeEff((dir + "empty.ini").c_str(), list), 1);
    EXPECT_TRUE(list.empty());
    // A missing file and a null path give the same 0 as a file without "eff1", so the caller
    // cannot tell these apart by the result.
    EXPECT_EQ(EffTools::ParseComposeEff((dir + "absent.ini").c_str(), list), 0);
    EXPECT_EQ(EffTools::ParseComposeEff(nullptr, list), 0);
}

TEST_F(EffToolsFilesTest, ComposedEffectsAreFoundByFileNameFromTheFirstFolder)
{
    const std::string dir = effectworld::world().work + "compose/";
    // The files must be written before the first lookup with a path, because that lookup lists the
    // folder and later ones search the list.
    writeFile(dir + "Hit.ini", "[eff1]\nsrc=hit.k3f\n");
    writeFile(dir + "weapon_p_ini/sword.ini", "[eff1]\nsrc=sword.k3f\n");
    writeFile(dir + "weapon_p_ini_sword.ini", "[eff1]\nsrc=sword.k3f\n");
    writeFile(dir + "broken.ini", "[all]\nspeed=2\n");

    // A null path is turned down without using up the first folder: the lookup after it still
    // lists the compose folder.
    EXPECT_EQ(EffTools::FindComposeEff(301, nullptr), nullptr);
    std::vector<ComposeEffItemDef>* hit = EffTools::FindComposeEff(301, (dir + "Hit.ini").c_str());
    ASSERT_NE(hit, nullptr);
    ASSERT_EQ(hit->size(), 1u);
    EXPECT_EQ((*hit)[0].sSrc, "hit.k3f");
    // The owner's copy: the same list for the same owner, another for another.
    EXPECT_EQ(EffTools::FindComposeEff(301, (dir + "Hit.ini").c_str()), hit);
    // No file was written under "elsewhere/"; the name Hit.ini alone finds the entry listed from
    // the first folder. Owner 302 gets its own copy, so changing one owner's list leaves the
    // other's as it is.
    std::vector<ComposeEffItemDef>* other = EffTools::FindComposeEff(302, "elsewhere/Hit.ini");
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, hit);
    // Names are kept as listed, case and all; weapon offsets and files
    // without "eff1" are not composed effects.
    EXPECT_EQ(EffTools::FindComposeEff(301, (dir + "hit.ini").c_str()), nullptr);
    EXPECT_EQ(EffTools::FindComposeEff(301, (dir + "weapon_p_ini_sword.ini").c_str()), nullptr);
    EXPECT_EQ(EffTools::FindComposeEff(301, (dir + "broken.ini").c_str()), nullptr);

    // Later folders are not listed; in edit mode the file itself is read.
    const std::string later = effectworld::world().work + "later/";
    writeFile(later + "new.ini", "[eff1]\nsrc=new.k3f\n[eff2]\nsrc=new2.k3f\n");
    EXPECT_EQ(EffTools::FindComposeEff(301, (later + "new.ini").c_str()), nullptr);
    {
        EditSwitch edit(1);
        std::vector<ComposeEffItemDef>* fresh = EffTools::FindComposeEff(301, (later + "new.ini").c_str());
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(fresh->size(), 2u);
        // A file of the first folder written after it was listed.
        writeFile(dir + "Late.ini", "[eff1]\nsrc=late.k3f\n");
        std::vector<ComposeEffItemDef>* late = EffTools::FindComposeEff(301, (dir + "Late.ini").c_str());
        ASSERT_NE(late, nullptr);
        EXPECT_EQ((*late)[0].sSrc, "late.k3f");
    }
}

// Stages are read from "effalpha1" upwards until a section is missing, lacks its last or has an
// end of -1. The result is 1 when "all" or "effalpha1" exists, even if no stage comes out, and 0
// when only later sections do.
TEST_F(EffToolsFilesTest, SideSettingsFiles)
{
    const std::string dir = effectworld::world().work + "ini/";
    struct Case
    {
        const char* name;
        const char* text;
        int result;
        int circle;
        float speed;
        const char* src;
        std::vector<float> stages; // start, end, last per stage
    } cases[] = {
        {"full", "[all]\ncircle=1\nspeed=2.0\nsrc=other.k3f\n[effalpha1]\nstart=1\nend=0\nlast=1000\n"
                 "[effalpha2]\nstart=0\nend=1\nlast=500\n",
         1, 1, 2.0f, "other.k3f", {1, 0, 1000, 0, 1, 500}},
        {"second stage without last", "[effalpha1]\nstart=1\nend=0\nlast=1000\n[effalpha2]\nstart=0\nend=1\n",
         1, 0, 1.0f, "", {1, 0, 1000}},
        {"a gap ends the list", "[effalpha1]\nstart=0.5\nend=0\nlast=10\n[effalpha3]\nstart=0\nend=1\nlast=5\n",
         1, 0, 1.0f, "", {0.5f, 0, 10}},
        {"an end of -1 ends the list", "[effalpha1]\nstart=1\nend=-1\nlast=10\n", 1, 0, 1.0f, "", {}},
        {"all alone", "[all]\nspeed=0.5\n", 1, 0, 0.5f, "", {}},
        {"neither section", "[effalpha2]\nstart=1\nend=0\nlast=10\n", 0, 0, 1.0f, "", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A name per case: the runtime's file layer keeps what it read.
        const std::string path = dir + c.name + ".ini";
        writeFile(path, c.text);
        EffIniInfo info;
        EXPECT_EQ(EffTools::ReadEffIni(path.c_str(), info), c.result);
        EXPECT_EQ(info.iCircle, c.circle);
        EXPECT_EQ(info.fSpeed, c.speed);
        EXPECT_EQ(info.sSrc, c.src);
        // Three expected numbers make one stage, so this also guards the loop below from reading
        // past the end of the expected list.
        ASSERT_EQ(info.vStages.size() * 3, c.stages.size());
        for (size_t i = 0; i < info.vStages.size(); ++i)
        {
            EXPECT_EQ(info.vStages[i].fStart, c.stages[i * 3]);
            EXPECT_EQ(info.vStages[i].fEnd, c.stages[i * 3 + 1]);
            EXPECT_EQ(info.vStages[i].iLast, int(c.stages[i * 3 + 2]));
        }
    }
}

// The settings lie beside the model under the same name with the ending .ini: circle becomes the
// track's loop, speed the play speed and the stages its alpha track. A src there replaces the file
// name but keeps the folder, as swap.k3p becomes other.k3f.
TEST_F(EffToolsFilesTest, ModelFilesResolveThroughTheirSideSettings)
{
    const std::string dir = effectworld::world().work + "models/";
    writeFile(dir + "fade.ini", "[all]\ncircle=1\nspeed=2.0\n[effalpha1]\nstart=1\nend=0\nlast=1000\n");
    writeFile(dir + "swap.ini", "[all]\nsrc=other.k3f\n");
    writeFile(dir + "weapon_p_ini/fade2.ini", "[all]\nspeed=4\n");

    struct Case
    {
        const char* path; // under dir unless absolute
        const char* out;
        uint8_t create;
        float speed;
        size_t stages;
        bool loop;
    } cases[] = {
        {"fade.k3f", "fade.k3f", 1, 2.0f, 1, true},
        {"swap.k3p", "other.k3f", 1, 1.0f, 0, false},
        {"plain.k3f", "plain.k3f", 1, 1.0f, 0, false},
        {"no", "no", 0, 1.0f, 0, false},
        {"noextension", "noextension", 1, 1.0f, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        std::string out;
        // The 7 and the 9.0 are values no case expects, so an output that was not written shows
        // up.
        uint8_t create = 7;
        float speed = 9.0f;
        ShaderControl track;
        EffTools::ResolveEffFile((dir + c.path).c_str(), out, create, track, speed);
        EXPECT_EQ(out, dir + c.out);
        EXPECT_EQ(create, c.create);
        EXPECT_EQ(speed, c.speed);
        EXPECT_EQ(track.Stages().size(), c.stages);
        EXPECT_EQ(track.IsLoop(), c.loop);
    }
    // Without a folder nothing is looked up.
    std::string out;
    uint8_t create = 7;
    float speed = 9.0f;
    ShaderControl track;
    EffTools::ResolveEffFile("fade.k3f", out, create, track, speed);
    // The earlier folder has a fade.ini with speed 2.0, yet the bare name keeps speed 1.0 and an
    // empty track: the name alone does not bring in its settings.
    EXPECT_EQ(out, "fade.k3f");
    EXPECT_EQ(create, 1);
    EXPECT_EQ(speed, 1.0f);
    EXPECT_TRUE(track.Stages().empty());
    EffTools::ResolveEffFile(nullptr, out, create, track, speed);
    // With a null path the output name keeps what the call before left in it, so a caller reusing
    // the string must not take it for a new result.
    EXPECT_EQ(out, "fade.k3f");

    // In edit mode the model's own file is read, wherever it lies.
    const std::string later = effectworld::world().work + "latermodels/";
    writeFile(later + "glow.ini", "[effalpha1]\nstart=0\nend=1\nlast=300\n");
    EditSwitch edit(1);
    EffTools::ResolveEffFile((later + "glow.k3f").c_str(), out, create, track, speed);
    // The track was still empty after the calls above, so this one stage can only come from
    // glow.ini. The switch stays on until the end of the test.
    ASSERT_EQ(track.Stages().size(), 1u);
    EXPECT_EQ(track.Stages()[0].iDuration, 300);
}
} // namespace
