// The effect manager's own state: its interface query, binding to a role's
// rows, weapon and monster settings, the anger watch, the ground followed
// by position, the area effects of the own character, the script members'
// argument rules and the held partners that a script may delete.
#include <gtest/gtest.h>

#include "effect/composeeff.h"
#include "effect/effectid.h"
#include "effmgrdoubles.h"
#include "effmgrfixture.h"
#include "lm3dfmodel.h"
#include "winmsgbox.h"

using namespace effmgrtest;

namespace
{
// Places an EffectManager, eff, in a small item tree and checks its state through getters, script
// calls, traces and message boxes. The helper here builds a partner object: it gets its parent
// before OnCreat runs, then a name and a variable on the parent, by which scripts hand it to eff.
// Tests that need a manager without earlier state create one in a separate item and delete that
// item at the end. Role rows and the effect colour are shared beyond one test, so tests restore
// the anger values and the colour they change.
template <class T> T* MakeUnder(Item* parent, const char* name)
{
    auto* made = new T();
    made->setParent(parent, nullptr);
    made->OnCreat();
    made->setName(name);
    parent->setVar(name, made);
    return made;
}
} // namespace

TEST_F(EffMgrTest, AnswersOnlyItsOwnInterface)
{
    // Starts as a non-null value, so that the null found after the refused query must have been
    // written by the call.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(eff->QueryInterface2(EffectManagerInterface::kId, &out), 1);
    // The cast matters: an interface base may lie at another address than the object itself.
    EXPECT_EQ(out, static_cast<EffectManagerInterface*>(eff));
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(eff->QueryInterface2(SoundManagerInterface::kId, &out), 0);
    EXPECT_EQ(out, nullptr);
}

TEST_F(EffMgrTest, TheNameMakesItTheBodysVariableAtChildEleven)
{
    EXPECT_EQ(Var("eff").get(), static_cast<script::ScriptObject*>(eff));
    // Twelve more children make index 11 a real position among others; with fewer, the check below
    // could not show where naming puts the manager.
    for (int i = 0; i < 12; ++i)
        MakeUnder<Item>(body, ("c" + std::to_string(i)).c_str());
    Run("eff.name(\"fx\");");
    EXPECT_STREQ(eff->getName(), "fx");
    EXPECT_EQ(Var("fx").get(), static_cast<script::ScriptObject*>(eff));
    EXPECT_EQ(body->indexOf(eff), 11);
}

// A role of a player class gets a weapon and is listened to. A monster role gets the monster flag
// and its number less 10000, so 10205 gives 205, and no listener. 5000 is the type of a manager
// without a monster.
TEST_F(EffMgrTest, BindingToARoleTakesWeaponOrMonsterFromItsRow)
{
    const struct
    {
        int role;
        long result;
        int weapon, monster, monsterType;
        bool listening;
    } cases[] = {
        {1, 1, 2, 0, 5000, true}, // class 7: dual blades
        {4, 1, 4, 0, 5000, true}, // class 4: great sword
        {2, 1, 0, 1, 205, false}, // monster 10205
        {3, 1, 0, 1, 4, false},   // monster 10004
    };
    for (const auto& c : cases)
    {
        // A new manager for each role, so no weapon, type or listener is left over from the case
        // before.
        window->scripttxt("<Item name=other><EffectManager name=e2/></Item>", "other.lml");
        Item* other = window->find("other", 0);
        auto* m = dynamic_cast<EffectManager*>(other->find("e2", 0));
        ASSERT_NE(m, nullptr);
        other->scripttxt(("var r = e2.SETBODYID(" + std::to_string(c.role) + ");").c_str());
        EXPECT_EQ(m->GetBodyId(), c.role);
        EXPECT_EQ(m->GetWeapon(), c.weapon) << c.role;
        EXPECT_EQ(m->GetMonster(), c.monster) << c.role;
        EXPECT_EQ(m->GetMonsterType(), c.monsterType) << c.role;
        EXPECT_EQ(m->IsListening(), c.listening) << c.role;
        // The next round uses the same name again, and find has to meet the new item and not this
        // one.
        other->del();
    }
}

