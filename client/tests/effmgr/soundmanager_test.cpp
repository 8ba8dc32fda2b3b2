// The per-body sound manager: variants drawn by the snd_rand sums (each draw
// value forced through the generator's seed), the paths of every sound
// kind for humans and monsters, the effect sounds of eff_snd and the names
// refused from its select, the reverb settings, the body set-up from the
// role tables through a script, and sounds placed, linked, ended and taken
// back on the null sound output.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "effect/effmodellinks.h"
#include "lm3dskinfiles.h"
#include "lm3drenderable.h"
#include "sndmgrfixture.h"

using namespace sndtest;

namespace
{
using effmgrtest::TracedLines;

class SndMgr : public SndTest
{
};

} // namespace

// SeedForDraw fixes the next random number, so a case can name its draw as a percentage and expect
// one exact column. A row of -1 and row 9 give no variant, which is also how a silent draw is
// reported.
TEST_F(SndMgr, VariantsFollowTheRunningSumsOfTheirRow)
{
    SoundManager* m = Make();
    ASSERT_NE(m, nullptr);
    // Row 1 adds up to 0.5: draws above it are silent, below it the tenth
    // the draw falls in.
    struct Case
    {
        int row, x, variant;
    };
    // The draws sit inside their steps and not on the sums, where float rounding could decide. In
    // row 1 each step is a tenth wide: 15 lies between 0.1 and 0.2 and gives variant 1, 45 lies
    // between 0.4 and 0.5 and gives variant 4, and 51 is past the last sum.
    const Case cases[] = {
        {0, 0, 0},   {0, 49, 0},  {0, 51, 1},  {0, 99, 1},  {1, 5, 0},   {1, 15, 1},
        {1, 45, 4},  {1, 51, -1}, {1, 75, -1}, {1, 99, -1}, {2, 0, 0},   {2, 1, -1},
        {2, 50, -1}, {3, 99, 0},  {5, 95, 9},  {8, 42, 0},  {9, 10, -1}, {-1, 10, -1},
    };
    for (const Case& c : cases)
    {
        // The seed has to be set right before the call, because a draw moves the generator on and
        // the next case would no longer get its own number.
        SeedForDraw(c.x);
        EXPECT_EQ(m->DrawVariant(c.row), c.variant) << "row " << c.row << ", draw " << c.x;
    }
    // Counts the silent share of row 1 over all hundred draws. Draws 51 to 99 are above the sum of
    // 0.5, which makes 49; draw 50 lies on the sum itself and may fall to either side through
    // rounding, so 50 is accepted too.
    int silent = 0;
    for (int x = 0; x < 100; ++x)
    {
        SeedForDraw(x);
        silent += m->DrawVariant(1) < 0;
    }
    EXPECT_GE(silent, 49);
    EXPECT_LE(silent, 50);
}

// The running sums are built while the manager is made, so the box has to be looked for right
// after Make and the list emptied before it.
TEST_F(SndMgr, ARowPassingOneShowsTheBoxAndKeepsItsLaterSumsAtZero)
{
    boxes.clear();
    SoundManager* m = Make();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "SoundManager::随机数>1 : type 2");
    EXPECT_EQ(boxes[0].caption, "错误");
    // Row 2 stands at 0.9 in column 2 and passes one in column 3. That sum is kept as it is, and
    // filling stops there, so columns 4 and up hold zero and not a further running sum.
    const auto& table = m->GetVariantTable();
    EXPECT_FLOAT_EQ(table[2][2], 0.9f);
    EXPECT_GT(table[2][3], 1.0f);
    for (int j = 4; j < SoundManager::kVariants; ++j)
        EXPECT_EQ(table[2][j], 0.0f) << j;
    // Row 5 reaches one in its last column without passing it, so it is filled to the end and adds
    // no second box to the one counted above.
    EXPECT_FLOAT_EQ(table[5][9], 1.0f);
}

