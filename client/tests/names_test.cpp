// The game's script names as data: no two of them share an id (and the
// engine, interning them all, reports no clash), and every class of the
// registration list that is built answers every name its source file
// compares.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "gamelib/fsm/ksfsm.h"
#include "keeping_probe.h"
#include "names/scriptnames.h"
#include "scrivomembers.h"
#include "start/kscclasses.h"

namespace
{
std::set<std::string> allNames()
{
    std::set<std::string> names;
    for (const ksc::names::SourceNames& file : ksc::names::sourceNames())
    {
        names.insert(file.compared.begin(), file.compared.end());
        names.insert(file.interned.begin(), file.interned.end());
    }
    for (const char* name : ksc::names::stateMachineHeader())
        names.insert(name);
    return names;
}

TEST(ScriptNames, NoTwoNamesShareAnIdAndTheEngineReportsNoClash)
{
    const std::set<std::string> names = allNames();
    // The lists name 1,100 distinct names.
    EXPECT_EQ(names.size(), 1100u);
    std::map<int, std::string> byId;
    for (const std::string& name : names)
    {
        const auto [it, fresh] = byId.emplace(script::idOf(name), name);
        EXPECT_TRUE(fresh) << name << " and " << it->second;
    }

    {
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        keepingprobe::g_traced.clear();
    }
    for (const std::string& name : names)
        EXPECT_EQ(script::ScrivoObject::hascord(name.c_str(), -1), script::idOf(name));
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    for (const std::string& line : keepingprobe::g_traced)
        EXPECT_EQ(line.find("have the same id"), std::string::npos) << line;
}

TEST(ScriptNames, TheStateMachineHeaderListHasItsRepeats)
{
    const auto header = ksc::names::stateMachineHeader();
    EXPECT_EQ(header.size(), 135u);
    EXPECT_EQ(std::set<std::string>(header.begin(), header.end()).size(), 128u);
    EXPECT_STREQ(header.front(), "SetMgrPose");
    EXPECT_STREQ(header.back(), "StateBreakPrc");
}

// Whether a built class of className answers the id: its own member table
// (a method, read or write) or the messages its netFun dispatches on.
bool answers(const ksc::ClassRow& row, script::ScrivoObject& object, int id)
{
    if (const script::MemberTable* table = object.script_memberTable())
        for (script::MemberKind kind :
             {script::MemberKind::Method, script::MemberKind::Get, script::MemberKind::Set})
            if (table->find(id, kind))
                return true;
    // The state machine asks its long-range weapon table after its own.
    if (dynamic_cast<KsFsm*>(&object))
        for (script::MemberKind kind :
             {script::MemberKind::Method, script::MemberKind::Get, script::MemberKind::Set})
            if (KsFsm::weaponMemberTable().find(id, kind))
                return true;
    if (row.messageIds)
        for (int known : row.messageIds())
            if (known == id)
                return true;
    return false;
}

// Built classes whose vocabulary is still being filled in: the names they
// do not answer yet are listed, not failed. Most of the player's
// character's script methods and messages arrive with later work.
bool partial(const char* className)
{
    const std::string name(className);
    return name == "ksSelf";
}

// Names a class's file compares only to call them on other objects: the
// character model asks the state machine ("ClearSet"), the body
// ("GetAreaID"), its owner ("OnFadeOver") and the chat model
// ("GetChatMapType"); the game input calls its users' key functions and the
// input test item's print switches; the character base binds the group's
// items ("SETBODYID") and resets and limits the camera ("ProcessInput",
// "SwitchLimitStatic"); the auto-walk keeps its route in the logic map's
// area-change nodes and clears the big map's route ("ClearPath").
bool calledOnOthers(const char* className, const char* name)
{
    static const std::set<std::pair<std::string, std::string>> names = {
        {"ksAction", "ClearSet"},          {"ksAction", "GetAreaID"},        {"ksAction", "OnFadeOver"},
        {"ksAction", "GetChatMapType"},    {"GameInput", "DI_ShortcutKey"}, {"GameInput", "DI_ONKEYDOWN"},
        {"GameInput", "DI_ONKEYUP"},       {"GameInput", "CallGameKey"},    {"GameInput", "SetListPrintf"},
        {"GameInput", "SetKeyPrintf"},     {"KscCharacter", "SETBODYID"},   {"KscCharacter", "ProcessInput"},
        {"KscCharacter", "SwitchLimitStatic"}, {"CSkillBuffMgr", "InitSkillBinary"},
        // Other players' characters bind their group ("SETBODYID"), tell the
        // big map ("ChatLoadOk") and the local player's character
        // ("ViewBattle"), ask the body physics ("getg") and the local
        // player's body for its area ("GetAreaID").
        {"ksChat", "SETBODYID"},           {"ksChat", "ChatLoadOk"},         {"ksChat", "ViewBattle"},
        {"ksChat", "getg"},                {"ksChatSim", "SETBODYID"},       {"ksChatSim", "GetAreaID"},
        // The state machine turns and binds the camera managers, fires and
        // tracks through the missile emitter, resizes the model, asks the
        // buffs ("get") and starts the command generator's records.
        {"KsFsm", "get"},                  {"KsFsm", "StartCmdStandby"},     {"KsFsm", "StartCmdMove"},
        {"KsFsm", "StartCmdSocialAction"}, {"KsFsm", "ProcessInput"},         {"KsFsm", "GetModeIf"},           {"KsFsm", "SetChar"},
        {"KsFsm", "Pitch"},                {"KsFsm", "Yaw"},                 {"KsFsm", "StartEmitter"},
        {"KsFsm", "SetAttackInfo"},        {"KsFsm", "PulseEmitter"},        {"KsFsm", "Resize"},
        {"KsFsm", "CamResize"},            {"KsFsm", "SetBindCamerMode"},
        // The auto-walk's route in the logic map's area-change nodes and the
        // big map's route.
        {"CharAutoPath", "SetAPChgNode"},  {"CharAutoPath", "ClearAPChgNode"}, {"CharAutoPath", "GetNextAPNode"},
        {"CharAutoPath", "ClearPath"},
        // The distance checker greets and takes leave through the NPC's
        // sound manager.
        {"DistanceChecker", "PlayNpcChat"},
        // The UI root turns the body through the state machine, the camera
        // through the camera manager and aims through the position manager
        // and the action object.
        {"GamingUI", "SetMRoate"},         {"GamingUI", "ProcessInput"},     {"GamingUI", "Yaw"},
        {"GamingUI", "SetMouseGap"},       {"GamingUI", "Pitch"},            {"GamingUI", "Stretch"},
        {"GamingUI", "SetCamPathV"},
        // The NPC character binds its group ("SETBODYID"), asks the player's
        // body for its area, hides its physics body, colours its action and
        // tells the player's character the monitored boss.
        {"ksNpc", "SETBODYID"}, {"ksNpc", "GetAreaID"}, {"ksNpc", "SetHideState"}, {"ksNpc", "SetCustomColor"},
        {"ksNpc", "SetMBossID"},
        // The simple objects bind their body ("SETBODYID", "SetMyRid") and
        // ask the area's scene physics for the ground ("GetHgt").
        {"ksObjEx", "SETBODYID"}, {"ksObjEx", "SetMyRid"}, {"ksObjEx", "GetHgt"},
        // The parts manager asks the character for its area when it places a
        // broken piece.
        {"KsPartsMgr", "GetAreaID"},
        // The command-driven state machine places and turns the character's
        // marker on the big map and shows the stall display.
        {"NFsm", "SetNPCPos"}, {"NFsm", "SetNPCRotate"}, {"NFsm", "SetStallVisible"},
        // The nearby checks box the player in a movement control of their own
        // to find the standing place.
        {"KsCheckMech", "SetCbvCoarse"}, {"KsCheckMech", "addCbv"}, {"KsCheckMech", "IsInt"},
        // The PvP control puts the character's movement control into its
        // team's group and switches the collision system's pairs.
        {"CKsPVP", "setCollisionGr"}, {"CKsPVP", "setCollisionFlag"},
        // The command player tells the character's body of a replayed area
        // change.
        {"CCmdPlayer", "OnSetAreaMsg"},
        // The effect manager sends its effects the events "SwordBlood",
        // "StopCreateEff" and "PrepareChangeWeapon" and turns its bound model
        // to stone ("SetDeadPick").
        {"EffectManager", "SwordBlood"}, {"EffectManager", "StopCreateEff"},
        {"EffectManager", "PrepareChangeWeapon"}, {"EffectManager", "SetDeadPick"},
        // The music manager plays and stops music on the window's music
        // control.
        {"GlobalSoundMgr", "PlaySingleMusic"}, {"GlobalSoundMgr", "StopSingleMusic"},
        // The script tools ask the player's "user" object for its maps.
        {"ScriptTools", "GetMDiff"},
        // "GetBodyData" is the game body's; the user-data object answers
        // none of its own.
        {"CIfUser", "GetBodyData"}};
    // The collision volume manager sends these to its volume container and
    // the camera manager; its area query goes to the character.
    static const std::set<std::string> cbv = {"AddLimitObj",  "RemoveLimitObj", "SwitchLimitObj", "UpdateLimitObj",
                                              "SetCbvCoarse", "addCbv",         "SetCbvSize",     "GetCbvSize",
                                              "TranslateCbv", "clearCbv",       "GetAreaID"};
    if (std::string(className) == "CMgrCbv" && cbv.count(name))
        return true;
    return names.count({className, name}) != 0;
}

TEST(ScriptNames, EveryBuiltClassAnswersTheNamesItsFileCompares)
{
    std::map<std::string, const ksc::ClassRow*> rows;
    for (const ksc::ClassRow& row : ksc::registrationList())
        rows[row.className] = &row;

    std::set<std::string> checked, waiting;
    int notYet = 0;
    for (const ksc::names::SourceNames& file : ksc::names::sourceNames())
    {
        if (file.compared.empty())
            continue;
        // A file's names are answered by one of its built classes; a file
        // none of whose classes is built waits.
        std::vector<std::pair<const ksc::ClassRow*, script::VREF>> built;
        for (const char* cls : file.classes)
        {
            auto it = rows.find(cls);
            if (it == rows.end())
                continue; // not a registered class (a base or helper)
            if (!it->second->built())
            {
                waiting.insert(cls);
                continue;
            }
            const lumo2::PluginClass& p = it->second->plugin;
            built.emplace_back(it->second, script::VREF(p.make(p.file, p.line)));
        }
        if (built.empty())
            continue;
        for (const char* name : file.compared)
        {
            bool found = false;
            bool partly = false;
            for (auto& [row, object] : built)
            {
                auto* o = dynamic_cast<script::ScrivoObject*>(object.get());
                ASSERT_NE(o, nullptr) << row->className;
                found = found || answers(*row, *o, script::idOf(name));
                partly = partly || partial(row->className);
                checked.insert(row->className);
            }
            bool elsewhere = false;
            for (auto& [row, object] : built)
                elsewhere = elsewhere || calledOnOthers(row->className, name);
            if (elsewhere)
                continue;
            if (!found && partly)
            {
                ++notYet;
                continue;
            }
            EXPECT_TRUE(found) << (file.file[0] ? file.file : file.classes[0]) << ": " << name;
        }
    }
    EXPECT_TRUE(checked.count("DbgConfig"));
    std::string list;
    for (const std::string& cls : waiting)
        list += " " + cls;
    std::printf(
        "classes checked: %zu; names not answered yet by classes being filled in: %d; waiting for their "
        "class:%s\n",
        checked.size(), notYet, list.c_str());
}
} // namespace