TEST_F(EffMgrTest, ARoleWithoutRowOrWithANegativeClassFailsTheCall)
{
    // A weapon unlike the default, so that a failed binding which reset it would be noticed.
    Run("eff.SetWeapon(5);");
    boxes.clear();
    Run("var ok = 1; ok = eff.SETBODYID(999);");
    // A missing row is reported in the trace, a negative class in a message box. Both leave the
    // weapon as it was.
    EXPECT_EQ(Traced("EffectManager初始化,失败,库K_G_SERVER,表ROLEDT中没有[999]记录").size(), 1u);
    EXPECT_EQ(eff->GetWeapon(), 5);
    EXPECT_FALSE(eff->SETBODYID(6));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "k_g_server rolescp roledefid 不对，值为-5");
    EXPECT_EQ(boxes[0].caption, "错误");
    EXPECT_EQ(eff->GetWeapon(), 5);
    EXPECT_FALSE(eff->IsListening());
}

// The stage depends on both numbers: 40 of 100 gives 2, 100 of 100 gives 3, and raising the
// maximum to 150 brings it back to 2. The current anger is read from rolescp column 7, the maximum
// from rolessvp column 11.
TEST_F(EffMgrTest, TheAngerWatchFollowsTheRowsOfTheBoundRoleOnly)
{
    // Role 5 swings a long sword: anger 40 of 100 gives stage 2.
    ASSERT_TRUE(eff->SETBODYID(5));
    EXPECT_EQ(eff->GetAnger(), 40);
    EXPECT_EQ(eff->GetAngerMax(), 100);
    EXPECT_EQ(eff->GetStage(), 2);
    ClearTraces();
    SetRoleInt("rolescp", 5, 7, 100);
    EXPECT_EQ(eff->GetAnger(), 100);
    EXPECT_EQ(eff->GetStage(), 3);
    EXPECT_EQ(Traced("特效 settdanger changeanger 100").size(), 1u);
    SetRoleInt("rolessvp", 5, 11, 150);
    EXPECT_EQ(eff->GetAngerMax(), 150);
    EXPECT_EQ(eff->GetStage(), 2);
    // Another column changes nothing.
    ClearTraces();
    SetRoleInt("rolescp", 5, 8, 1);
    EXPECT_TRUE(Traced("changeanger").empty());

    // A second binding moves the listener to the new role's rows.
    ASSERT_TRUE(eff->SETBODYID(7));
    EXPECT_EQ(eff->GetAnger(), 100);
    EXPECT_EQ(eff->GetStage(), 3);
    // The row of the role bound before no longer counts, so the anger stays 100 and not 0.
    SetRoleInt("rolescp", 5, 7, 0);
    EXPECT_EQ(eff->GetAnger(), 100);
    SetRoleInt("rolescp", 7, 7, 10);
    EXPECT_EQ(eff->GetAnger(), 10);
    EXPECT_EQ(eff->GetStage(), 2);
    // The anger values go back to what the fixture rows held, since other tests bind the same
    // roles.
    SetRoleInt("rolescp", 5, 7, 40);
    SetRoleInt("rolessvp", 5, 11, 100);
    SetRoleInt("rolescp", 7, 7, 100);
}

