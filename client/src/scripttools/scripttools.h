#pragma once
// ScriptTools ("ScriptTools"): the HUD scripts' toolbox, one object answering
// the small questions and requests that have no object of their own. One
// member table serves every method; each method is a Fun_ member of its own,
// written in the file of its group:
//   scripttools.cpp          the class, its table, the per-frame work, the
//                            general methods and the operations other classes
//                            call (attack positions, folder deletion, sounds);
//   scripttoolssettings.cpp  the client settings and the device queries;
//   scripttoolsdata.cpp      the game data queries and their caches;
//   scripttoolseffect.cpp    the effect composition methods and the fixed
//                            emission point test.
// Main thread only.
#include <string>

#include "item.h"
#include "scrivomembers.h"

struct D3DXVECTOR3;

class ScriptTools : public Item
{
    LUMO_SCRIPT_CLASS(ScriptTools, "ScriptTools", Item, Item)
    SCRIVO_MEMBER_TABLE(ScriptTools, Item)

public:
    ScriptTools() = default;
    ~ScriptTools() override = default;

    // The delayed per-user sounds, the cursor lock every 30th value, then
    // the item's own update work.
    void OnUpdate(unsigned long updateCount) override;

    // Applies the cursor lock (requested non-zero) or its release: a lock
    // never starts while a mouse button is held and is released while the
    // game window is not in front.
    void ClipCursorToWindow(int requested);

    // Operations other classes of the library call.
    // Stores the screen position of the world position under the key when
    // the role is the player's own (null position: nothing).
    static void ScreenPosOfWorldPos(int roleId, const D3DXVECTOR3* worldPos, int key);
    // Deletes the folder of the pattern ("folder/*") with everything in it;
    // links inside are removed as links, never followed. 0 for null, else 1.
    static int DeleteFolderTree(const char* pattern);
    // The sound manager releases the sounds no longer in use.
    static void FreeAllSnd();
    // The active-child count of the named item below the screen (depth 10).
    static int GetItemActiveChildCount(const char* name);
    // The game UI root the script registered: "SetAttackPos" with the stored
    // position of the key, else with three integer zeros.
    static void SendAttackPosToGameUI(int key);

    // The game data operations (scripttoolsdata.cpp).
    static int GetDesignationId(int roleId, int slot);
    static std::string GetDesignation(int roleId, int slot);
    static std::string GetAllDesignation(int roleId, int kind);
    static int GetWarteamLv(int value);
    static std::string GetWarteamType(int type);
    // Null when the command has no translation.
    static const char* TransChatCommand(const char* text);
    static int GetAreaAvailable(int level, int lowest, int highest);
    static int GetAreaNew(int lowest, int highest);

    // The process-wide player role id of SetSelfId.
    static int SelfRoleId();

    int lockCursor() const { return m_lockCursor; }
    int cursorLockApplied() const { return m_cursorLockApplied; }
    int gameWindowInFront() const { return m_gameWindowInFront; }
    int inTrain() const { return m_inTrain; }