// Goes through the sound kinds by number and compares the file paths that were played. Kinds 1 to
// 6, 8 and 10 run from a table through the script; kinds 7 to 9 follow as direct calls, where
// traces and random variants are checked as well.
TEST_F(SndMgr, PathsOfEachKindForAHuman)
{
    SoundManager* m = Make();
    ASSERT_NE(m, nullptr);
    // Weapon 7 selects the folder shuangdao, which the paths of kinds 2 and 5 below contain.
    Hero("bodysndmgr.SetWeapon(7); bodysndmgr.SetSex(1);");
    EXPECT_EQ(m->GetWeaponFolder(), "shuangdao");
    // The setup script runs before the sound and is not undone afterwards, so a case also sees
    // what the earlier ones set.
    struct Case
    {
        const char* setup;
        int kind;
        const char* name;
        std::vector<std::string> paths;
    };
    const std::string& P = root;
    // The order of the rows matters. SetEnvironment(8) expects sand.wav only because the row
    // before it set ground 2 and ground 8 is refused, and ShouldCreate(0) comes last because it
    // would silence the rows after it.
    const std::vector<Case> cases = {
        {"", 1, "jump.wav", {P + "/act/jump.wav"}},
        {"", 2, "swing.wav", {P + "/arm/shuangdao/weapon1/swing.wav"}},
        {"bodysndmgr.SetSubWeapon(\"weapon2\");", 2, "swing.wav", {P + "/arm/shuangdao/weapon2/swing.wav"}},
        {"bodysndmgr.SetBags(\"\");", 4, "x", {}},
        {"bodysndmgr.SetBags(\"pidai\");", 4, "x", {P + "/bags/pidai/1.wav"}},
        {"", 5, "x", {P + "/arm/shuangdao/attack/1.wav"}},
        {"", 6, "walk", {P + "/effectsnd/step.wav"}},
        {"bodysndmgr.SetEnvironment(2);", 6, "walk", {P + "/effectsnd/sand.wav"}},
        {"bodysndmgr.SetEnvironment(8);", 6, "walk", {P + "/effectsnd/sand.wav"}},
        {"bodysndmgr.SetShoe(\"\");", 8, "hit", {P + "/effectsnd/body.wav"}},
        {"", 10, "x", {}},
        {"bodysndmgr.ShouldCreate(0);", 1, "jump.wav", {}},
    };
    for (const Case& c : cases)
    {
        Hero(c.setup);
        // Played() collects from the traces, so clearing them here limits the comparison to the
        // paths of this one case.
        effmgrtest::ClearTraces();
        // Draw 10 is low enough to select the first variant, which is why the waist and attack
        // rows expect 1.wav.
        SeedForDraw(10);
        Hero("bodysndmgr.PlaySound(" + std::to_string(c.kind) + ", \"" + c.name + "\");");
        EXPECT_EQ(Played(), c.paths) << c.kind << " " << c.name << " after " << c.setup;
    }
    // The last row of the table switched creation off; without this the direct calls below would
    // play nothing.
    Hero("bodysndmgr.ShouldCreate(1);");
    EXPECT_EQ(m->GetEnvironment(), 2u) << "ground 8 is refused";
    EXPECT_FALSE(m->SetEnvironment(8));
    EXPECT_TRUE(m->SetEnvironment(7));
    EXPECT_TRUE(m->SetEnvironment(2));

    // The waist trace; the effect names traced; "attack" and "shoe" rows.
    Hero("bodysndmgr.SetBags(\"\");");
    effmgrtest::ClearTraces();
    m->PlaySound(4, "x", "", -1, true, 0, 0, 0);
    EXPECT_EQ(TracedLines("SOUNDTYPE_BAGS , 腰不是可以发声的类型").size(), 1u);
    effmgrtest::ClearTraces();
    // The name "fall" is completed to the effect name fallBF.k3f before the lookup, and the trace
    // shows the completed name.
    m->PlaySound(7, "fall", "", -1, true, 0, 0, 0);
    EXPECT_EQ(TracedLines("ComposeSndPath strEff fallBF.k3f").size(), 1u);
    ASSERT_EQ(Played().size(), 1u);
    const std::string attack = Played()[0];
    // The 17 characters after the root are "/effectsnd/attack", ten for the folder and seven for
    // the start of the file name. The variant number behind them is left out here.
    EXPECT_EQ(attack.substr(0, P.size() + 17), P + "/effectsnd/attack");
    // The path ends in ".wav", four characters, so the digit of the variant is the fifth from the
    // end. No draw is forced for this call, hence any of 1 to 4 will do.
    EXPECT_TRUE(attack.back() == 'v' && attack[attack.size() - 5] >= '1' && attack[attack.size() - 5] <= '4')
        << attack;
    effmgrtest::ClearTraces();
    // The shoe is still the empty one from the table above, so this call leaves the shoe trace;
    // the same call is repeated below with a shoe set.
    m->PlaySound(8, "hit", "", -1, true, 0, 0, 0);
    EXPECT_EQ(TracedLines("鞋不是可以发声的类型").size(), 1u);
    Hero("bodysndmgr.SetShoe(\"pixie\");");
    effmgrtest::ClearTraces();
    SeedForDraw(70);
    m->PlaySound(8, "hit", "", -1, true, 0, 0, 0);
    // One call of kind 8 can play two files: the shoe's own variant, the second one for draw 70,
    // and then the body sound, which came alone while the shoe was empty.
    EXPECT_EQ(Played(), (std::vector<std::string>{P + "/shoe/pixie/2.wav", P + "/effectsnd/body.wav"}));
    // Four variants of a weapon impact, each file from its own column.
    std::set<std::string> seen;
    // The draws are free here, so enough plays are needed for all four files to turn up. Were the
    // variants equally likely, one would be missing after 64 plays about four times in a hundred
    // million. Comparing whole sets also rejects any fifth path.
    for (int i = 0; i < 64; ++i)
    {
        effmgrtest::ClearTraces();
        m->PlaySound(9, "sword", "", -1, true, 0, 0, 0);
        for (const std::string& p : Played())
            seen.insert(p);
    }
    EXPECT_EQ(seen, (std::set<std::string>{P + "/effectsnd/w1.wav", P + "/effectsnd/w2.wav",
                                           P + "/effectsnd/w3.wav", P + "/effectsnd/w4.wav"}));
}

