// The registration list: the game's 130 script names in their order with the
// class that answers each, the prototypes of the rows that are built, and
// the rows still waiting for their class.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "start/kscclasses.h"

namespace
{
// One row of the expected list. Both members point at string literals, so nothing here owns or
// frees memory. The two names are kept apart because they often differ: script name "RoomDesk" is
// answered by class "CRoomDesk", and "TrackCam" by "SuperCamera".
struct Expected
{
    // Compared by content and case, so "kscobj" and "KSCHAT" must keep exactly this spelling. The
    // same text is expected twice in a registration row, as its script name and as the name of its
    // plugin entry.
    const char* script;
    // The class side of the pair. In this test it is matched against the row's text only, so it
    // can be checked for a row that has no class yet; the prototype test below asks real objects
    // for their class name.
    const char* cls;
};
// Script name and class name, in registration order.
const Expected kList[] = {
    {"SyntheticFormula", "SyntheticFormula"},
    {"KSCHAT", "ksChat"},
    {"KSSELF", "ksSelf"},
    {"KSCHARACTER", "KscCharacter"},
    {"kscobj", "ksNpc"},
    {"KsObjEx", "ksObjEx"},
    {"KsNpcEx", "ksNpcEx"},
    {"KsNeSimple", "ksNeSimple"},
    {"BossMonitor", "BossMonitor"},
    {"LoadMap", "LoadMap"},
    {"DisplayMap", "DisplayMap"},
    {"LogicMap", "LogicMap"},
    {"EntrancePosMgr", "EntrancePosMgr"},
    {"CGameSocket", "CGameSocket"},
    {"RoomDesk", "CRoomDesk"},
    {"logSocket", "logSocket"},
    {"CObjEmitter", "ObjEmitter"},
    {"ksAction", "ksAction"},
    {"KSFSM", "KsFsm"},
    {"DbRelationTest", "DbRelationTest"},
    {"DbFill", "DbFill"},
    {"DbSetting", "DbSetting"},
    {"CamMatrix", "CamMatrix"},
    {"BindingPoint", "BindingPoint"},
    {"GameInput", "GameInput"},
    {"ttinput", "ttinput"},
    {"ttinput2", "ttinput2"},
    {"IfKeyboard", "IfKeyboard"},
    {"KsPosmgr", "KsPosmgr"},
    {"UserdtMgr", "KsUserdtMgr"},
    {"ksCIfRule", "KsHitRule"},
    {"CGameBody", "CGameBody"},
    {"ObjDB", "ObjDB"},
    {"CDBuffMgr", "CGameBuffMgr"},
    {"CSkillPoint", "CSkillBuffMgr"},
    {"CIfUser", "CIfUser"},
    {"EffectManager", "EffectManager"},
    {"SoundManager", "SoundManager"},
    {"KS3DSound", "KS3DSound"},
    {"EffFillMdb", "EffFillMdb"},
    {"GlobalSoundMgr", "GlobalSoundMgr"},
    {"RandEff", "RandEff"},
    {"AlphaModel", "AlphaModel"},
    {"KSParticle", "KSParticle"},
    {"KSBlade", "KSBlade"},
    {"Weapon_P_Effect", "Weapon_P_Effect"},
    {"EffItemMgr", "EffItemMgr"},
    {"EffectGroup", "EffectGroup"},
    {"DisplaySet", "DisplaySet"},
    {"JidCollector", "JidCollector"},
    {"NpcChat", "NpcChat"},
    {"MdbCheck", "MdbCheck"},
    {"CStrFilter", "CStrFilter"},
    {"DistanceChecker", "DistanceChecker"},
    {"CheckMonster", "CheckMonster"},
    {"AniSlot", "AniSlot"},
    {"TeamPosMgr", "TeamPosMgr"},
    {"ManInfoLogic", "ManInfoLogic"},
    {"GamingTip", "GamingTip"},
    {"PopMenu", "PopMenu"},
    {"TeamApplication", "TeamApplication"},
    {"TimeCheck", "TimeCheck"},
    {"TeamUIRowMgr", "TeamUIRowMgr"},
    {"GamingUI", "GamingUI"},
    {"UserPos", "UserPos"},
    {"SpecialEdit", "SpecialEdit"},
    {"PickItemMgr", "PickItemMgr"},
    {"KeySetMgr", "KeySetMgr"},
    {"KeyReceiver", "KeyReceiver"},
    {"GoodsListener", "GoodsListener"},
    {"GamingGoodsIcon", "GamingGoodsIcon"},
    {"GamingRoleInfo", "GamingRoleInfo"},
    {"ScrEffectMgr", "ScrEffectMgr"},
    {"DomainIo", "DomainIo"},
    {"InputChatEdit", "CInputChatEdit"},
    {"ChatConfig", "ChatConfig"},
    {"FrameDispose", "FrameDispose"},
    {"ChatStringProcess", "ChatStringProcess"},
    {"ChatSend", "ChatSend"},
    {"LongLife", "LongLife"},
    {"DbEvent", "DbEvent"},
    {"FriendChatReport", "FriendChatReport"},
    {"SubDlgManager", "SubDlgManager"},
    {"TipManager", "TipManager"},
    {"ScriptTools", "ScriptTools"},
    {"TextAni", "TextAni"},
    {"TeamIdCheck", "TeamIdCheck"},
    {"TempFriendCollector", "TempFriendCollector"},
    {"CGameEventMgr", "GameEventMgr"},
    {"ComeInFace", "ComeInFace"},
    {"AIGroupCtlC", "AIGroupCtlC"},
    {"CameraMg", "CameraMg"},
    {"ObjDefine", "ObjDefine"},
    {"UIItem", "UIItem"},
    {"TrackCam", "SuperCamera"},
    {"ScanFileToDB", "ScanFileToDB"},
    {"CTopListEvent", "CTopListEvent"},
    {"CTaskCue", "CTaskCue"},
    {"ObjEventMgr", "ObjectEventMgr"},
    {"IPack", "IPack"},
    {"AuctionPlus", "CAuctionPlus"},
    {"DbUpDate", "DbUpDate"},
    {"ExpDbUpInfo", "ExpDbUpInfo"},
    {"KsPartsMgr", "KsPartsMgr"},
    {"SmallMap", "CSmallMap"},
    {"CBigMap", "CBigMap"},
    {"MapCTexture", "MapCTexture"},
    {"GameMap", "GameMap"},
    {"MapScene", "MapScene"},
    {"SceneSModel", "SceneSModel"},
    {"CMapScript", "CMapScript"},
    {"CharAutoPath", "CharAutoPath"},
    {"FootPrintBase", "FootPrintBase"},
    {"FootPrintMgr", "FootPrintMgr"},
    {"MgrCbv", "CMgrCbv"},
    {"GameHelpFlag", "GameHelpFlag"},
    {"SpeelJumpCheck", "SpeelCheck"},
    {"OPList", "OPList"},
    {"KsPVP", "CKsPVP"},
    {"KsSimFsm", "NFsm"},
    {"KsCmdGen", "CCmdGen"},
    {"KsCmdPlayer", "CCmdPlayer"},
    {"ksChatSim", "ksChatSim"},
    {"KscConfig", "DbgConfig"},
    {"CheckMech", "KsCheckMech"},
    {"GamingSkillIcon", "GamingSkillIcon"},
    {"SkillTree", "SkillTree"},
    {"SkillNode", "SkillNode"},
    {"KsPreLoad", "KsPreLoad"},
    {"netCObj", "CNetCObject"},
};

// Walks the registration list and kList side by side by index, so a swapped pair of rows fails
// just as a renamed one does. Whether a row is built does not affect the result here: it is only
// counted and printed.
TEST(RegistrationList, HasTheGamesScriptNamesInOrderWithTheirClasses)
{
    const auto rows = ksc::registrationList();
    // The sizes must agree before the loop, because the loop runs to rows.size() and indexes kList
    // with the same i. An assertion that ends the test is needed here: with one row more than
    // kList, the last pass would read past the end of the array.
    ASSERT_EQ(rows.size(), std::size(kList));
    // Pins the total independently of kList. Deleting the same row from both lists would still
    // satisfy the comparison above, but not this one.
    ASSERT_EQ(rows.size(), 130u);
    // Stays empty when every row is built. Otherwise each name is appended with its own leading
    // space, which is why the format string below has none after the colon.
    std::string waiting;
    int built = 0;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        // The expectations in this pass carry no message of their own, so the trace puts the
        // script name into each failure. A shifted list fails on many rows, and the names show
        // where the shift begins.
        SCOPED_TRACE(kList[i].script);
        // These are content comparisons, not pointer comparisons. They are also non-fatal, so one
        // run reports every row that differs instead of stopping at the first.
        EXPECT_STREQ(rows[i].scriptName, kList[i].script);
        EXPECT_STREQ(rows[i].className, kList[i].cls);
        // The plugin entry goes by the script name and not the class name: for the "SmallMap" row
        // it must read "SmallMap", although the class is "CSmallMap". This is checked before
        // built() is asked, so waiting rows must have the name filled in too.
        EXPECT_STREQ(rows[i].plugin.name, kList[i].script);
        if (rows[i].built())
            ++built;
        else
            waiting += std::string(" ") + rows[i].scriptName;
    }
    // Progress output only, with no expectation on the numbers. With the built names the next test
    // demands, 129 of the 130 rows count as built and the text after the colon is "
    // Weapon_P_Effect".
    std::printf("%d of %zu rows built; waiting for their class:%s\n", built, rows.size(), waiting.c_str());
}