TEST_F(EffMgrTest, WeaponMonsterAndGroundSettings)
{
    // Codes up to 11 are accepted; 12 and -1 are refused and leave the 11 in place.
    EXPECT_TRUE(eff->SetWeapon(11));
    EXPECT_FALSE(eff->SetWeapon(12));
    EXPECT_FALSE(eff->SetWeapon(-1));
    EXPECT_EQ(eff->GetWeapon(), 11);
    Run("eff.SetWeaponByString(\"弓箭\");");
    EXPECT_EQ(eff->GetWeapon(), 10);
    // An unknown name is not refused like an unknown code: it sets weapon 0 and so replaces the
    // 10.
    Run("eff.SetWeaponByString(\"剑\");");
    EXPECT_EQ(eff->GetWeapon(), 0);
    Run("eff.SetEnvironmentByString(\"草\");");
    EXPECT_EQ(eff->GetEnvironment(), 5);

    // The ground goes to the sound manager first, also when refused.
    auto* snd = MakeUnder<TestSnd>(body, "snd");
    Run("eff.SetSndMgr(snd); eff.SetEnvironment(9); eff.SetEnvironment(7);");
    EXPECT_EQ(eff->GetEnvironment(), 7);
    EXPECT_EQ(snd->environments, (std::vector<unsigned>{9, 7}));

    Run("eff.SetMonsterType(3);");
    // Without a scale of its own the manager takes one from the monster type, here 0.4. SetScale
    // below overrides that.
    EXPECT_FLOAT_EQ(eff->GetBindScale(), 1.0f / 2.5f);
    // The key is 10000 plus the monster type; with type 0 it is the weapon code instead.
    EXPECT_EQ(eff->OwnerKey(), 10003);
    Run("eff.SetScale(5); eff.SetMen(1);");
    EXPECT_FLOAT_EQ(eff->GetBindScale(), 5.0f);
    EXPECT_EQ(eff->GetMonster(), 1);
    Run("eff.SetMonsterType(0);");
    EXPECT_EQ(eff->OwnerKey(), eff->GetWeapon());
}

TEST_F(EffMgrTest, ScriptIdsComposeAndExplain)
{
    EXPECT_EQ(Text("eff.ExplainId()"), "");
    EXPECT_EQ(Text("eff.ExplainId(1050177)"), "类型为1  武器为大剑   环境为雪   动作为3");
    Run("eff.SetWeapon(7);");
    // Five arguments: 0, and the weapon stays.
    EXPECT_EQ(Long("eff.ComposeId(\"双刀\", \"水\", 3, 1, \"兽\")"), 0);
    EXPECT_EQ(eff->GetWeapon(), 7);
    // The arguments are weapon, ground, action, type, monster text and monster type. Monster type
    // 12 is stored in the manager but does not enter an id of type 1.
    EXPECT_EQ(Long("eff.ComposeId(\"双刀\", \"水\", 3, 1, \"兽\", 12)"), long(effid::Pack(1, 3, 3, 2)));
    EXPECT_EQ(eff->GetWeapon(), 2);
    EXPECT_EQ(eff->GetEnvironment(), 3);
    EXPECT_EQ(eff->GetMonster(), 1);
    EXPECT_EQ(eff->GetMonsterType(), 12);
    EXPECT_EQ(Traced("特效id 0x" +
                     []
                     {
                         // An unsigned int of 32 bits has at most eight hex digits, so the buffer
                         // holds them with room to spare.
                         char hex[16];
                         snprintf(hex, sizeof hex, "%x", unsigned(effid::Pack(1, 3, 3, 2)));
                         return std::string(hex);
                     }())
                  .size(),
              1u);
    // Monster types take type 10's id; the monster text only sets the flag.
    EXPECT_EQ(Long("eff.ComposeId(\"\", \"\", 1, 10, \"人\", 999)"), 261882378);
    // The id just checked is 10 + 512 + 999 * 262144: an empty ground name counts as 0, and the
    // monster type takes the weapon's place.
    EXPECT_EQ(eff->GetMonster(), 0);
    int type = 0, env = 0, action = 0, weapon = 0;
    EffectManager::SplitEffId(1050177, type, env, action, weapon);
    // Folds the four parts into one number, so two parts in the wrong order would show as well as
    // a wrong value.
    EXPECT_EQ(type * 1000 + env * 100 + action * 10 + weapon, 1234);
}