// Kind 3 takes the voice row as text in the name argument and remembers the variant it gave last.
// No sex has been set at the start, and the manager answers with the women's folder.
TEST_F(SndMgr, TwoVoicesInARowNeverShareAVariant)
{
    SoundManager* m = Make();
    ASSERT_NE(m, nullptr);
    const std::string women = root + "/voice/women/gongji/";
    effmgrtest::ClearTraces();
    for (int i = 0; i < 20; ++i)
        m->PlaySound(3, "0", "", -1, true, 0, 0, 0);
    const std::vector<std::string> paths = Played();
    // Twenty paths for twenty calls: with a second variant to fall back on, the re-draws found a
    // different one each time and no call stayed silent.
    ASSERT_EQ(paths.size(), 20u);
    for (size_t i = 0; i < paths.size(); ++i)
    {
        EXPECT_TRUE(paths[i] == women + "1.wav" || paths[i] == women + "2.wav") << paths[i];
        // The first path has nothing before it, and with an unsigned index i - 1 would wrap round
        // at 0.
        if (i > 0)
        {
            EXPECT_NE(paths[i], paths[i - 1]) << i;
        }
    }
    // The memory is shared by the kinds: a row with one variant gives it
    // once, then nothing (the re-draws give up).
    Hero("bodysndmgr.SetSex(0);");
    effmgrtest::ClearTraces();
    m->PlaySound(3, "3", "", -1, true, 0, 0, 0);
    m->PlaySound(3, "3", "", -1, true, 0, 0, 0);
    const std::vector<std::string> once = Played();
    // The free draws decide which variant came last, so both outcomes are covered. After 1.wav
    // both calls would repeat variant 1 and stay silent; after 2.wav the first call plays and only
    // the second is a repeat.
    if (paths.back() == women + "1.wav")
        EXPECT_TRUE(once.empty()) << "the last voice was variant 1 already";
    else
        EXPECT_EQ(once, (std::vector<std::string>{root + "/voice/men/beidafei/1.wav"}));

    // A voice kind out of range shows its box and plays nothing.
    boxes.clear();
    effmgrtest::ClearTraces();
    // Voice row 7 is above the limit of 6 named in the box; the text has to be read as a number
    // before the comparison.
    m->PlaySound(3, "7", "", -1, true, 0, 0, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "SoundManager::iInfo>=VOICETYPE_VOICEMAX 6 iInfo为7");
    EXPECT_EQ(boxes[0].caption, "错误");
    EXPECT_TRUE(Played().empty());
}