// Makes one object from each built row and checks that it identifies itself as the row's class. On
// the way it collects the built script names, then compares them with what builtClasses() hands
// out and with a list written out by hand.
TEST(RegistrationList, BuiltRowsMakePrototypesOfTheirClassInListOrder)
{
    // Filled from the registration list itself, in list order, and used twice at the end: as the
    // reference for builtClasses() and as the value checked against the literal list.
    std::vector<std::string> expected;
    for (const ksc::ClassRow& row : ksc::registrationList())
    {
        if (!row.built())
        {
            // built() and the recorded source file have to agree: a waiting row has no file, a
            // built one must have one.
            EXPECT_EQ(row.plugin.file, nullptr);
            // A waiting row must not reach the make call below, and its name must stay out of the
            // expected list.
            continue;
        }
        // Recorded before the assertions on the row, under the script name, since that is the name
        // builtClasses() is compared by.
        expected.push_back(row.scriptName);
        // The allocation is recorded against the row in the list's source.
        ASSERT_NE(row.plugin.file, nullptr) << row.scriptName;
        // Only the end of the path is compared, because the directory in front of it depends on
        // how the build names its sources. The null check has to come first, as a string_view
        // cannot be built from a null pointer. If the list moves to another source file, this name
        // must move with it.
        EXPECT_TRUE(std::string_view(row.plugin.file).ends_with("kscclasses.cpp")) << row.plugin.file;
        EXPECT_GT(row.plugin.line, 0) << row.scriptName;
        // make gets the row's own file and line, the pair checked just above. The VREF holds the
        // result for the rest of the pass, while the raw pointer taken from it below is in use.
        script::VREF proto(row.plugin.make(row.plugin.file, row.plugin.line));
        // The cast gives null if the result is not a script object, and the assertion then ends
        // the whole test before the pointer is used. Later rows and the list comparisons at the
        // end are not reached in that case.
        auto* object = dynamic_cast<script::ScrivoObject*>(proto.get());
        ASSERT_NE(object, nullptr) << row.scriptName;
        // The object must report the class name, not the script name: the prototype of "kscobj"
        // has to answer "ksNpc". This and the next two checks ask for the same identity in three
        // ways, so a class that gets only one of them right still fails.
        EXPECT_STREQ(object->getClassName(), row.className);
        // Wrapped in std::string so that the text is compared and not an address.
        EXPECT_EQ(std::string(object->type_name()), row.className);
        // The class test works on the value hascord gives for the name, not on the text, and the
        // answer must be exactly 1.
        EXPECT_EQ(object->ISTHISCLASS(script::ScrivoObject::hascord(row.className, -1)), 1);
    }
    std::vector<std::string> handed;
    // Names are taken in the order builtClasses() returns them. They are not sorted, so the
    // comparison below covers the order as well as the set.
    for (const lumo2::PluginClass& c : ksc::builtClasses())
        handed.push_back(c.name);
    // Equal vectors mean the same length, names and order, so a waiting row handed out, a built
    // row left out or a duplicate all fail here.
    EXPECT_EQ(handed, expected);
    // Written out by hand because the two lists above both come from the code under test: a row
    // that lost its class would drop out of both and they would still agree. "Weapon_P_Effect" is
    // the one name of kList absent here. Once that row is built, its name belongs between
    // "KSBlade" and "EffItemMgr", its place in the registration order.
    const std::vector<std::string> built = {"SyntheticFormula",
                                            "KSCHAT",
                                            "KSSELF",
                                            "KSCHARACTER",
                                            "kscobj",
                                            "KsObjEx",
                                            "KsNpcEx",
                                            "KsNeSimple",
                                            "BossMonitor",
                                            "LoadMap",
                                            "DisplayMap",
                                            "LogicMap",
                                            "EntrancePosMgr",
                                            "CGameSocket",
                                            "RoomDesk",
                                            "logSocket",
                                            "CObjEmitter",
                                            "ksAction",
                                            "KSFSM",
                                            "DbRelationTest",
                                            "DbFill",
                                            "DbSetting",
                                            "CamMatrix",
                                            "BindingPoint",
                                            "GameInput",
                                            "ttinput",
                                            "ttinput2",
                                            "IfKeyboard",
                                            "KsPosmgr",
                                            "UserdtMgr",
                                            "ksCIfRule",
                                            "CGameBody",
                                            "ObjDB",
                                            "CDBuffMgr",
                                            "CSkillPoint",
                                            "CIfUser",
                                            "EffectManager",
                                            "SoundManager",
                                            "KS3DSound",
                                            "EffFillMdb",
                                            "GlobalSoundMgr",
                                            "RandEff",
                                            "AlphaModel",
                                            "KSParticle",
                                            "KSBlade",
                                            "EffItemMgr",
                                            "EffectGroup",
                                            "DisplaySet",
                                            "JidCollector",
                                            "NpcChat",
                                            "MdbCheck",
                                            "CStrFilter",
                                            "DistanceChecker",
                                            "CheckMonster",
                                            "AniSlot",
                                            "TeamPosMgr",
                                            "ManInfoLogic",
                                            "GamingTip",
                                            "PopMenu",
                                            "TeamApplication",
                                            "TimeCheck",
                                            "TeamUIRowMgr",
                                            "GamingUI",
                                            "UserPos",
                                            "SpecialEdit",
                                            "PickItemMgr",
                                            "KeySetMgr",
                                            "KeyReceiver",
                                            "GoodsListener",
                                            "GamingGoodsIcon",
                                            "GamingRoleInfo",
                                            "ScrEffectMgr",
                                            "DomainIo",
                                            "InputChatEdit",
                                            "ChatConfig",
                                            "FrameDispose",
                                            "ChatStringProcess",
                                            "ChatSend",
                                            "LongLife",
                                            "DbEvent",
                                            "FriendChatReport",
                                            "SubDlgManager",
                                            "TipManager",
                                            "ScriptTools",
                                            "TextAni",
                                            "TeamIdCheck",
                                            "TempFriendCollector",
                                            "CGameEventMgr",
                                            "ComeInFace",
                                            "AIGroupCtlC",
                                            "CameraMg",
                                            "ObjDefine",
                                            "UIItem",
                                            "TrackCam",
                                            "ScanFileToDB",
                                            "CTopListEvent",
                                            "CTaskCue",
                                            "ObjEventMgr",
                                            "IPack",
                                            "AuctionPlus",
                                            "DbUpDate",
                                            "ExpDbUpInfo",
                                            "KsPartsMgr",
                                            "SmallMap",
                                            "CBigMap",
                                            "MapCTexture",
                                            "GameMap",
                                            "MapScene",
                                            "SceneSModel",
                                            "CMapScript",
                                            "CharAutoPath",
                                            "FootPrintBase",
                                            "FootPrintMgr",
                                            "MgrCbv",
                                            "GameHelpFlag",
                                            "SpeelJumpCheck",
                                            "OPList",
                                            "KsPVP",
                                            "KsSimFsm",
                                            "KsCmdGen",
                                            "KsCmdPlayer",
                                            "ksChatSim",
                                            "KscConfig",
                                            "CheckMech",
                                            "GamingSkillIcon",
                                            "SkillTree",
                                            "SkillNode",
                                            "KsPreLoad",
                                            "netCObj"};
    // Fails in both directions: when a built row goes back to waiting, and when a waiting row
    // gains its class without the list above being extended.
    EXPECT_EQ(expected, built);
}
} // namespace