// The functions are called directly and not by a script line, because the error is in the returned
// result.
TEST_F(EffMgrTest, MissingArgumentsAreErrorsAndChangeNothing)
{
    const char* methods[] = {"SETBODYID",       "ShouldCreate",  "SetPrint",       "SetScale",
                             "SetEffPath",      "SetSndMgr",     "SetFsm",         "SetPosmgr",
                             "SetBindObj",      "SetAction",     "SetWeapon",      "SetWeaponByString",
                             "SetEnvironment",  "SetMen",        "SetMonsterType", "SetUpdateEnvByPos",
                             "SetShaderEdit",   "CreateEffById", "DelSubEff",      "SetTDAnger",
                             "SetMonsterAnger", "TestStone"};
    for (const char* method : methods)
    {
        const script::CFUNRESULT r =
            eff->script_callfunc(script::ScrivoObject::hascord(method, -1), script::Argument(), nullptr);
        EXPECT_TRUE(r.isError()) << method;
    }
    const struct
    {
        const char* method;
        // The smallest number of arguments accepted. The loop below passes one fewer: for 6 it
        // stops after five.
        int needs;
    } counted[] = {{"CreateEff", 2},     {"DelEff", 2},          {"StopCreateEff", 2},
                   {"SetMonsterEye", 2}, {"CreateSingleEff", 4}, {"CreateEff_Test2", 6}};
    for (const auto& c : counted)
    {
        script::ARGS args;
        for (int i = 0; i + 1 < c.needs; ++i)
            args.add(1L);
        EXPECT_TRUE(
            eff->script_callfunc(script::ScrivoObject::hascord(c.method, -1), args, nullptr).isError())
            << c.method;
    }
    // The refused setters and create calls left both values at their defaults.
    EXPECT_EQ(eff->GetWeapon(), 0);
    EXPECT_EQ(eff->GetCreate(), 0);
    // These never fail.
    EXPECT_FALSE(
        eff->script_callfunc(script::ScrivoObject::hascord("CreatePickEff", -1), script::Argument(), nullptr)
            .isError());
    Run("var ok = eff.CreateEff_Test2(\"a\", \"b\", 1, \"c\", \"d\", \"e\");");
    EXPECT_TRUE(Traced("特效 CreatePickEff").size() == 1u);
}

// The type given to CreatePickEff is taken only while the manager has 5000, its value for no
// monster type. A type already set, such as 3, wins over the argument.
TEST_F(EffMgrTest, PickEffectKeepsAMonsterTypeAlreadySet)
{
    Run("eff.SetMonsterType(3); eff.CreatePickEff(12);");
    EXPECT_EQ(eff->GetMonsterType(), 3);
    Run("eff.SetMonsterType(5000); eff.CreatePickEff(12);");
    EXPECT_EQ(eff->GetMonsterType(), 12);
    Run("eff.DelPickEff();");
    EXPECT_EQ(Traced("特效 DelPickEff").size(), 1u);
    // DelPickEff ends in DelEff with action 2 and type 11.
    EXPECT_EQ(Traced("特效 EffectManager::DelEff iact 2 itype 11").size(), 1u);
}

TEST_F(EffMgrTest, BindObjAndActionBindTheSameModel)
{
    auto* model = MakeUnder<LM3D_FModel>(body, "model");
    Run("eff.SetBindObj(model);");
    EXPECT_EQ(eff->GetBindObj(), static_cast<LM3D_RenderAble*>(model));
    // Null is refused and does not unbind; the model bound before stays.
    EXPECT_FALSE(eff->SetBindObj(nullptr));
    EXPECT_EQ(eff->GetBindObj(), static_cast<LM3D_RenderAble*>(model));
    window->scripttxt("<Item name=b2><EffectManager name=e3/></Item>", "b2.lml");
    Item* b2 = window->find("b2", 0);
    auto* e3 = dynamic_cast<EffectManager*>(b2->find("e3", 0));
    // The model is a child of body, so the script of b2 can name it only through a variable there.
    b2->setVar("model", model);
    b2->scripttxt("e3.SetAction(model);");
    EXPECT_EQ(e3->GetBindObj(), static_cast<LM3D_RenderAble*>(model));
    // A number binds nothing.
    b2->scripttxt("e3.SetAction(3);");
    EXPECT_EQ(e3->GetBindObj(), static_cast<LM3D_RenderAble*>(model));
    b2->del();
    model->del();
    // Nothing was called to unbind: deleting the model is enough for the manager to answer null.
    EXPECT_EQ(eff->GetBindObj(), nullptr);
}