// SetMen(1) switches to the monster rules and SetMen(0) back to the human ones. The switch changes
// the folder, the two hearing distances and which kinds make a sound.
TEST_F(SndMgr, AMonsterUsesItsFolderAndHasNoVoiceNoAttackSounds)
{
    SoundManager* m = Make();
    ASSERT_NE(m, nullptr);
    Hero("bodysndmgr.SetMen(1); bodysndmgr.SetMonsterType(10205);");
    // Type 10205 is reduced to 205, and this number is both the folder name under guaiwu and the
    // one looked up in snd_notskin.
    EXPECT_EQ(m->GetMonsterSoundType(), 205u);
    EXPECT_FLOAT_EQ(m->GetMinDistance(), 20.0f);
    EXPECT_FLOAT_EQ(m->GetMaxDistance(), 80.0f);
    EXPECT_EQ(m->GetAttackSounds(), 0) << "205 is listed in snd_notskin";
    effmgrtest::ClearTraces();
    // Voice (3) and weapon attack (5) stay silent for this monster, and so does the effect sound
    // of kind 7 that follows, which did play for the human.
    for (int kind : {3, 5})
        m->PlaySound(kind, "0", "", -1, true, 0, 0, 0);
    m->PlaySound(7, "fall", "", -1, true, 0, 0, 0);
    EXPECT_TRUE(Played().empty());
    // Kinds 1 and 2 use different folders for a human but share the monster's folder. The traces
    // are not cleared in between, so both paths are expected, in the order of the calls.
    m->PlaySound(1, "roar.wav", "", -1, true, 0, 0, 0);
    m->PlaySound(2, "roar.wav", "", -1, true, 0, 0, 0);
    EXPECT_EQ(Played(),
              (std::vector<std::string>{root + "/guaiwu/205/roar.wav", root + "/guaiwu/205/roar.wav"}));
    // Back to a human: the humans' distances.
    Hero("bodysndmgr.SetMen(0);");
    EXPECT_FLOAT_EQ(m->GetMinDistance(), 12.0f);
    EXPECT_FLOAT_EQ(m->GetMaxDistance(), 50.0f);
}

TEST_F(SndMgr, EffectNamesThatCouldChangeTheSelectAreRefused)
{
    SoundManager* m = Make();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetVectorSndFromEff("walkFLT.k3f"),
              (std::vector<std::string>{root + "/effectsnd/step.wav"}));
    // Blanks, a tab, quotes and comparison signs are refused, and so is the empty name. Several of
    // these names begin with walkFLT.k3f, which was just found by itself, so an empty answer comes
    // from the refusal and not from a missing row.
    for (const char* name : {"walkFLT.k3f OR effname=glow.k3f", "a'b", "x\"y", "walkFLT.k3f=1", "a<b", "a>b",
                             "a!b", "", "walkFLT.k3f\tOR"})
        EXPECT_TRUE(m->GetVectorSndFromEff(name).empty()) << name;
    effmgrtest::ClearTraces();
    // The same rule has to hold on the way through PlaySound, where the name is completed before
    // the lookup. The name mentions glow.k3f, which does have a sound, as the last check shows.
    m->PlaySound(6, "x OR effname=glow.k3f OR effname=walk", "", -1, true, 0, 0, 0);
    EXPECT_TRUE(Played().empty());
    // The table is made once and answers the next names as well.
    EXPECT_EQ(m->GetVectorSndFromEff("glow.k3f"), (std::vector<std::string>{root + "/effectsnd/glow.wav"}));
}