    // The script methods, called by the member table once it has checked the
    // argument count (a row with too few arguments never reaches them).
    // General methods (scripttools.cpp).
    script::Ret Fun_GetUser(script::MemberArgs& a);
    script::Ret Fun_GetChildNum(script::MemberArgs& a);
    script::Ret Fun_SetClipBoardData(script::MemberArgs& a);
    script::Ret Fun_RunScript(script::MemberArgs& a);
    script::Ret Fun_LockCursorPos(script::MemberArgs& a);
    script::Ret Fun_SetLpkRead(script::MemberArgs& a);
    script::Ret Fun_IsScrollEnd(script::MemberArgs& a);
    script::Ret Fun_ScrollEnd(script::MemberArgs& a);
    script::Ret Fun_GetScrollY(script::MemberArgs& a);
    script::Ret Fun_FillParamStringSplitByStr(script::MemberArgs& a);
    script::Ret Fun_Test(script::MemberArgs& a);
    script::Ret Fun_TestHanCode(script::MemberArgs& a);
    script::Ret Fun_GetScreen(script::MemberArgs& a);
    script::Ret Fun_SetSaveDB(script::MemberArgs& a);
    script::Ret Fun_GetPastOur(script::MemberArgs& a);
    script::Ret Fun_GetExpSrc(script::MemberArgs& a);
    script::Ret Fun_SetGameUI(script::MemberArgs& a);
    script::Ret Fun_CancelGameUI(script::MemberArgs& a);
    script::Ret Fun_DomainNameToIP(script::MemberArgs& a);
    script::Ret Fun_SetInTrain(script::MemberArgs& a);
    script::Ret Fun_IsFileExist(script::MemberArgs& a);
    script::Ret Fun_IsUserSetConfig(script::MemberArgs& a);
    script::Ret Fun_SetJSFF(script::MemberArgs& a);
    script::Ret Fun_GetDisBetweenUser(script::MemberArgs& a);
    script::Ret Fun_StrReplace(script::MemberArgs& a);
    script::Ret Fun_GetTaskBarLR(script::MemberArgs& a);
    script::Ret Fun_GetTaskBarTB(script::MemberArgs& a);
    script::Ret Fun_GetBorderSize(script::MemberArgs& a);
    script::Ret Fun_SetSelfId(script::MemberArgs& a);
    script::Ret Fun_GetAimPos(script::MemberArgs& a);
    script::Ret Fun_GetPow(script::MemberArgs& a);
    script::Ret Fun_twoi_int64(script::MemberArgs& a);
    script::Ret Fun_FreeAllSnd(script::MemberArgs& a);
    // Client settings (scripttoolssettings.cpp).
    script::Ret Fun_GetCamValue(script::MemberArgs& a);
    script::Ret Fun_SaveCamValue(script::MemberArgs& a);
    script::Ret Fun_ResetConfig(script::MemberArgs& a);
    script::Ret Fun_IsConfigFileExist(script::MemberArgs& a);
    script::Ret Fun_GetResolution(script::MemberArgs& a);
    script::Ret Fun_SaveResolution(script::MemberArgs& a);
    script::Ret Fun_GetShadow(script::MemberArgs& a);
    script::Ret Fun_SaveShadow(script::MemberArgs& a);
    script::Ret Fun_GetAntialiasingLevel(script::MemberArgs& a);
    script::Ret Fun_SaveAntialiasingLevel(script::MemberArgs& a);
    script::Ret Fun_GetAnisotropicLevel(script::MemberArgs& a);
    script::Ret Fun_SaveAnisotropicLevel(script::MemberArgs& a);
    script::Ret Fun_GetAllAnisotropicLevel(script::MemberArgs& a);
    script::Ret Fun_GetAllResolution(script::MemberArgs& a);
    script::Ret Fun_GetMusicOn(script::MemberArgs& a);
    script::Ret Fun_SaveMusicOn(script::MemberArgs& a);
    script::Ret Fun_GetMusicNum(script::MemberArgs& a);
    script::Ret Fun_SaveMusicNum(script::MemberArgs& a);
    script::Ret Fun_GetSndOn(script::MemberArgs& a);
    script::Ret Fun_SaveSndOn(script::MemberArgs& a);
    script::Ret Fun_GetSndNum(script::MemberArgs& a);
    script::Ret Fun_SaveSndNum(script::MemberArgs& a);
    script::Ret Fun_SetMusicVol(script::MemberArgs& a);
    script::Ret Fun_SetSndVol(script::MemberArgs& a);
    script::Ret Fun_SaveEnvironSndOn(script::MemberArgs& a);
    script::Ret Fun_GetEnvironSndOn(script::MemberArgs& a);
    script::Ret Fun_GetViewMaxNum(script::MemberArgs& a);
    script::Ret Fun_SaveViewMaxNum(script::MemberArgs& a);
    script::Ret Fun_SetViewMaxNum(script::MemberArgs& a);
    script::Ret Fun_GetViewDistance(script::MemberArgs& a);
    script::Ret Fun_SaveViewDistance(script::MemberArgs& a);
    script::Ret Fun_GetSimpleSet(script::MemberArgs& a);
    script::Ret Fun_SaveSimpleSet(script::MemberArgs& a);
    script::Ret Fun_GetPKOpen(script::MemberArgs& a);
    script::Ret Fun_SavePKOpen(script::MemberArgs& a);
    script::Ret Fun_GetFullScreen(script::MemberArgs& a);
    script::Ret Fun_SaveFullScreen(script::MemberArgs& a);
    script::Ret Fun_GetDepthBlur(script::MemberArgs& a);
    script::Ret Fun_SaveDepthBlur(script::MemberArgs& a);
    script::Ret Fun_GetEffect(script::MemberArgs& a);
    script::Ret Fun_SaveEffect(script::MemberArgs& a);
    script::Ret Fun_GetCurResolution(script::MemberArgs& a);
    script::Ret Fun_GetJoySimMSpeed(script::MemberArgs& a);
    script::Ret Fun_SaveJoySimMSpeed(script::MemberArgs& a);
    script::Ret Fun_SetJoySimMSpeedToGameInput(script::MemberArgs& a);
    script::Ret Fun_GetTestValue(script::MemberArgs& a);
    script::Ret Fun_SaveTestValue(script::MemberArgs& a);
    script::Ret Fun_GetShowHelp(script::MemberArgs& a);
    script::Ret Fun_SaveShowHelp(script::MemberArgs& a);
    script::Ret Fun_GetShowSelfName(script::MemberArgs& a);
    script::Ret Fun_SaveShowSelfName(script::MemberArgs& a);
    script::Ret Fun_GetShowMonsterName(script::MemberArgs& a);
    script::Ret Fun_SaveShowMonsterName(script::MemberArgs& a);
    script::Ret Fun_GetShowOtherPlayer(script::MemberArgs& a);
    script::Ret Fun_SaveShowOtherPlayer(script::MemberArgs& a);
    script::Ret Fun_GetSceneEffect(script::MemberArgs& a);
    script::Ret Fun_SaveSceneEffect(script::MemberArgs& a);
    script::Ret Fun_GetFightNumShow(script::MemberArgs& a);
    script::Ret Fun_SaveFightNumShow(script::MemberArgs& a);
    script::Ret Fun_GetAutoPick(script::MemberArgs& a);
    script::Ret Fun_SaveAutoPick(script::MemberArgs& a);
    script::Ret Fun_Get3DType(script::MemberArgs& a);
    script::Ret Fun_Save3DType(script::MemberArgs& a);
    script::Ret Fun_GetPz_EyeDistance(script::MemberArgs& a);
    script::Ret Fun_SavePz_EyeDistance(script::MemberArgs& a);
    script::Ret Fun_GetPz_FocusDistance(script::MemberArgs& a);
    script::Ret Fun_SavePz_FocusDistance(script::MemberArgs& a);
    script::Ret Fun_GetPz_UiEyeDistance(script::MemberArgs& a);
    script::Ret Fun_SavePz_UiEyeDistance(script::MemberArgs& a);
    script::Ret Fun_GetColor_EyeDistance(script::MemberArgs& a);
    script::Ret Fun_SaveColor_EyeDistance(script::MemberArgs& a);
    script::Ret Fun_GetColor_FocusDistance(script::MemberArgs& a);
    script::Ret Fun_SaveColor_FocusDistance(script::MemberArgs& a);
    script::Ret Fun_GetColor_UiEyeDistance(script::MemberArgs& a);
    script::Ret Fun_SaveColor_UiEyeDistance(script::MemberArgs& a);
    script::Ret Fun_GetColor_LeftEyeColor(script::MemberArgs& a);
    script::Ret Fun_SaveColor_LeftEyeColor(script::MemberArgs& a);
    script::Ret Fun_TestPlayLoopsSnd(script::MemberArgs& a);
    // Game data queries (scripttoolsdata.cpp).
    script::Ret Fun_GetDesignationId(script::MemberArgs& a);
    script::Ret Fun_GetDesignation(script::MemberArgs& a);
    script::Ret Fun_GetAllDesignation(script::MemberArgs& a);
    script::Ret Fun_MakeDesignation(script::MemberArgs& a);
    script::Ret Fun_Chat_FightInfo_test(script::MemberArgs& a);
    script::Ret Fun_AccountNextSk(script::MemberArgs& a);
    script::Ret Fun_GetWarteamLv(script::MemberArgs& a);
    script::Ret Fun_GetWarteamType(script::MemberArgs& a);
    script::Ret Fun_GetKeyNameByShortcutIndex(script::MemberArgs& a);
    script::Ret Fun_WriteHintMdb(script::MemberArgs& a);
    script::Ret Fun_GetPvpPing(script::MemberArgs& a);
    script::Ret Fun_GetPvpSinglePing(script::MemberArgs& a);
    script::Ret Fun_AddGmMsg(script::MemberArgs& a);
    script::Ret Fun_GetGmMsg(script::MemberArgs& a);
    script::Ret Fun_IsWenJuanExist(script::MemberArgs& a);
    script::Ret Fun_CreateWenJuanFile(script::MemberArgs& a);
    script::Ret Fun_TransChatCommand(script::MemberArgs& a);
    script::Ret Fun_GetAreaAvailable(script::MemberArgs& a);
    script::Ret Fun_GetAreaNew(script::MemberArgs& a);
    script::Ret Fun_SetNormalTaskLv(script::MemberArgs& a);
    // Effect composition (scripttoolseffect.cpp).
    script::Ret Fun_BindParticleTest(script::MemberArgs& a);
    script::Ret Fun_SetEffTools_Edit(script::MemberArgs& a);
    script::Ret Fun_NewComposeEff(script::MemberArgs& a);
    script::Ret Fun_DelComposeEff(script::MemberArgs& a);
    script::Ret Fun_ComposeEffShow(script::MemberArgs& a);
    script::Ret Fun_SetComposeEffPos(script::MemberArgs& a);
    script::Ret Fun_GetEffPreLoadId(script::MemberArgs& a);
    script::Ret Fun_InitCompose(script::MemberArgs& a);

private:
    int m_lockCursor = 0;        // the request of the last LockCursorPos
    int m_cursorLockApplied = 0; // the state last applied to the cursor
    int m_gameWindowInFront = 1; // the game's top-level window was in front
    int m_inTrain = 0;           // SetInTrain's flag; nothing reads it back
};

namespace ksc
{
// part / whole as a percentage with two decimals ("33.33", "5.00"); empty
// when whole is 0 or below.
std::string FormatPercent(int part, int whole);
// "scheme://host:port" with the host's IPv4 address in place of its name
// (nothing in its place when it has none); empty with fewer than three
// ':'-separated parts or a host part shorter than the "//".
std::string DomainNameToIP(const std::string& address);
} // namespace ksc