// The test ground answers by position, 3 at x 310 and 5 at x 520. The number of its queries shows
// whether the manager asked at all, which the unchanged ground alone would not.
TEST_F(EffMgrTest, TheGroundFollowsTheBodyWhenItMovesMoreThanATenth)
{
    auto* posmgr = MakeUnder<TestPosmgr>(body, "pm");
    auto* ground = MakeUnder<TestGround>(window.get(), "TextrueInfo");
    Run("eff.SetPosmgr(pm);");
    posmgr->pos = K3Vector3(310, 0, 0);
    eff->OnUpdate(16);
    EXPECT_EQ(eff->GetTextureInfo(), static_cast<TextureInfoInterface*>(ground));
    EXPECT_EQ(ground->asked.size(), 1u);
    EXPECT_EQ(eff->GetEnvironment(), 3);
    // A step of 0.05 in x and in y is about 0.07 long, less than a tenth, so the ground is not
    // asked again.
    posmgr->pos = K3Vector3(310.05f, 0.05f, 0);
    eff->OnUpdate(16);
    EXPECT_EQ(ground->asked.size(), 1u);
    posmgr->pos = K3Vector3(520, 0, 0);
    eff->OnUpdate(16);
    EXPECT_EQ(eff->GetEnvironment(), 5);
    // The switch for every manager.
    Run("eff.SetUpdateEnvByPos(0);");
    posmgr->pos = K3Vector3(120, 0, 0);
    eff->OnUpdate(16);
    EXPECT_EQ(eff->GetEnvironment(), 5);
    // The position is still recorded with the switch off; only the ground is no longer taken from
    // it.
    EXPECT_FLOAT_EQ(eff->GetLastPos().x, 120.0f);
    ground->del();
}

TEST_F(EffMgrTest, DeletedPartnersCountAsAbsent)
{
    auto* snd = MakeUnder<TestSnd>(body, "snd");
    auto* posmgr = MakeUnder<TestPosmgr>(body, "pm");
    auto* fsm = MakeUnder<TestFsm>(body, "fsm");
    auto* ground = MakeUnder<TestGround>(window.get(), "TextrueInfo");
    Run("eff.SetSndMgr(snd); eff.SetPosmgr(pm); eff.SetFsm(fsm);");
    // The ground information has no setter in this test: the update finds it in the tree by its
    // name.
    eff->OnUpdate(16);
    // Shows that the partners were really held; otherwise the null answers after the deletion
    // would prove nothing.
    EXPECT_EQ(eff->GetSndMgr(), static_cast<SoundManagerInterface*>(snd));
    EXPECT_EQ(eff->GetPosmgr(), static_cast<PosmgrInterface*>(posmgr));
    EXPECT_EQ(eff->GetFsm(), static_cast<FsmInterface*>(fsm));
    EXPECT_EQ(eff->GetTextureInfo(), static_cast<TextureInfoInterface*>(ground));
    Run("snd.del(); pm.del(); fsm.del();");
    ground->del();
    body->_tidyVar();
    EXPECT_EQ(eff->GetSndMgr(), nullptr);
    EXPECT_EQ(eff->GetPosmgr(), nullptr);
    EXPECT_EQ(eff->GetFsm(), nullptr);
    EXPECT_EQ(eff->GetTextureInfo(), nullptr);
    // The calls that would use them do nothing.
    EXPECT_TRUE(eff->SetEnvironment(2));
    // An update without position or ground partner has to pass without touching the deleted
    // objects.
    eff->OnUpdate(16);
    // Without ground information the ground stays as it was set.
    eff->CreateFlyEndEff(9, &K3Vector3::ZERO, &K3Vector3::ZERO);
    EXPECT_EQ(eff->GetEnvironment(), 2);
}