// An id is either a preset, stored as it is, or the id of a row with twelve values, for which
// preset becomes -1. The id asked for last is remembered separately.
TEST_F(SndMgr, ReverbPresetsRowsAndTheirScriptForms)
{
    SoundManager* m = Make();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetReverb().preset, 0);
    EXPECT_EQ(m->GetLastReverbId(), 0);
    Hero("bodysndmgr.SetEnvironFX(1200);");
    EXPECT_EQ(m->GetReverb().preset, -1);
    // A reference into the manager and not a copy, so the checks further down read the values as
    // they are after the later script calls.
    const DSFXI3DL2Reverb& p = m->GetReverb().param;
    EXPECT_EQ(p.lRoom, -1000);
    EXPECT_EQ(p.lRoomHF, -100);
    EXPECT_FLOAT_EQ(p.flDecayTime, 1.49f);
    EXPECT_EQ(p.lReflections, -2602);
    EXPECT_EQ(p.lReverb, 200);
    EXPECT_FLOAT_EQ(p.flDiffusion, 90.0f);
    EXPECT_FLOAT_EQ(p.flHFReference, 5000.0f);
    Hero("bodysndmgr.SetEnvironFX(5);");
    EXPECT_EQ(m->GetReverb().preset, 5);
    EXPECT_EQ(p.lRoom, -1000) << "a preset keeps the values";
    Hero("bodysndmgr.SetEnvironFX(1300);");
    EXPECT_EQ(m->GetReverb().preset, 5) << "no row: nothing more";
    // Id 1300 has no row, so preset 5 and the values stay, yet the id is recorded. GetFx_Param
    // hands out this number at the end of the test.
    EXPECT_EQ(m->GetLastReverbId(), 1300);

    // The twelve numbers follow the field order of DSFXI3DL2Reverb: the first is lRoom and the
    // ninth flReverbDelay, here 0.0625. The preset in use is not touched.
    Hero("bodysndmgr.SetFx_Param(-1, -2, 0.25, 3.5, 0.5, -3, 0.125, 4, 0.0625, 50, 60, 4000);");
    EXPECT_EQ(m->GetReverb().preset, 5);
    EXPECT_EQ(p.lRoom, -1);
    EXPECT_FLOAT_EQ(p.flReverbDelay, 0.0625f);
    Hero("bodysndmgr.SetFx_Param(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);");
    EXPECT_EQ(p.lRoom, -1) << "eleven numbers change nothing";

    // Twelve items and a number: the items get the texts, the number
    // nothing; twelve arguments are refused.
    for (int i = 0; i < 12; ++i)
        Under<SrcItem>(hero, ("t" + std::to_string(i)).c_str());
    // The text is left open after the last comma so that it can serve twice: with the trailing
    // comma and blank cut off it is a call with twelve arguments, and with "7" added one with
    // thirteen.
    std::string call = "bodysndmgr.GetFx_Param(";
    for (int i = 0; i < 12; ++i)
        call += "t" + std::to_string(i) + ", ";
    Hero(call.substr(0, call.size() - 2) + ");");
    // Reads an item's text back; an item without one reads as empty, so an untouched item can be
    // compared like the others.
    auto Src = [&](int i)
    {
        auto* item = dynamic_cast<Item*>(hero->getOwnVar(("t" + std::to_string(i)).c_str()).get());
        const char* src = item ? item->getSrc() : nullptr;
        return std::string(src ? src : "");
    };
    EXPECT_EQ(Src(0), "") << "twelve arguments are refused";
    Hero(call + "7);");
    // Whole-number fields are written without decimals and float fields with six, so lRoom reads
    // "-1" and the third field "0.250000".
    EXPECT_EQ(Src(0), "-1");
    EXPECT_EQ(Src(2), "0.250000");
    EXPECT_EQ(Src(6), "0.125000");
    EXPECT_EQ(Src(11), "4000.000000");
    Under<SrcItem>(hero, "last");
    Hero("bodysndmgr.GetFx_Param(t0, t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, 3, last);");
    auto* last = dynamic_cast<Item*>(hero->getOwnVar("last").get());
    ASSERT_NE(last, nullptr);
    // The thirteenth argument receives the last reverb id, here the 1300 that had no row, and not
    // the preset in use.
    EXPECT_STREQ(last->getSrc(), "1300");
    EXPECT_EQ(Src(11), "4000.000000") << "a number argument gets nothing";
}

// SETBODYID fills the manager from the rows of one role and listens to that role's later changes.
// The roles are set one after the other on the same manager, so the test also shows what is
// replaced and what stays.
TEST_F(SndMgr, TheBodySetUpReadsTheRoleTables)
{
    SoundManager* m = Make();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(hero->indexOf(m), 41);
    // A monster: type, folder, distances and the chat height of its row.
    Hero("bodysndmgr.SETBODYID(2);");
    EXPECT_EQ(m->GetMonster(), 1);
    EXPECT_EQ(m->GetMonsterType(), 10205u);
    EXPECT_EQ(m->GetRoleDefId(), 10205);
    EXPECT_FLOAT_EQ(m->GetChatHeight(), 4.0f);
    // A monster has no gear to follow, so no role_show row is held for it.
    EXPECT_EQ(m->GetShowRow(), nullptr);
    // A human of class 7: its weapon folder, the humans' height, the sex of
    // its rolesvp row and the gear of its role_show row.
    ASSERT_TRUE(m->SETBODYID(1));
    EXPECT_EQ(m->GetMonster(), 0);
    EXPECT_EQ(m->GetWeaponFolder(), "shuangdao");
    EXPECT_FLOAT_EQ(m->GetChatHeight(), 3.25f);
    EXPECT_FALSE(m->IsFemale());
    EXPECT_EQ(m->GetBags(), "pidai");
    EXPECT_EQ(m->GetShoe(), "pixie");
    // Role 4 has no rolesvp rows: the sex stays; its waist look has no
    // ItemExtend row.
    Hero("bodysndmgr.SetSex(1);");
    effmgrtest::ClearTraces();
    ASSERT_TRUE(m->SETBODYID(4));
    // Role 1 had set the sex to male and the script then set it to female, so a female answer here
    // shows that role 4 left it alone.
    EXPECT_TRUE(m->IsFemale());
    EXPECT_EQ(m->GetWeaponFolder(), "dajian");
    EXPECT_EQ(m->GetBags(), "");
    EXPECT_EQ(TracedLines("ITEMEXTEND中的AWTORIDFEMALE或AWTORIDMALE中没有这个id 504").size(), 1u);

    // The listener moved: role 1's changes count no more, role 4's do.
    SetRoleInt("role_show", 1, 6, 3002);
    EXPECT_EQ(m->GetBags(), "");
    // Field 6 holds the waist look. Value 3001 leads to the folder pidai, and the change arrives
    // through the listener without another SETBODYID.
    SetRoleInt("role_show", 4, 6, 3001);
    EXPECT_EQ(m->GetBags(), "pidai");
    effmgrtest::ClearTraces();
    // Field 8 is neither waist nor a field the listener reports: the folder stays and no trace is
    // written.
    SetRoleInt("role_show", 4, 8, 5);
    EXPECT_EQ(m->GetBags(), "pidai");
    EXPECT_TRUE(TracedLines("OnFieldDataChang").empty());
    // An entry without a folder leaves the waist silent.
    SetRoleInt("role_show", 4, 6, 3002);
    EXPECT_EQ(m->GetBags(), "");
    SetRoleInt("role_show", 4, 6, 3003);
    SetRoleInt("role_show", 1, 6, 3001);

    // No rolescp row: ERR and the trace; a negative class: the box.
    effmgrtest::ClearTraces();
    // Both refusals return false but report differently: an unknown role leaves one trace, while a
    // class of -5 shows a box with the value.
    EXPECT_FALSE(m->SETBODYID(99));
    EXPECT_EQ(TracedLines("rolescp").size(), 1u);
    boxes.clear();
    EXPECT_FALSE(m->SETBODYID(6));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "k_g_server rolesp roledefid 不对，值为-5");
}

TEST_F(SndMgr, ThePackScriptGivesTheDefaultGearThatStaysSilent)
{
    ASSERT_NE(Screen::screen, nullptr);
    window->scripttxt("<Item name=PACK_FUN/>", "pack.lml");
    Item* pack = window->find("PACK_FUN", 0);
    ASSERT_NE(pack, nullptr);
    // Stands in for the pack's own function: part 5, the waist, defaults to 3001 and the others to
    // 4001. These are the looks role 1 wears, so its gear counts as default.
    pack->scripttxt(
        "function GetDefRoleParts(role, female, part) { if (part == 5) return 3001; return 4001; }");
    SoundManager* m = Make();
    ASSERT_NE(m, nullptr);
    effmgrtest::ClearTraces();
    ASSERT_TRUE(m->SETBODYID(1));
    EXPECT_EQ(m->GetDefaultWaist(), 3001);
    EXPECT_EQ(m->GetDefaultLegs(), 4001);
    // The same role gives pidai and pixie when no PACK_FUN item exists. Here the looks equal the
    // defaults, so both folders stay empty and a trace names each id.
    EXPECT_EQ(m->GetBags(), "");
    EXPECT_EQ(m->GetShoe(), "");
    EXPECT_EQ(TracedLines("腰的id为默认的awortid，id为 3001").size(), 1u);
    EXPECT_EQ(TracedLines("鞋的id为默认的awortid，id为 4001").size(), 1u);
    pack->del();
}