// State 2 means not the own character, 1 the own one, and the variable isself holds 0 or 1 to
// match. The answer is fixed by the first SetAreaCode, so a sibling must exist before that call to
// count.
TEST_F(EffMgrTest, SelfStateIsResolvedOnceFromTheSelfCharacterSibling)
{
    eff->SetAreaCode(7);
    EXPECT_EQ(eff->GetSelfState(), 2);
    ASSERT_TRUE(eff->getOwnVar("isself"));
    EXPECT_EQ(eff->getOwnVar("isself")->to_long(), 0);
    // Area 7 has an effect in the table, but it is not started for other characters; -1 means none
    // is running.
    EXPECT_EQ(eff->GetCurAreaEff(), -1);
    // Resolved once: a later sibling does not change it.
    MakeUnder<Item>(body, "selfcharacter");
    eff->SetAreaCode(7);
    EXPECT_EQ(eff->GetSelfState(), 2);
    EXPECT_EQ(eff->GetCurAreaEff(), -1);
}

TEST_F(EffMgrTest, AreaEffectsOfTheOwnCharacter)
{
    EXPECT_EQ(eff->GetAreaEffects(), (std::map<int, int>{{7, 2}, {1203, 5}}));
    // The sibling is written before the manager, so it is there when the area code is first set.
    window->scripttxt("<Item name=me><Item name=selfcharacter/><EffectManager name=e/></Item>", "me.lml");
    Item* me = window->find("me", 0);
    auto* m = dynamic_cast<EffectManager*>(me->find("e", 0));
    // Allows the manager to create effects, so that the area effect leaves its id behind.
    m->m_bCreate = 1;
    ClearTraces();
    m->SetAreaCode(7);
    EXPECT_EQ(m->GetSelfState(), 1);
    EXPECT_EQ(m->getOwnVar("isself")->to_long(), 1);
    EXPECT_EQ(m->GetCurAreaEff(), 2);
    // An area effect has type 12, and its number from the table goes in as the action: area 7
    // gives 2.
    EXPECT_EQ(m->GetLastEffId(), int(effid::Pack(12, 0, 2, 0)));
    // The same area again neither deletes nor restarts the running effect.
    m->SetAreaCode(7);
    EXPECT_TRUE(Traced("DelEff iact 2 itype 12").empty());
    // Going to another area deletes the old effect 2 before 5 becomes the current one. Area 1,
    // which is not in the table, only deletes.
    m->SetAreaCode(1203);
    EXPECT_EQ(Traced("DelEff iact 2 itype 12").size(), 1u);
    EXPECT_EQ(m->GetCurAreaEff(), 5);
    m->SetAreaCode(1);
    EXPECT_EQ(Traced("DelEff iact 5 itype 12").size(), 1u);
    EXPECT_EQ(m->GetCurAreaEff(), -1);
    me->del();
}

TEST_F(EffMgrTest, TheEffectColourComesFromTheGameConfigurationOnce)
{
    // Read by the first manager; its folder is the runtime's parent.
    EXPECT_EQ(EffectColor(), 0xffffffffu);
    // With 0 the next manager reads the configuration again; any colour already there is kept, so
    // the second file below has no effect.
    EffectColor() = 0;
    effectworld::writeFile(effectworld::world().root + "gameconfig.con", "[gameconfig]\neffcolor=80ff2010\n");
    window->scripttxt("<Item name=b3><EffectManager name=e/></Item>", "b3.lml");
    EXPECT_EQ(EffectColor(), 0x80ff2010u);
    effectworld::writeFile(effectworld::world().root + "gameconfig.con", "[gameconfig]\neffcolor=11111111\n");
    window->scripttxt("<Item name=b4><EffectManager name=e/></Item>", "b4.lml");
    EXPECT_EQ(EffectColor(), 0x80ff2010u);
    // The file and the colour outlive this test, so later managers would otherwise draw on what it
    // left.
    std::filesystem::remove(effectworld::world().root + "gameconfig.con");
    EffectColor() = 0xffffffffu;
}