// Follows a sound from the call until it is free again, then plays further ones to see which link
// class the bone, part and follow arguments lead to.
TEST_F(SndMgr, ASoundPlaysOnThePooledSoundFollowingTheBodyAndGoesBackWhenDone)
{
    SoundManager* m = Make();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->SETBODYID(1));
    Hero("bodysndmgr.SetEnvironFX(1200);");
    Hero("bodysndmgr.PlaySound(1, \"jump.wav\");");
    std::vector<KS3DSound*> working = WorkingSounds();
    ASSERT_EQ(working.size(), 1u);
    KS3DSound* sound = working[0];
    EXPECT_EQ(sound->GetOwner(), static_cast<EffUserMgr*>(m));
    EXPECT_EQ(m->GetUsers().size(), 1u);
    EXPECT_NE(dynamic_cast<LM3D_ModelLink_F_NS_R*>(sound->get_Link()), nullptr) << "follows the whole body";
    EXPECT_FLOAT_EQ(sound->get_MinDistance(), 12.0f);
    EXPECT_FLOAT_EQ(sound->get_MaxDistance(), 50.0f);
    EXPECT_EQ(sound->GetWeaponBound(), 0);
    const int64_t handle = sound->get_Sound();
    ASSERT_NE(handle, 0);
    // The second sound is there because the reverb was set before the sound was played.
    EXPECT_NE(sound->get_ReverbSound(), 0) << "the reverb's second sound";
    // Waiting until it plays makes sure that the return to the pool tested below follows a real
    // end and not a sound that never started.
    ASSERT_TRUE(WaitPlaying(handle));

    PlayOut();
    Later(2000);
    EXPECT_FALSE(sound->IsWorking());
    EXPECT_TRUE(m->GetUsers().empty());
    EXPECT_TRUE(WorkingSounds().empty());

    // Part 2 of a body that is not a character model: the body itself; a
    // bone on a body that is not a skin model: no link.
    Hero("bodysndmgr.PlaySound(1, \"jump.wav\", \"\", 2);");
    working = WorkingSounds();
    ASSERT_EQ(working.size(), 1u);
    EXPECT_NE(dynamic_cast<LM3D_ModelLink_F_NS_R*>(working[0]->get_Link()), nullptr);
    ASSERT_NE(Under<LM3D_RenderAble>(hero, "plain"), nullptr);
    Hero("bodysndmgr.SetBindObj(plain); bodysndmgr.PlaySound(1, \"jump.wav\", \"Bip01\", -1, 1);");
    working = WorkingSounds();
    ASSERT_EQ(working.size(), 2u);
    // The order of the working sounds is not relied on: the sound without a link is picked out by
    // looking at both.
    KS3DSound* unlinked = working[0]->get_Link() ? working[1] : working[0];
    EXPECT_EQ(unlinked->get_Link(), nullptr);
    EXPECT_NE(unlinked->get_Sound(), 0) << "it plays all the same";
    // Naming a bone is what marks the sound as bound to the weapon, even where no link could be
    // made; the first sound, without a bone, had 0.
    EXPECT_EQ(unlinked->GetWeaponBound(), 1);
    // Not following, no bone: placed once on the body.
    Hero("bodysndmgr.PlaySound(1, \"jump.wav\", \"\", -1, 0, 1, 2, 3);");
    working = WorkingSounds();
    // No frame has run since the last two calls, so none of the earlier sounds has gone back and
    // the count grows to three.
    ASSERT_EQ(working.size(), 3u);
    int placedOnce = 0;
    for (KS3DSound* s : working)
        placedOnce += dynamic_cast<LM3D_ModelLink_NF_NS_R*>(s->get_Link()) != nullptr;
    EXPECT_EQ(placedOnce, 1);

    // Deleting the manager takes its sounds out of work at once.
    Hero("bodysndmgr.del();");
    EXPECT_TRUE(WorkingSounds().empty());
}

// Plays one sound on a bone and one on the whole body, so that PrepareChangeWeapon has something
// to unlink and something to leave alone.
TEST_F(SndMgr, AWeaponBoundSoundLosesItsLinkBeforeTheWeaponChanges)
{
    SoundManager* m = Make();
    ASSERT_NE(m, nullptr);
    Hero("bodysndmgr.PlaySound(1, \"jump.wav\", \"upper\", -1, 1);");
    std::vector<KS3DSound*> working = WorkingSounds();
    ASSERT_EQ(working.size(), 1u);
    EXPECT_NE(dynamic_cast<LM3D_ModelLink_Bone_F_NS_R*>(working[0]->get_Link()), nullptr);
    EXPECT_EQ(working[0]->GetWeaponBound(), 1);
    Hero("bodysndmgr.PlaySound(1, \"jump.wav\");");
    ASSERT_EQ(WorkingSounds().size(), 2u);
    Hero("bodysndmgr.PrepareChangeWeapon();");
    int linked = 0;
    // Both sounds are still looked at after the call: exactly one link may remain, and the check
    // on working[0] tells that it is not the bone's.
    for (KS3DSound* s : WorkingSounds())
        linked += s->get_Link() != nullptr;
    EXPECT_EQ(working[0]->get_Link(), nullptr);
    EXPECT_EQ(linked, 1) << "the body's sound keeps its link";
}

TEST_F(SndMgr, AnNpcChatWaitsForTheLastChatSound)
{
    SoundManager* m = Make();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->SETBODYID(2));
    Hero("bodysndmgr.ShouldCreate(0);");
    Hero("bodysndmgr.PlayNpcChat(0);");
    std::vector<KS3DSound*> working = WorkingSounds();
    ASSERT_EQ(working.size(), 1u) << "the chat does not look at the create switch";
    EXPECT_NE(working[0]->get_Sound(), 0);
    // The length the sound library gives the one-second greeting (its
    // buffer's length).
    const unsigned wait = m->GetChatDuration();
    EXPECT_GE(wait, 1000u);
    // With a length of 1000 the second call comes at 900 and is turned down, and the third at 1100
    // plays. The refused call therefore does not start the wait again; otherwise the third would
    // fall inside it too.
    clock.advance(wait - 100);
    Hero("bodysndmgr.PlayNpcChat(1);");
    EXPECT_EQ(WorkingSounds().size(), 1u) << "within the length of the last chat";
    clock.advance(200);
    Hero("bodysndmgr.PlayNpcChat(0);");
    EXPECT_EQ(WorkingSounds().size(), 2u);
}

TEST_F(SndMgr, VolumesReachTheProcessSoundManager)
{
    Make();
    Hero("bodysndmgr.SetMusicVolume(0.5); bodysndmgr.SetSndVolume(0.25);");
    EXPECT_FLOAT_EQ(Mgr().GetSndParam()->fMediaMaxVolume, 0.5f);
    EXPECT_FLOAT_EQ(Mgr().GetSndParam()->fSndMaxVolume, 0.25f);
    EXPECT_EQ(Mgr().GetSndParam()->hWnd, hwnd);
    EXPECT_EQ(Mgr().GetAutoSndMgr()->sndVolume.load(), LM3D_SoundMgr::SoundAttenuation(0.25f));
    // With the global pointer taken away the script call has to return without touching the stored
    // volume. The check in between is an EXPECT, which goes on after a failure, so the pointer is
    // put back in either case.
    g_SoundMgr = nullptr;
    Hero("bodysndmgr.SetSndVolume(1);");
    EXPECT_FLOAT_EQ(Mgr().GetSndParam()->fSndMaxVolume, 0.25f) << "without one: nothing";
    g_SoundMgr = &Mgr();
}

// Compares the position in the sound buffer itself with the bone's matrix, so the whole way from
// model through link and sound to the buffer is covered.
TEST_F(SndMgr, ASoundOnABoneKeepsItsBufferAtTheBoneAsTheModelBends)
{
    lm3dtest::SkinFiles files;
    files.Write(4);
    model->set_Skeleton(files.skeleton.c_str());
    model->set_SkinCount(1);
    model->set_Skin(0, files.skin.c_str(), true);
    model->set_ActPart(1, files.bend.c_str());
    model->get_AniCtrl()->Start();
    // The file has to last through all the frames below, since FindSnd must still find the voice
    // at the end.
    effectworld::writeFile(root + "/act/long.wav", Wave(22050 * 4));
    SoundManager* m = Make();
    ASSERT_NE(m, nullptr);
    Later(0);
    Hero("bodysndmgr.PlaySound(1, \"long.wav\", \"upper\", -1, 1);");
    std::vector<KS3DSound*> working = WorkingSounds();
    ASSERT_EQ(working.size(), 1u);
    KS3DSound* sound = working[0];
    int64_t handle = sound->get_Sound();
    ASSERT_TRUE(WaitPlaying(handle));
    D3DVECTOR first{};
    for (int frame = 0; frame < 3; ++frame)
    {
        Later(250);
        // A frame with nothing moving: the sound sees where the bone went.
        Later(0);
        SX_Sound* voice = Mgr().FindSnd(handle);
        ASSERT_NE(voice, nullptr) << frame;
        IDirectSound3DBuffer* buffer = voice->get_3DBuffer();
        ASSERT_NE(buffer, nullptr);
        D3DVECTOR at{};
        ASSERT_EQ(buffer->GetPosition(&at), DS_OK);
        // Bone 1 is the one named "upper" in the call. Its position is the last row of the matrix,
        // _41 to _43.
        const K3Matrix4* bone = model->get_CurBoneMatrix(1);
        ASSERT_NE(bone, nullptr);
        EXPECT_NEAR(at.x, bone->_41, 1e-3f) << frame;
        EXPECT_NEAR(at.y, bone->_42, 1e-3f) << frame;
        EXPECT_NEAR(at.z, bone->_43, 1e-3f) << frame;
        if (frame == 0)
            first = at;
    }
    // Moves the whole body by 3 along x and -2 along z. Two frames follow, the first to bring the
    // bone matrices up to date and the second for the sound to take over the new place.
    model->set_Matrix(K3Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, -2, 1));
    Later(0);
    Later(0);
    D3DVECTOR moved{};
    ASSERT_EQ(Mgr().FindSnd(handle)->get_3DBuffer()->GetPosition(&moved), DS_OK);
    EXPECT_NEAR(moved.x, model->get_CurBoneMatrix(1)->_41, 1e-3f);
    // The move alone adds up to 5 over x and z, so a limit of 1 leaves room for the bending since
    // the first frame.
    EXPECT_GT(std::fabs(moved.x - first.x) + std::fabs(moved.z - first.z), 1.0f) << "the body moved";
    std::filesystem::remove_all(files.dir);
}
