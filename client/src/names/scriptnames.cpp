// The script names of the game library's classes, as data: per source
// file, the classes it holds, the names its functions compare (the ids its
// member tables and message dispatch answer) and the names it only interns.
// Dispatch itself works on compile-time ids (script::idOf); this list is
// what the tests hold the classes to: no two names may share an id, and
// every class that is registered answers the names its file compares.
//
// Files are in load order; the names in the order the files list them.
#include "scriptnames.h"

namespace ksc::names
{
namespace
{
// The list every source file that includes the state machine's header
// interns, in its order (names listed twice or three times had as many
// slots).
constexpr const char* kHeader[] = {"SetMgrPose",
                                   "ReloadAllEmitter",
                                   "StartEmitter",
                                   "StopEmitter",
                                   "SetAttackInfo",
                                   "OnEnterArea",
                                   "PulseEmitter",
                                   "SetTrackEmit",
                                   "EnableTrack",
                                   "DisableTrack",
                                   "Init",
                                   "GetType",
                                   "GetOwner",
                                   "GetAge",
                                   "GetIfPhys",
                                   "MapSceneDel",
                                   "GetArea",
                                   "OnHit",
                                   "SetUpdateSpFeq",
                                   "Init",
                                   "SetTgt",
                                   "Sqrt",
                                   "Init",
                                   "RunScp",
                                   "CantChgImmed",
                                   "GetCurState",
                                   "GetCurStateTm",
                                   "StateEnd",
                                   "SetPhyBody",
                                   "SetBlendDuration",
                                   "InputStateVector",
                                   "SetStatePrint",
                                   "ResetCamera",
                                   "CamearaFaceboss",
                                   "DClearSet",
                                   "SetCamera",
                                   "SetUserDtMgr",
                                   "RoteCamera",
                                   "JudgeClamp",
                                   "CheckTempNum",
                                   "ShakemyEye",
                                   "EnergyCostCheck",
                                   "CheckEnergy",
                                   "CheckScatterNum",
                                   "CheckSeriesNum",
                                   "CheckSeriesScope",
                                   "CheckSpeel",
                                   "CheckSpeelHei",
                                   "SlowDown",
                                   "TosSetSeries2Top",
                                   "MinusScatter",
                                   "EndStatePos",
                                   "SetPrcPrint",
                                   "EndStateRote",
                                   "MinusSeries",
                                   "SetTmMulti",
                                   "TosSetScatter2Top",
                                   "SetSlowdownMulti",
                                   "SetHitJudge",
                                   "SETPOSMGR",
                                   "SetMsgSender",
                                   "AutoTurn",
                                   "GetActBlend",
                                   "setiai",
                                   "AIEvent",
                                   "SetMyDbname",
                                   "Acceptinput",
                                   "OnReportLeave",
                                   "setg",
                                   "LockNPCSelect",
                                   "SearchNpcCam",
                                   "FreecCam",
                                   "SetEmitterType",
                                   "ExitAct",
                                   "setSpeel",
                                   "AutoPlay",
                                   "ResetState",
                                   "windowCall",
                                   "GetTiming",
                                   "TermTiming",
                                   "SendSwitch",
                                   "AISwitch",
                                   "CDStateUse",
                                   "SetMRoate",
                                   "TeachBossCam",
                                   "TeachResetCam",
                                   "CheckBuffAct",
                                   "AddBlockKey",
                                   "CancleBlock",
                                   "SwitchSync",
                                   "GetStateCDTime",
                                   "GetCamraPos",
                                   "SetStakeout",
                                   "FaceToUser",
                                   "PauseCurState",
                                   "ResetCurState",
                                   "BindingNpcCamera",
                                   "ClearSetGroup",
                                   "IsConditionOr",
                                   "StartCmdStandby",
                                   "StartCmdMove",
                                   "StartCmdSocialAction",
                                   "SetBoneRotate",
                                   "KSStartEmitter",
                                   "BindFocusRotate",
                                   "ChgAimShape",
                                   "ShootKS",
                                   "SetActTm",
                                   "SetTriggerTMParam",
                                   "SetTrackEmit",
                                   "EnableTrack",
                                   "DisableTrack",
                                   "ChgRoleRotate",
                                   "SetCameraPitch",
                                   "PlayBoneFrame",
                                   "ResetBone",
                                   "StartEmitter",
                                   "SetAttackInfo",
                                   "ResetBinding",
                                   "SetGapOverFlag",
                                   "Resize",
                                   "CamResize",
                                   "SetBindCamerMode",
                                   "_stocAwaitState",
                                   "_stocCreateEff",
                                   "tocFaceToSO",
                                   "_stocClearKeyList",
                                   "JudgeIsPVPAttState",
                                   "_SetTriggerTmP",
                                   "JudgeAimState",
                                   "CheckSkill",
                                   "_StartEmiiterAtk",
                                   "_stocAIEvent",
                                   "ShowProgressBar",
                                   "StateBreakPrc"};
// The number in a table's name is its row in kFiles, counted from 0, and the last letter is its
// column: c for the classes, n for the names the file compares, i for those it only interns. Row 0
// pairs k0c with k0n and gives {} in the fourth column, since C++ has no array of length zero to
// put there.
constexpr const char* k0c[] = {"DbgConfig"};
// The text is the key. Ids are made from the spelling by script::idOf, so an entry has to stay
// letter for letter what the class uses. DiableSound keeps its form for that reason: a respelled
// entry would be another name, and the tests would then ask DbgConfig to answer it.
constexpr const char* k0n[] = {"DisableHitRule", "DisableHitEffect", "DiableSound",  "CallHitRuleNum",
                               "CreateEffNum",   "SoundNum",         "MsgBoxSelfPos"};
// ObjDefine's row is the one row with {} in the compared column. The rule that a class answers
// what its file compares therefore asks nothing of it, however long its interned list is.
constexpr const char* k1c[] = {"ObjDefine"};
// A name may stand here and also in the compared list of another row, where its answering class is
// found. GetHgt is compared in k52n, and the 23 names of k97n occur here in the same order. Unique
// ids are thus a rule between different spellings, not between lists.
constexpr const char* k1i[] = {"SETBODYID",
                               "SetInitDt",
                               "SetUserId",
                               "OutShareOk",
                               "_SendSelfDt",
                               "GetAreaID",
                               "DtSave",
                               "name",
                               "give",
                               "add",
                               "get",
                               "addambit",
                               "use",
                               "getor",
                               "SetSynMsg",
                               "SendMemPack",
                               "GetType",
                               "SendAskQuest",
                               "ClearSet",
                               "GetUserId",
                               "GetRoleId",
                               "GetUserNkName",
                               "GetUserDt",
                               "Dead",
                               "GetAreaAndPosUser",
                               "FindUser",
                               "FindUserByRid",
                               "Campaign",
                               "ExTeamConnect",
                               "addup",
                               "GetSkillOriMaxLev",
                               "GetRoleType",
                               "addgend",
                               "GetCurStateId",
                               "CutValue",
                               "IsStateOr",
                               "bdel",
                               "clean",
                               "GetAttDef",
                               "RandMinMax",
                               "SetFInfo_Skill",
                               "SetFInfo_Dmg",
                               "GetBeHitParstDt",
                               "GetAttPlus",
                               "SetMode",
                               "GetMode",
                               "ProcessInput",
                               "SetTgt",
                               "SetDebugRendering",
                               "Flash",
                               "Clear",
                               "GetCamDir",
                               "AddLimitObj",
                               "RemoveLimitObj",
                               "SwitchLimitObj",
                               "UpdateLimitObj",
                               "AddLimitStatic",
                               "RemoveLimitStatic",
                               "SwitchLimitStatic",
                               "GetModeIf",
                               "GetFocus",
                               "SetUpdateCb",
                               "SetZoom",
                               "SetChar",
                               "Pitch",
                               "Yaw",
                               "Stretch",
                               "Reset",
                               "SetYaw",
                               "GetYaw",
                               "SetPitch",
                               "SetDist",
                               "FixVp",
                               "GetHgtFocus",
                               "SetHgtFocus",
                               "SetDistMax",
                               "GetDistMax",
                               "Play",
                               "Stop",
                               "GetUsrData",
                               "OnCamRecStop",
                               "CastRay",
                               "GetHgt",
                               "switchVertResolve",
                               "setNotifyContact",
                               "setpos",
                               "GetPos",
                               "getg",
                               "GetVel",
                               "SetCollisionFlag",
                               "SetAbvFlag",
                               "SetAbvById",
                               "Scale",
                               "DirCtlType",
                               "SetOffsetOfModel",
                               "GetRad",
                               "SetNearGndH",
                               "OnCollisionEnd",
                               "GetHideState",
                               "SetHideState",
                               "SwitchGrCtrl",
                               "GetDir",
                               "SetCbvCoarse",
                               "addCbv",
                               "SetCbvSize",
                               "GetCbvSize",
                               "TranslateCbv",
                               "IsInt",
                               "enablehit",
                               "enableid",
                               "ClearAbv"};
// AniSlot is both the class and the last part of the path in row 2. That match is no rule, as row
// 9 has the class GamingRoleInfo in a file RoleInfo, so look a class up through the c tables and
// not through the path.
constexpr const char* k2c[] = {"AniSlot"};
// SetPos is listed here, in k3n and in k75n, for three classes. Equal text gives an equal id, so
// an id alone does not tell the class; it has a meaning only together with the item that receives
// the call.
constexpr const char* k2n[] = {"SetMaxSize",  "SetAddAni", "SetSubAni",    "SetAniType",
                               "SetAniTime",  "InitValue", "SetMix",       "SetMaxValue",
                               "SetCurValue", "changing",  "SetValue",     "GetShowX",
                               "GetShowY",    "SetImg",    "SetIsChangeX", "SetPos"};
constexpr const char* k3c[] = {"GamingGoodsIcon"};
// Use differs by its capital alone from use in k1i and k104n. They are two names, so by the rule
// on ids they need two ids, and a comparison that ignored case would merge them.
constexpr const char* k3n[] = {"SetId",       "SetData",     "SetItemId",  "SetPos",  "Use",
                               "GoodsChange", "GetGoodsNun", "GetEntryId", "GetType", "NoCheckUse",
                               "FindSkillId", "ReSetId",     "GetPackID",  "SetNum"};
// The path of row 4 is empty, so the class name is its only label. A search by path would mix this
// row up with other empty ones, such as rows 1, 6 and 8.
constexpr const char* k4c[] = {"GamingTip"};
constexpr const char* k4n[] = {"PressOk", "PressCancel", "SetParam", "ShowText"};
// PopMenu compares captain in k8n, while this file only interns it. Moving it into k4n would make
// the tests demand that GamingTip answer it.
constexpr const char* k4i[] = {"captain"};
constexpr const char* k5c[] = {"GamingUI"};
// ProcessInput, Yaw, Pitch and Stretch stand in k1i too, and the first three of them in k72n. A
// changed spelling has to be carried through all of these lists together, or one member turns into
// two names with two ids.
constexpr const char* k5n[] = {"SetMRoate",       "ProcessInput",   "Yaw",
                               "SetMouseGap",     "Pitch",          "Stretch",
                               "SetCamPathV",     "SetKsCamSpeed",  "MyAddMission",
                               "_target",         "SetCamSolution", "SetCamSwitch_pro",
                               "SetUICameraMode", "SetCamConfig",   "SetCamCheckBegin",
                               "SetPosMgr",       "ClearPosMgr",    "SetRotateR",
                               "SetKsCamType"};
// GetRoleAngleGap is compared in k70n, so the class that answers it is in row 70. ChgDirIp and
// SetRoteGap are compared in no table of this list.
constexpr const char* k5i[] = {"ChgDirIp", "GetRoleAngleGap", "SetRoteGap"};
constexpr const char* k6c[] = {"ManInfoLogic"};
// Four rows compare DelAllFellow: 6, 23, 41 and 42. ChangeCaptainPos is shared with k13n. Such
// repeats are no clash, because a clash needs two different texts that come to one id.
constexpr const char* k6n[] = {"SetId", "DelAllFellow", "SendRBtnMsg", "ChangeCaptainPos", "SetTeamPosMgr"};
constexpr const char* k7c[] = {"PickItemMgr"};
// SetNpcId here and SetNpcRid in k15n are one letter apart and belong to different classes. Check
// the table when writing a call, because both spellings are valid names.
constexpr const char* k7n[] = {"SetNpcId", "SetGoods", "PickGoodsOk", "PickGoodsAll", "GetBroken"};
constexpr const char* k8c[] = {"PopMenu"};
// The lower-case words captain and self are member names like the two before them. self is
// compared by TipManager as well, in k45n.
constexpr const char* k8n[] = {"AddListAll", "DisposeCommand", "captain", "self"};
constexpr const char* k9c[] = {"GamingRoleInfo"};
// GamingRoleInfo_GetConfigShow carries the class name inside the member name. The prefix is part
// of the text and so of the id; GetConfigShow alone would be a different name.
constexpr const char* k9n[] = {"SETBODYID",       "SetText",      "SetDesignation",
                               "SetBindObj",      "SetPath",      "SetTagModel",
                               "SetCaptainModel", "SetTag",       "SetTagData",
                               "SetCaptain",      "SetBoneBind",  "GamingRoleInfo_GetConfigShow",
                               "setUpV",          "SetLayer",     "SetCamerMode",
                               "SetMapType",      "SetStallFocus"};
constexpr const char* k10c[] = {"ScriptTools"};
// With 139 entries this is the longest table here. It keeps the order of its file:
// SaveEnvironSndOn comes before GetEnvironSndOn, though the next pair has Get first. Code that
// looks for a name therefore has to walk the list and must not treat it as sorted.
constexpr const char* k10n[] = {"GetMDiff",
                                "BindParticleTest",
                                "GetDesignationId",
                                "GetDesignation",
                                "GetAllDesignation",
                                "GetUser",
                                "GetChildNum",
                                "MakeDesignation",
                                "SetClipBoardData",
                                "RunScript",
                                "LockCursorPos",
                                "Chat_FightInfo_test",
                                "AccountNextSk",
                                "GetCamValue",
                                "SaveCamValue",
                                "SetLpkRead",
                                "IsScrollEnd",
                                "ScrollEnd",
                                "GetScrollY",
                                "GetWarteamLv",
                                "GetWarteamType",
                                "ResetConfig",
                                "IsConfigFileExist",
                                "FillParamStringSplitByStr",
                                "Test",
                                "GetResolution",
                                "SaveResolution",
                                "GetShadow",
                                "SaveShadow",
                                "GetAntialiasingLevel",
                                "SaveAntialiasingLevel",
                                "GetAnisotropicLevel",
                                "SaveAnisotropicLevel",
                                "GetAllAnisotropicLevel",
                                "GetAllResolution",
                                "GetMusicOn",
                                "SaveMusicOn",
                                "GetMusicNum",
                                "SaveMusicNum",
                                "GetSndOn",
                                "SaveSndOn",
                                "GetSndNum",
                                "SaveSndNum",
                                "SetMusicVol",
                                "SetSndVol",
                                "SaveEnvironSndOn",
                                "GetEnvironSndOn",
                                "GetViewMaxNum",
                                "SaveViewMaxNum",
                                "SetViewMaxNum",
                                "GetViewDistance",
                                "SaveViewDistance",
                                "GetSimpleSet",
                                "SaveSimpleSet",
                                "GetPKOpen",
                                "SavePKOpen",
                                "GetFullScreen",
                                "SaveFullScreen",
                                "GetDepthBlur",
                                "SaveDepthBlur",
                                "GetEffect",
                                "SaveEffect",
                                "GetCurResolution",
                                "GetJoySimMSpeed",
                                "SaveJoySimMSpeed",
                                "SetJoySimMSpeedToGameInput",
                                "GetTestValue",
                                "SaveTestValue",
                                "GetShowHelp",
                                "SaveShowHelp",
                                "GetShowSelfName",
                                "SaveShowSelfName",
                                "GetShowMonsterName",
                                "SaveShowMonsterName",
                                "GetShowOtherPlayer",
                                "SaveShowOtherPlayer",
                                "GetSceneEffect",
                                "SaveSceneEffect",
                                "GetFightNumShow",
                                "SaveFightNumShow",
                                "GetAutoPick",
                                "SaveAutoPick",
                                "Get3DType",
                                "Save3DType",
                                "GetPz_EyeDistance",
                                "SavePz_EyeDistance",
                                "GetPz_FocusDistance",
                                "SavePz_FocusDistance",
                                "GetPz_UiEyeDistance",
                                "SavePz_UiEyeDistance",
                                "GetColor_EyeDistance",
                                "SaveColor_EyeDistance",
                                "GetColor_FocusDistance",
                                "SaveColor_FocusDistance",
                                "GetColor_UiEyeDistance",
                                "SaveColor_UiEyeDistance",
                                "GetColor_LeftEyeColor",
                                "SaveColor_LeftEyeColor",
                                "TestPlayLoopsSnd",
                                "TestHanCode",
                                "GetScreen",
                                "GetKeyNameByShortcutIndex",
                                "WriteHintMdb",
                                "GetPvpPing",
                                "GetPvpSinglePing",
                                "AddGmMsg",
                                "GetGmMsg",
                                "IsWenJuanExist",
                                "CreateWenJuanFile",
                                "SetSaveDB",
                                "SetEffTools_Edit",
                                "NewComposeEff",
                                "DelComposeEff",
                                "ComposeEffShow",
                                "SetComposeEffPos",
                                "GetPastOur",
                                "TransChatCommand",
                                "GetExpSrc",
                                "GetAreaAvailable",
                                "GetAreaNew",
                                "SetGameUI",
                                "CancelGameUI",
                                "DomainNameToIP",
                                "SetInTrain",
                                "IsFileExist",
                                "FreeAllSnd",
                                "GetEffPreLoadId",
                                "IsUserSetConfig",
                                "InitCompose",
                                "SetJSFF",
                                "GetDisBetweenUser",
                                "StrReplace",
                                "GetTaskBarLR",
                                "GetTaskBarTB",
                                "GetBorderSize",
                                "SetSelfId",
                                "GetAimPos",
                                "SetNormalTaskLv",
                                "GetPow"};
// Being interned only, this name is kept apart from the 139 above, so ScriptTools is not held to
// answer it.
constexpr const char* k10i[] = {"WEB_GETCSS"};
constexpr const char* k11c[] = {"SpecialEdit"};
// A file with a single compared name takes the same form as a long one: an array of one. The
// braces are still needed, since the row expects a list and not a bare string.
constexpr const char* k11n[] = {"RemoveWord"};
constexpr const char* k12c[] = {"TeamApplication"};
// A new member goes into the n table at the place its file gives it. The row in kFiles needs no
// edit for that, because it refers to the table by name and the table's length follows from its
// entries.
constexpr const char* k12n[] = {"AddData", "Agree", "Refuse"};
constexpr const char* k13c[] = {"TeamPosMgr"};
// Lookups come in pairs, by id and by position, but the pairs are worded differently: GetInfoOfId
// with GetInfoOfPos, and GetIndexById with GetIndexByPos. One spelling cannot be derived from its
// neighbour.
constexpr const char* k13n[] = {"InitSize",     "GetSize",          "AddOne",      "DelOne",
                                "DelAll",       "ChangeCaptainPos", "GetInfoOfId", "GetInfoOfPos",
                                "GetIndexById", "GetIndexByPos",    "GetMateNum",  "GetNextId"};
constexpr const char* k14c[] = {"UserPos"};
// Stop is compared by CTaskCue too, in k37n, and interned in k1i. A call sent to the wrong one of
// the two items would still find a member, because the id is the same.
constexpr const char* k14n[] = {"StartShowTime", "Calculate", "Stop"};
constexpr const char* k15c[] = {"DistanceChecker"};
// PlayNpcChat is shared with SoundManager in k93n and SetInterval with TextAni in k17n. Each is
// one id with two answering classes, so both rows have to keep the entry.
constexpr const char* k15n[] = {"PlayNpcChat", "SetSelfRid", "SetNpcRid", "SetMaxDistance", "SetInterval"};
// Folder, file and class have one name in row 16. The path's backslashes are doubled in kFiles
// because a single one would start an escape sequence; the stored text has one of each.
constexpr const char* k16c[] = {"CheckMonster"};
constexpr const char* k16n[] = {"ChangeArea", "SetCompany"};
constexpr const char* k17c[] = {"TextAni"};
// AniComplete stands in this table alone, while SetInterval and SetData recur in k15n and k3n.
// Respelling the first concerns one class; respelling either of the others splits a shared name.
constexpr const char* k17n[] = {"SetInterval", "SetData", "AniComplete"};
// Three classes come from one file and share one compared list. The table does not tell which of
// them compares which name, so the owner of a name such as SetSelect has to be found in the
// classes themselves.
constexpr const char* k18c[] = {"KeySetMgr", "KeyDefine", "KeyReceiver"};
// DI_ONKEYUP is compared by GameInput as well, in k77n. Its partner DI_ONKEYDOWN is in k77n and
// k78n but not here, and adding it for symmetry would claim a comparison this file does not have.
constexpr const char* k18n[] = {"DI_ONKEYUP",       "ResetKeyboard", "ResetStick",
                                "ResetShortcutKey", "Save",          "SetSelect"};
// Both names are interned and not compared, so none of the three classes of row 18 is held to
// answer them.
constexpr const char* k18i[] = {"RefreshSetToList", "RefreshShortcutKeyToList"};
constexpr const char* k19c[] = {"GoodsListener"};
// SetId is compared in rows 3, 6, 19 and 26. Dropping one entry because it looks repeated would
// take away the check on that row's class.
constexpr const char* k19n[] = {"SetId"};
constexpr const char* k20c[] = {"TimeCheck"};
// StartCheck is also the beginning of StartCheckMouseDis in k77n. Ids are made from the whole
// text, so a common beginning does not bring the two together.
constexpr const char* k20n[] = {"GetTime",      "StartCheck",         "EndCheck",
                                "SetCircleNum", "SetStartNoticeTime", "SetShinningInterval"};
// Rows 19 to 23 give the file a folder of its own name, while rows 12 and 13 have the file
// directly in the game folder. A path built from a class name would therefore miss some rows.
constexpr const char* k21c[] = {"TeamIdCheck"};
constexpr const char* k21n[] = {"GetRoleTeamId"};
constexpr const char* k22c[] = {"TempFriendCollector"};
// Add with a capital is TempFriendCollector's member; the lower-case add is in k1i and k86n. These
// are two names, and a call with the wrong capital would carry the other one's id.
constexpr const char* k22n[] = {"Add"};
constexpr const char* k23c[] = {"TeamUIRowMgr"};
// AddFellow is in this table alone, but DelAllFellow is in three others as well. The two members
// of this class thus differ in how far a change of spelling reaches.
constexpr const char* k23n[] = {"DelAllFellow", "AddFellow"};
constexpr const char* k24c[] = {"GamingSkillIcon"};
// SetUserDB here and setusedb in k83n differ by more than their capitals, as the second has no r.
// Neither can stand in for the other.
constexpr const char* k24n[] = {"UseSkill", "SetUserDB"};
constexpr const char* k25c[] = {"SkillNode"};
// LevelUp is a name of its own beside RoleLevelUp in k85n, which CSkillBuffMgr compares. A text
// search for the shorter one finds both.
constexpr const char* k25n[] = {"LevelUp", "CanShow"};
constexpr const char* k26c[] = {"SkillTree"};
// InitSkillBinary is compared here and by CSkillBuffMgr in k85n, while AddSkillBinary is listed
// here only. OnInit is not Init, which other rows compare, so a call to Init has no entry in this
// row.
constexpr const char* k26n[] = {"OnInit",       "SetId",          "Clear",           "SkillIcon",
                                "RefreshNodes", "AddSkillBinary", "InitSkillBinary", "Update"};
constexpr const char* k27c[] = {"ChatConfig"};
// The frame's name and its channel have both a Get and a Set, but the configuration has SaveConfig
// alone. Adding a partner for symmetry would make the tests ask ChatConfig for a member its file
// does not compare.
constexpr const char* k27n[] = {"GetFrameName", "SetFrameName", "SetFrameChannel", "GetFrameChannel",
                                "SaveConfig"};
constexpr const char* k28c[] = {"ChatSend"};
// GetPreContent and GetUserName read, AddContent and AddName add, and the two halves do not pair
// up by name: nothing here is called GetContent. That name belongs to TipManager, in k45n.
constexpr const char* k28n[] = {"AddContent", "GetPreContent", "AddName", "GetUserName"};
constexpr const char* k29c[] = {"ChatStringProcess"};
constexpr const char* k29n[] = {"ChangeStringToAppendHtml"};
// An empty path does not move a row to the end. Row 30 stays between ChatStringProcess and
// DisplaySet, because the rows are in load order.
constexpr const char* k30c[] = {"FrameDispose"};
constexpr const char* k30n[] = {"SetItem", "SetDispose"};
constexpr const char* k31c[] = {"DisplaySet"};
// The first pair is Get and Save, the second Get and Set: in SetSaveName the word Save belongs to
// the thing that is set. Reading it as another Save member would leave its partner unfound.
constexpr const char* k31n[] = {"GetDefaultAccounts", "SaveDefaultAccounts", "GetSaveName", "SetSaveName"};
constexpr const char* k32c[] = {"LongLife"};
// None of these four names stands in another table, so a changed spelling would concern this list
// and the LongLife class and no shared member.
constexpr const char* k32n[] = {"GetLoginIP", "ActivateStickyHotkey", "GetGameEdition", "SetTryTitle"};
constexpr const char* k33c[] = {"DbEvent"};
// name is a member's text like the one after it, not a label for the row. Other rows compare it
// too, k66n and k80n among them.
constexpr const char* k33n[] = {"name", "OpenEvnet"};
constexpr const char* k34c[] = {"ScanFileToDB"};
// DeleteFile and CopyFile are also macros of the Windows headers, as is GetUserName in k28n. The
// preprocessor does not touch string literals, so the names keep their form here even in a file
// that includes those headers.
constexpr const char* k34n[] = {"Init", "DeleteFile", "CopyFile"};
constexpr const char* k35c[] = {"CTopListEvent"};
// ReadFileToDB contains the name of the Windows function ReadFile and the ending of the class
// ScanFileToDB in row 34. It is a whole name of its own, and only CTopListEvent's row lists it.
constexpr const char* k35n[] = {"GetVerID", "SetVerID", "ReadFileToDB"};
constexpr const char* k36c[] = {"FriendChatReport"};
constexpr const char* k36n[] = {"GetMsg"};
constexpr const char* k37c[] = {"CTaskCue"};
constexpr const char* k37n[] = {"Begin", "Stop"};
// The path of row 38 has the folder TextureColor twice, once under gamelib and once under code. It
// is no slip of copying: rows 41 to 43 repeat SmallMap in the same way, so a check on paths must
// accept it.
constexpr const char* k38c[] = {"MapCTexture"};
// Init and InitByName are two members. Init recurs in k34n, k41n and k44n and appears three times
// in kHeader, which is still one name and one id.
constexpr const char* k38n[] = {
    "GetMTexColor",    "SetBindModel",    "PosChange", "LoadTexture", "LoadGroundColorTexture",
    "LoadInfoTexture", "MapCTextureName", "Init",      "InitByName",  "IsLoad",
    "ClearRender",     "UseOctTree"};
// MdbCheck compares SetInfo, in k39n; the texture file only holds its id. It must stay out of
// k38n, or MapCTexture would be expected to answer it.
constexpr const char* k38i[] = {"SetInfo"};
constexpr const char* k39c[] = {"MdbCheck"};
// SetInfo has its compared entry here and its interned entry in the row before, k38i. The two
// lists show the two sides of one name: the file that answers it and a file that merely holds its
// id.
constexpr const char* k39n[] = {"SetInfo", "AddRelation", "CheckUserMdb"};
constexpr const char* k40c[] = {"NpcChat"};
constexpr const char* k40n[] = {"Show", "RunBtn"};
constexpr const char* k41c[] = {"CBigMap"};
// Seven of these 27 names are compared by CSmallMap too: SetCurArea, SetCurMap, BindingEventDB,
// SetNPCPos, GetNpcName, DelAllFellow and SetBRolePos. Code that sends one of them to either map
// needs a single id, as long as both lists keep the same spelling.
constexpr const char* k41n[] = {
    "Init",          "SetCurArea",    "SetCurMap",     "BindingEventDB", "SetRid",     "AddOther",
    "DelOther",      "SetNPCPos",     "SetNPCRotate",  "GetNpcDefId",    "GetNpcName", "DelAllFellow",
    "SetTaskState",  "SetBRolePos",   "SetOtherAlpha", "ZoomOut",        "ZoomIn",     "BossChgATm",
    "SetOtherArea",  "GetNpcRId",     "GetPathArea",   "LoadingEnd",     "ClearPath",  "ChatLoadOk",
    "GetNpcExtPosX", "GetNpcExtPosY", "IsHideNpc"};
constexpr const char* k42c[] = {"CSmallMap"};
// SetBigMapSize and SetBigMapSizeS are two members that differ by a last letter, and SetSRolePos
// and SetBRolePos by one in the middle. With names this close the rule on unique ids matters,
// since a slip would call a valid but different member.
constexpr const char* k42n[] = {
    "SetCurArea",     "SetCurMap",      "SetBigMapSize", "SetBigMapSizeS", "InitSmallMap",   "SetZoominMul",
    "SetZoomoutMul",  "SetSRolePos",    "SetBRolePos",   "SetSmallItem",   "SetSmallImg",    "SetSmallView",
    "PosInit",        "AddNPC",         "DelNPC",        "SetNPCPos",      "SetRoleInitPos", "SetRoleOrient",
    "BindingEventDB", "SetTeammatechg", "GetNpcId",      "GetNpcName",     "DelAllFellow",   "MaxMap"};
// Only BindingEventDB, without Other, is compared by this file and by CBigMap's. The longer name
// is interned, so CSmallMap is not expected to answer it.
constexpr const char* k42i[] = {"BindingOtherEventDB"};
constexpr const char* k43c[] = {"MapEvent"};
// SetRoleOrient is compared by CSmallMap as well, in k42n. MapEvent has no other compared name, so
// without this entry its class would go unchecked.
constexpr const char* k43n[] = {"SetRoleOrient"};
constexpr const char* k44c[] = {"SubDlgManager"};
// Init is the whole list for SubDlgManager. The row is still needed: it ties the class to its
// file, and the test of answered names works from it.
constexpr const char* k44n[] = {"Init"};
constexpr const char* k45c[] = {"TipManager"};
// ShowTipFromId is the name that k65i interns, so this row is the answering side for the game
// socket's tips. FillParamString and FillParamStringEx are two members here, and
// FillParamStringSplitByStr in k10n is a third one of ScriptTools.
constexpr const char* k45n[] = {"GetContent", "ShowTipFromId",   "RunContent",       "self",
                                "SetPath",    "FillParamString", "FillParamStringEx"};
constexpr const char* k46c[] = {"JidCollector"};
constexpr const char* k46n[] = {"AddMap", "GetJid"};
// The class has a leading C that its file StrFilter lacks, while CTopListEvent in row 35 has the C
// in both. Neither form can be turned into the other by a fixed rule.
constexpr const char* k47c[] = {"CStrFilter"};
constexpr const char* k47n[] = {"Filter", "Filter2", "Filter3"};
// The digits belong to the names. Filter, Filter2 and Filter3 are three ids, not one member with a
// number, and a call to Filter does not fall through to the others.
constexpr const char* k48c[] = {"KscCharacter"};
constexpr const char* k48n[] = {"SETBODYID",      "Dead",        "ProcessInput", "SwitchLimitStatic",
                                "SetEntrancePos", "SetPartsMgr", "SeverSetpos",  "SetFsm",
                                "SetPosMgr",      "SetPhysics",  "SetSound",     "TestMsg",
                                "GetDeadState",   "SetIAIData"};
// ksAction's file compares both names, in k70n, and ksNpc's compares SetCustomColor as well.
// KscCharacter only holds the ids, so the tests do not look for answers from it.
constexpr const char* k48i[] = {"SetCustomColor", "ResetData"};
constexpr const char* k49c[] = {"ksChat"};
// GetChatMapType is shared with k70n, ViewBattle with k53n and ChatLoadOk with k41n. ReFreshVBCam
// keeps its inner capital F, and ksSelf's ResetVBCam is a different member.
constexpr const char* k49n[] = {"SETBODYID",  "GetUserId",    "GetRoleId",      "getg",
                                "MyChgArea",  "ShowOther",    "HideOther",      "GetDefId",
                                "ViewBattle", "ReFreshVBCam", "GetChatMapType", "ChatLoadOk"};
constexpr const char* k50c[] = {"ksChatSim"};
// Both names are among those k1i interns, and many rows compare SETBODYID. They are repeated here
// because the check goes row by row and would otherwise ask nothing of ksChatSim.
constexpr const char* k50n[] = {"SETBODYID", "GetAreaID"};
constexpr const char* k51c[] = {"ksNpc"};
// SetMBossID is shared with ksSelf, which has GetMBossID beside it; this row has the setter alone.
// MyChgArea is compared in k49n and k52n too.
constexpr const char* k51n[] = {"SETBODYID",      "GetAreaID",  "SetHideState", "SelfThink",
                                "SetCustomColor", "SetMBossID", "MyChgArea"};
// UseData is compared in no table of this list, and in row 51 it asks for no answer from ksNpc.
constexpr const char* k51i[] = {"UseData"};
// Three classes share row 52, and none of them has the file's name, ksNpcSimple; the nearest is
// ksNeSimple. Looking for a class by the file name would fail here, which is why the classes are
// listed apart from the path.
constexpr const char* k52c[] = {"ksObjEx", "ksNpcEx", "ksNeSimple"};
// GetHgt is interned by k1i, k60i and k64i and compared here, so this row has the answering side.
// GetRid and SetMyRid do not form a pair by spelling; GetMyRid is CGameBody's, in k82n.
constexpr const char* k52n[] = {"SETBODYID", "GetHgt",      "GetRid",     "GetTypeId",
                                "SyncPose",  "SetTouchGnd", "GetBirthTm", "NetScriptFun",
                                "SetParams", "InitComCfg",  "SetMyRid",   "MyChgArea"};
constexpr const char* k53c[] = {"ksSelf"};
// setCollisionFlag begins with a small letter here and in k101n, while k1i has SetCollisionFlag.
// The two spellings are two names, and changing either to match would cut its callers off from the
// class that compares it.
constexpr const char* k53n[] = {
    "SETBODYID",  "SetInitDt",   "GetAreaID",        "name",       "SendAskQuest", "ProcessInput",
    "GetModeIf",  "SetChar",     "setCollisionFlag", "ToMap",      "GetMBossID",   "SetMBossID",
    "GetMapType", "SceneInfo",   "FaceTo",           "ViewBattle", "ResetVBCam",   "SetCollectID",
    "CollectEnd", "SendSimAskQ", "FillBullet",       "GetItemNum", "SetWorkData",  "GetWorkData"};
// Interned and compared in no table of this list, so ksSelf has the 24 names above to answer and
// not this one.
constexpr const char* k53i[] = {"ComeInPvpSv"};
constexpr const char* k54c[] = {"CMgrCbv"};
// The first nine names, AddLimitObj to TranslateCbv, are interned in k1i; this row compares them.
// init with a small letter is not the Init of other rows, and SwitchState is not the switchstate
// in k62i.
constexpr const char* k54n[] = {
    "AddLimitObj", "RemoveLimitObj", "SwitchLimitObj", "UpdateLimitObj", "SetCbvCoarse", "addCbv",
    "SetCbvSize",  "GetCbvSize",     "TranslateCbv",   "init",           "loadCbv",      "loadCbvEx",
    "loadBv",      "scaleCbv",       "removeCbv",      "SwitchState",    "onDead",       "ClearCamBv",
    "SETBODYID",   "clearCbv",       "GetAreaID"};
constexpr const char* k55c[] = {"CNetCObject"};
// KsMapDel is compared by CMapScript too, in k57n. Each of the two rows needs its own entry,
// because the answers are checked class by class.
constexpr const char* k55n[] = {"KsMapDel"};
constexpr const char* k56c[] = {"OPList"};
// SetOPCommonType and GetCurComType do not mirror each other in spelling, unlike SetOPLType and
// GetOPLType. The odd pair has to be looked up here rather than derived.
constexpr const char* k56n[] = {"SetOPCommonType", "SetDefId",    "SetOPLType",      "GetOPLType",
                                "GetCurComType",   "SetCurState", "SetVisibleState", "SetOPListState"};
constexpr const char* k57c[] = {"CMapScript"};
// This one name makes the row's whole list and equals k55n. Merging the two tables would work for
// the text but would tie two unrelated files together the next time one of them gains a name.
constexpr const char* k57n[] = {"KsMapDel"};
// A base class and a manager share the row, and SetDisTime is its single compared name. The table
// does not say which of the two compares it.
constexpr const char* k58c[] = {"FootPrintBase", "FootPrintMgr"};
constexpr const char* k58n[] = {"SetDisTime"};
// offset is a plain lower-case word, but as an interned name it still takes part in the rule that
// no two names share an id.
constexpr const char* k58i[] = {"offset"};
constexpr const char* k59c[] = {"GameMap"};
// These eight names all begin with a small letter. The case is part of the text, so a call written
// as SetMapPath would not be the setMapPath that GameMap compares.
constexpr const char* k59n[] = {"loadMap",         "setMapPath",  "setCfg",      "setMapCTexture",
                                "setFootPrintMgr", "loadFileEnd", "selfInitEnd", "switchAtk"};
constexpr const char* k60c[] = {"LogicMap"};
// The last three names, SetAPChgNode, ClearAPChgNode and GetNextAPNode, are compared by
// CharAutoPath as well, in k69n. CnvertAreaIdToLocal must keep its spelling, since the id comes
// from these letters.
constexpr const char* k60n[] = {"chgArea",       "GetMapType",      "MapAutoPath",  "SetMapAutoPath",
                                "MouseEnterMap", "FindUserByID",    "FindUserByDefID", "CheckTrigger",
                                "GetBossId",     "GetMapScene",     "SetDefUserEvt",   "SetDragState",
                                "CheckDisEvent", "CnvertAreaIdToLocal", "PVPTeamReady", "InitCam",
                                "SetAPChgNode",  "ClearAPChgNode",  "GetNextAPNode"};
// Names the logic map calls on other items.
constexpr const char* k60i[] = {"SetUpdateCb", "GetHgt", "GetAreaID"};
constexpr const char* k61c[] = {"KsPreLoad"};
// LoadNPCFile and StartLoadNPCFile are separate members, and so are SetLoadGml and ClearLoadGml. A
// search for the shorter text finds the longer one too, so check the whole entry.
constexpr const char* k61n[] = {"LoadMapFile",  "LoadUserFile",     "LoadNPCFile", "SetLoadGml",
                                "ClearLoadGml", "StartLoadNPCFile", "SetLoadState"};
constexpr const char* k62c[] = {"MapScene"};
// LoadPhy is compared here, while loadphy in k62i is interned for a call to another item. The two
// differ in case alone and stand in different columns, so copying one over the other would change
// which side answers.
constexpr const char* k62n[] = {"LoadSByXml",  "LoadPhy",     "LoadLight", "autoPath",  "getAutoPath",
                                "SetAutoPath", "StartAniCtrl", "SetSubPhy", "FindPath",  "GetOrigin",
                                "GetUsers",    "GetPhyMgr"};
// Members of the users and physics items the scene calls.
constexpr const char* k62i[] = {"SetPhyState", "GroupType", "GetAreaID", "switchstate", "loadphy", "phydebug"};
constexpr const char* k63c[] = {"ScrEffectMgr"};
// FlashTime and ChgFlashTime are two members, as are SetFlashLValue and SetFlashDValue, which one
// letter keeps apart. Reset is also interned in k1i.
constexpr const char* k63n[] = {"SetScrEffect",   "Reset",          "FlashDis",   "NegativeTime",
                                "FlashTime",      "ChgFlashTime",   "FlashClamp", "StartFlash",
                                "SetFlashLValue", "SetFlashDValue", "SetExp"};
constexpr const char* k64c[] = {"SpeelCheck"};
// setFsm starts with a small letter here, but k48n, k69n and k89n have SetFsm. Code that hands a
// state machine to several items has to use the spelling of the item it calls.
constexpr const char* k64n[] = {"SETBODYID",   "SetJump",        "setFsm",       "StopClimb",
                                "ResetCam",    "ShutDownPhy",    "ResetPhy",     "SetEventHeight",
                                "GetRoleAngle", "IfJump"};
// Interned to call the camera manager, the scene's physics, the state
// machine and the physics body; compared nowhere.
constexpr const char* k64i[] = {"GetModeIf", "CastRay", "GetHgt", "GetCurState", "ClearSet", "GetRad"};
// The row covers what this class's own file compares. CGameSocket takes further members from its
// base DomainIo, and those are not repeated here.
constexpr const char* k65c[] = {"CGameSocket"};
// "ShowTipFromId" is interned to call the tip manager, compared nowhere.
constexpr const char* k65n[] = {"SETID"};
// TipManager compares this name, in k45n. The socket needs only the id to make the call, so
// CGameSocket is not held to answer it.
constexpr const char* k65i[] = {"ShowTipFromId"};
// Neither the file name, KsCamera, nor the class name follows from the other. The c table is what
// joins the class CameraMg to row 66.
constexpr const char* k66c[] = {"CameraMg"};
// SetCamera is in kHeader and is interned by both KsFsm rows, 71 and 72; the compared entry is
// here. SetOnuse is not the SetOnUse of k77n, because the capital differs. SetMusicVolume and
// SetSndVolume are shared with k93n.
constexpr const char* k66n[] = {"name",
                                "SetDistanceFactor",
                                "SetDopplerFactor",
                                "SetRolloffFactor",
                                "SetVelocityParam",
                                "SetListen",
                                "SetMusicVolume",
                                "SetSndVolume",
                                "SetCamera",
                                "SetTargetFuncRec",
                                "SetTargetDbrowById",
                                "SetBossDbrowById",
                                "SetPosMgr",
                                "DownLook",
                                "ResetRote",
                                "FaceBoss",
                                "UpLook",
                                "SetTargetDbrow",
                                "SetTargetPointer",
                                "SetBossPointer",
                                "SetOnuse",
                                "RightRote",
                                "LeftRote",
                                "SetRoteKey",
                                "StopShake",
                                "SetMyType",
                                "SetOrigDir",
                                "Shakeeye",
                                "LinkType",
                                "Commit",
                                "SetPitch",
                                "GetRote"};
constexpr const char* k67c[] = {"ComeInFace"};
// Row 67 has an empty path and is found by the class ComeInFace alone, so renaming the class
// without changing k67c would leave the row with no valid label.
constexpr const char* k67n[] = {"TFMsg", "AccountsOk"};
constexpr const char* k68c[] = {"ObjEmitter"};
// Both names are in small letters throughout, unlike the emitter names in kHeader such as
// StartEmitter. None of the header's names is compared here.
constexpr const char* k68n[] = {"hasidle", "alivenum"};
constexpr const char* k69c[] = {"CharAutoPath"};
// Shared entries tie this list to three others: SetAPChgNode, ClearAPChgNode and GetNextAPNode to
// k60n, and ClearPath and SetCurArea to k41n, the latter to k42n as well. AutoPathEnable and
// AutoPathByArea begin like the autoPath of k62n but with a capital.
constexpr const char* k69n[] = {"SETBODYID",     "ClearSet",    "SetAPChgNode",   "ClearAPChgNode",
                                "GetNextAPNode", "ClearPath",   "IsCheckKeyDown", "addNode",
                                "SetFsm",        "SetPosMgr",   "setRoleId",      "SetCurArea",
                                "StopAutoPath",  "SetNpcFPath", "AutoPathEnable", "CheckScope",
                                "MinPathDis",    "AddVNPCArea", "AutoPathByArea"};
// Two classes share row 70, and the path has a third name in its folder, CActionManager. The class
// is ActionManager without the C, so the folder cannot be used to find it.
constexpr const char* k70c[] = {"ksAction", "ActionManager"};
// Seven of these 74 names are compared by KsFsm's weapon file too, in k71n: SetBoneRotate, Resize,
// CamResize, SetBindCamerMode, SetCameraPitch, PlayBoneFrame and ResetBone. Two of them also have
// a form ending in CAM here, which is a member of its own. ResetBindingP is not k71n's
// ResetBinding.
constexpr const char* k70n[] = {"SETBODYID",
                                "GetAreaID",
                                "name",
                                "ClearSet",
                                "OnFadeOver",
                                "SetShadowType",
                                "SetAppendType",
                                "ActionShow",
                                "SetScale",
                                "GetActBlendDu",
                                "SetActBlendDu",
                                "SetCustomColor",
                                "ResetData",
                                "GetBonePos",
                                "GetFilePath",
                                "OnEnterArea",
                                "AddShadow",
                                "AddStallModel",
                                "SwitchShadow",
                                "ScaleShadow",
                                "UpdateShadow",
                                "ClearShadow",
                                "MapSceneDel",
                                "SetDeadPick",
                                "SetBoneRotate",
                                "LinkBone",
                                "ResetBoneControl",
                                "SetCustomColorEx",
                                "SetAlpha",
                                "Fade",
                                "SetRoleInfo",
                                "SetFixOffset",
                                "SetFocusOffset",
                                "GetFixMatrix",
                                "GetFocusMatrix",
                                "setIsPlayer",
                                "IfShowBodyParts",
                                "SetPartsTex",
                                "Resize",
                                "CamResize",
                                "SetLoop",
                                "SetCamLoop",
                                "SetShootCritical",
                                "SetPathIndex",
                                "SetShootGap",
                                "SetCamInter",
                                "SetCamPathIndex",
                                "RegPositionParam",
                                "RegCamPositionParam",
                                "SetBindCamerMode",
                                "SetBindCamerModeCAM",
                                "GetRoleAngleGap",
                                "SetCameraPitch",
                                "SetCameraPitchCAM",
                                "SetCamPathV",
                                "LoadCameraCA",
                                "SetBoneFSpeed",
                                "ResetBindingP",
                                "GetChatMapType",
                                "SetShowType",
                                "_SetDisCfg",
                                "SetEquipToFashion",
                                "AddRotateBone",
                                "AddRotateFrame",
                                "SetRotateFrame",
                                "ResetBone",
                                "PlayBoneFrame",
                                "SetSimpleAction",
                                "CreatePartsDB",
                                "SetStallVisible",
                                "MapDefaultEquipToFashion",
                                "_SetShowType1",
                                "ChgPerson",
                                "StallModel"};
// SetTexture is interned and not compared. The nearest compared name, SetPartsTex above, is a
// different member.
constexpr const char* k70i[] = {"SetTexture"};
// KsFsm is listed twice, here and in k72c, because two files hold its members. Whoever wants the
// full set of names for the class has to join the rows; stopping at the first match would give 19
// names and miss the 101 of row 72.
constexpr const char* k71c[] = {"KsFsm"};
// These 19 names are the part of kHeader that this file compares. None of them is in k72n, where
// the same names are interned only, so each one is compared by just one of the two KsFsm files.
// Moving a name between files means changing all four tables.
constexpr const char* k71n[] = {
    "PulseEmitter",   "EnableTrack",    "DisableTrack",  "SetBoneRotate",     "KSStartEmitter",
    "ChgAimShape",    "ShootKS",        "SetActTm",      "SetTriggerTMParam", "SetTrackEmit",
    "ChgRoleRotate",  "SetCameraPitch", "PlayBoneFrame", "ResetBone",         "ResetBinding",
    "SetGapOverFlag", "Resize",         "CamResize",     "SetBindCamerMode"};
// Together with k71n this is kHeader without its repeats: 109 names here and 19 there make the 128
// distinct names. A name added to the header has to go into one of the two, or the lists stop
// agreeing.
constexpr const char* k71i[] = {"SetMgrPose",
                                "ReloadAllEmitter",
                                "StartEmitter",
                                "StopEmitter",
                                "SetAttackInfo",
                                "OnEnterArea",
                                "Init",
                                "GetType",
                                "GetOwner",
                                "GetAge",
                                "GetIfPhys",
                                "MapSceneDel",
                                "GetArea",
                                "OnHit",
                                "SetUpdateSpFeq",
                                "SetTgt",
                                "Sqrt",
                                "RunScp",
                                "CantChgImmed",
                                "GetCurState",
                                "GetCurStateTm",
                                "StateEnd",
                                "SetPhyBody",
                                "SetBlendDuration",
                                "InputStateVector",
                                "SetStatePrint",
                                "ResetCamera",
                                "CamearaFaceboss",
                                "DClearSet",
                                "SetCamera",
                                "SetUserDtMgr",
                                "RoteCamera",
                                "JudgeClamp",
                                "CheckTempNum",
                                "ShakemyEye",
                                "EnergyCostCheck",
                                "CheckEnergy",
                                "CheckScatterNum",
                                "CheckSeriesNum",
                                "CheckSeriesScope",
                                "CheckSpeel",
                                "CheckSpeelHei",
                                "SlowDown",
                                "TosSetSeries2Top",
                                "MinusScatter",
                                "EndStatePos",
                                "SetPrcPrint",
                                "EndStateRote",
                                "MinusSeries",
                                "SetTmMulti",
                                "TosSetScatter2Top",
                                "SetSlowdownMulti",
                                "SetHitJudge",
                                "SETPOSMGR",
                                "SetMsgSender",
                                "AutoTurn",
                                "GetActBlend",
                                "setiai",
                                "AIEvent",
                                "SetMyDbname",
                                "Acceptinput",
                                "OnReportLeave",
                                "setg",
                                "LockNPCSelect",
                                "SearchNpcCam",
                                "FreecCam",
                                "SetEmitterType",
                                "ExitAct",
                                "setSpeel",
                                "AutoPlay",
                                "ResetState",
                                "windowCall",
                                "GetTiming",
                                "TermTiming",
                                "SendSwitch",
                                "AISwitch",
                                "CDStateUse",
                                "SetMRoate",
                                "TeachBossCam",
                                "TeachResetCam",
                                "CheckBuffAct",
                                "AddBlockKey",
                                "CancleBlock",
                                "SwitchSync",
                                "GetStateCDTime",
                                "GetCamraPos",
                                "SetStakeout",
                                "FaceToUser",
                                "PauseCurState",
                                "ResetCurState",
                                "BindingNpcCamera",
                                "ClearSetGroup",
                                "IsConditionOr",
                                "StartCmdStandby",
                                "StartCmdMove",
                                "StartCmdSocialAction",
                                "BindFocusRotate",
                                "_stocAwaitState",
                                "_stocCreateEff",
                                "tocFaceToSO",
                                "_stocClearKeyList",
                                "JudgeIsPVPAttState",
                                "_SetTriggerTmP",
                                "JudgeAimState",
                                "CheckSkill",
                                "_StartEmiiterAtk",
                                "_stocAIEvent",
                                "ShowProgressBar",
                                "StateBreakPrc"};
// The second row of KsFsm, with the class's main list. A map from class name to a single row would
// lose one of the two, so the class has to be allowed more than one.
constexpr const char* k72c[] = {"KsFsm"};
// The first ten names, SETBODYID to Yaw, are not in kHeader; the other 91 are. StartEmitter and
// SetAttackInfo stand near the end and are compared here, while the weapon file interns them only.
// CamearaFaceboss, FreecCam and CancleBlock keep their letters, as the ids depend on them.
constexpr const char* k72n[] = {"SETBODYID",
                                "name",
                                "get",
                                "ClearSet",
                                "IsStateOr",
                                "ProcessInput",
                                "GetModeIf",
                                "SetChar",
                                "Pitch",
                                "Yaw",
                                "RunScp",
                                "CantChgImmed",
                                "GetCurState",
                                "GetCurStateTm",
                                "StateEnd",
                                "SetPhyBody",
                                "SetBlendDuration",
                                "InputStateVector",
                                "SetStatePrint",
                                "ResetCamera",
                                "CamearaFaceboss",
                                "DClearSet",
                                "SetUserDtMgr",
                                "RoteCamera",
                                "JudgeClamp",
                                "ShakemyEye",
                                "EnergyCostCheck",
                                "CheckEnergy",
                                "CheckScatterNum",
                                "CheckSeriesNum",
                                "CheckSeriesScope",
                                "CheckSpeel",
                                "CheckSpeelHei",
                                "SlowDown",
                                "TosSetSeries2Top",
                                "MinusScatter",
                                "EndStatePos",
                                "SetPrcPrint",
                                "EndStateRote",
                                "MinusSeries",
                                "SetTmMulti",
                                "TosSetScatter2Top",
                                "SetSlowdownMulti",
                                "SetHitJudge",
                                "SETPOSMGR",
                                "SetMsgSender",
                                "AutoTurn",
                                "GetActBlend",
                                "setiai",
                                "AIEvent",
                                "SetMyDbname",
                                "Acceptinput",
                                "OnReportLeave",
                                "setg",
                                "LockNPCSelect",
                                "SearchNpcCam",
                                "FreecCam",
                                "SetEmitterType",
                                "ExitAct",
                                "setSpeel",
                                "AutoPlay",
                                "ResetState",
                                "windowCall",
                                "GetTiming",
                                "TermTiming",
                                "SendSwitch",
                                "AISwitch",
                                "CDStateUse",
                                "SetMRoate",
                                "TeachBossCam",
                                "TeachResetCam",
                                "CheckBuffAct",
                                "AddBlockKey",
                                "CancleBlock",
                                "SwitchSync",
                                "GetStateCDTime",
                                "GetCamraPos",
                                "SetStakeout",
                                "FaceToUser",
                                "PauseCurState",
                                "ResetCurState",
                                "BindingNpcCamera",
                                "ClearSetGroup",
                                "IsConditionOr",
                                "StartCmdStandby",
                                "StartCmdMove",
                                "StartCmdSocialAction",
                                "StartEmitter",
                                "SetAttackInfo",
                                "_stocAwaitState",
                                "_stocCreateEff",
                                "tocFaceToSO",
                                "_stocClearKeyList",
                                "JudgeIsPVPAttState",
                                "_SetTriggerTmP",
                                "JudgeAimState",
                                "CheckSkill",
                                "_StartEmiiterAtk",
                                "_stocAIEvent",
                                "ShowProgressBar",
                                "StateBreakPrc"};
// These 37 names and the 91 header names in k72n add up to kHeader's 128. Nineteen of the 37 are
// the ones k71n compares. The other 18, SetMgrPose and BindFocusRotate among them, are interned by
// both KsFsm rows and compared by neither.
constexpr const char* k72i[] = {"SetMgrPose",
                                "ReloadAllEmitter",
                                "StopEmitter",
                                "OnEnterArea",
                                "PulseEmitter",
                                "SetTrackEmit",
                                "EnableTrack",
                                "DisableTrack",
                                "Init",
                                "GetType",
                                "GetOwner",
                                "GetAge",
                                "GetIfPhys",
                                "MapSceneDel",
                                "GetArea",
                                "OnHit",
                                "SetUpdateSpFeq",
                                "SetTgt",
                                "Sqrt",
                                "SetCamera",
                                "CheckTempNum",
                                "SetBoneRotate",
                                "KSStartEmitter",
                                "BindFocusRotate",
                                "ChgAimShape",
                                "ShootKS",
                                "SetActTm",
                                "SetTriggerTMParam",
                                "ChgRoleRotate",
                                "SetCameraPitch",
                                "PlayBoneFrame",
                                "ResetBone",
                                "ResetBinding",
                                "SetGapOverFlag",
                                "Resize",
                                "CamResize",
                                "SetBindCamerMode"};
constexpr const char* k73c[] = {"KsPrcState"};
// SetAttackInfo is also compared by KsFsm, in k72n. It is in kHeader, but the header's other names
// are not repeated in this row, so the row does not show what the file interns through that
// header.
constexpr const char* k73n[] = {"SetAttackInfo"};
constexpr const char* k74c[] = {"KsStateBase"};
// Both names come from kHeader, and k72n compares them too. The base class and the machine thus
// answer the same two ids, and the receiving item decides which one runs.
constexpr const char* k74n[] = {"SendSwitch", "StateBreakPrc"};
constexpr const char* k75c[] = {"NFsm"};
// Five of the nine names are shared with KsFsm's k72n: SETBODYID, name, ClearSet, SetMyDbname and
// ResetCurState. SetNPCPos and SetNPCRotate are shared with CBigMap instead, in k41n, so a call
// meant for the map would be valid here as well.
constexpr const char* k75n[] = {"SETBODYID",    "name",   "ClearSet",      "SetMyDbname",    "SetNPCPos",
                                "SetNPCRotate", "SetPos", "ResetCurState", "SetStallVisible"};
// Rows 76 and 77 begin with GameLib and row 79 with gamelib, for the same keyinput folder. Code
// that groups rows by folder has to ignore case, as Windows file names do.
constexpr const char* k76c[] = {"DisposListe"};
// CallGameKey is compared in rows 76, 77 and 78. All three need the same letters, so that one id
// can be passed from one of these items to the next.
constexpr const char* k76n[] = {"CallGameKey"};
constexpr const char* k77c[] = {"GameInput"};
// The exclusive variants are whole names beside the plain ones: AddShortcutUser and
// AddExclusiveShortcutUser, DelShortcutUser and DelExclusiveShortcutUser. The general pair is
// worded differently, addUser with DeleteUser, so no DelUser exists to call.
constexpr const char* k77n[] = {"DI_ShortcutKey",
                                "DI_ONKEYDOWN",
                                "DI_ONKEYUP",
                                "setNotUpdateDirTime",
                                "AddShortcutUser",
                                "DelShortcutUser",
                                "AddExclusiveShortcutUser",
                                "DelExclusiveShortcutUser",
                                "SetExclusiveUser",
                                "addUser",
                                "DeleteUser",
                                "GetDefineKeyByStr",
                                "SetOnUse",
                                "SetDirOnUse",
                                "SetMouseOnUse",
                                "SetDbname",
                                "GetPressingKey",
                                "SimulateKeyDownOrUp",
                                "StartCheckMouseDis",
                                "CheckMouseDis",
                                "SetMouseKeyIndex",
                                "SetForbidShortcutKey",
                                "CheckMouseMove",
                                "CheckMouseBtnPressing",
                                "ForbidMouseKey",
                                "CallGameKey",
                                "SetListPrintf",
                                "SetKeyPrintf"};
constexpr const char* k78c[] = {"IfKeyboard"};
// SETDBNAME is written in capitals here, while GameInput and SimKeyDisposer compare SetDbname. The
// keyboard item and those two need different ids for it. ResetDbName has yet another use of
// capitals.
constexpr const char* k78n[] = {"SETBODYID",    "name",        "CallGameKey",     "SETKeyboardtype",
                                "SETDBNAME",    "GetKeyType",  "OpenSelfKeyCtrl", "CloseSelfKeyCtrl",
                                "DI_ONKEYDOWN", "AddKeyEvent", "IsControl",       "ResetDbName"};
constexpr const char* k79c[] = {"SimKeyDisposer"};
// AddUser has a capital A, and GameInput's addUser in k77n does not. SetDbname, in contrast, is
// spelled alike in both rows, so one id serves the two items for that call and not for the other.
constexpr const char* k79n[] = {"SetDbname", "InputTest", "AddUser"};
constexpr const char* k80c[] = {"KsPosmgr"};
// Infix_Regist is in no other table, while name is common to many rows. The underscore is part of
// the text, as it is in GamingRoleInfo_GetConfigShow.
constexpr const char* k80n[] = {"name", "Infix_Regist"};
constexpr const char* k81c[] = {"KsHitRule"};
// The hit rule answers name alone. Its interned list is far longer, with 21 names that are the
// first 21 distinct ones of kHeader in another order, so the length of a row's lists says nothing
// about how much its class answers.
constexpr const char* k81n[] = {"name"};
// The projectile's members, which the hit rule calls and never answers.
constexpr const char* k81i[] = {"GetType",        "GetOwner",         "GetAge",       "GetIfPhys",
                                "GetArea",        "OnHit",
                                "SetMgrPose",     "ReloadAllEmitter", "StartEmitter", "StopEmitter",
                                "SetAttackInfo",  "OnEnterArea",      "PulseEmitter", "SetTrackEmit",
                                "EnableTrack",    "DisableTrack",     "Init",         "MapSceneDel",
                                "SetUpdateSpFeq", "SetTgt",           "Sqrt"};
constexpr const char* k82c[] = {"CGameBody"};
// WFISelf, WFIAll, WFISelf2 and WFIAll2 are four names, and the digit does not stand for an
// argument. GetMyRid and SetMyRid form a pair here, though k52n has the setter without this
// getter.
constexpr const char* k82n[] = {"SETBODYID",      "SetInitDt", "GetAreaID", "SendAskQuest", "GetRoleId",
                                "OnCollisionEnd", "WFISelf",   "WFIAll",    "WFISelf2",     "WFIAll2",
                                "GetMyRid",       "SetMyRid",  "GetDefId",  "UpdateDir"};
// GetBodyData is compared by CIfUser, in k86n, and only interned by the body's file. The class
// name suggests the reverse, so look at the column before deciding which item to call.
constexpr const char* k82i[] = {"GetBodyData", "Shake", "ShakeBoss"};
constexpr const char* k83c[] = {"BuffMgr"};
// setUserId begins with a small letter, and k1i has SetUserId. Both names in this row are lower
// case at the start, unlike those of the two other classes in the GameBuffMgr folder, rows 84 and
// 85.
constexpr const char* k83n[] = {"setusedb", "setUserId"};
constexpr const char* k84c[] = {"CGameBuffMgr"};
// All three names are compared by KsFsm and CIfUser too, in k72n and k86n. Sharing its whole list
// with others does not make the row superfluous, because it is what holds CGameBuffMgr to its
// answers.
constexpr const char* k84n[] = {"SETBODYID", "name", "get"};
constexpr const char* k85c[] = {"CSkillBuffMgr"};
// InitSkillBinary is shared with SkillTree in k26n. ClearSkill is a member of its own and is not
// the Clear of that tree.
constexpr const char* k85n[] = {"SETBODYID",  "RoleLevelUp", "GetTotalLev", "InitSkillBinary",
                                "ClearSkill", "VerifyFail",  "ExecSkill"};
constexpr const char* k86c[] = {"CIfUser"};
// GetBodyData is the one name here that k1i does not have; the other eight are interned there.
// k82i interns GetBodyData, so this row holds the answering side for it.
constexpr const char* k86n[] = {"SETBODYID", "SetInitDt", "name",      "give",       "add",
                                "get",       "addambit",  "GetRoleId", "GetBodyData"};
// Four classes in a file with an empty path: this list is the only key to row 87. It has to name
// every class of the file, since nothing else would lead from the missing ones to their names.
constexpr const char* k87c[] = {"AlphaModel", "KS3DSound", "KSParticle", "KSBlade"};
// PrepareChangeWeapon runs through rows 87, 88, 89, 93 and 94, so a change of weapon can be
// announced to all of these items with one id. OnWork and OutOfWork are not the SoundOnWork and
// SoundOutOfWork of k91n.
constexpr const char* k87n[] = {"SetAlphaSrc", "PrepareChangeWeapon", "OnWork", "OutOfWork"};
constexpr const char* k88c[] = {"CEffect"};
// The same three names make up SubEffect's list, k94n, in another order, and k89n has them among
// its 37. A comparison of these rows has to be made as sets, because the order only follows each
// file.
constexpr const char* k88n[] = {"StopCreateEff", "SwordBlood", "PrepareChangeWeapon"};
// ApplyTrans is interned and compared in no table of this list, so CEffect is held to its three
// names only.
constexpr const char* k88i[] = {"ApplyTrans"};
constexpr const char* k89c[] = {"EffectManager"};
// SetEnvironment and SetWeapon each have a second form ending in ByString, and CreateEff one
// ending in ById. These are separate ids, so the form has to be chosen by name and not by the type
// of the argument. SetPosmgr here is not the SetPosMgr of k103n.
constexpr const char* k89n[] = {"SETBODYID",
                                "name",
                                "PrepareChangeWeapon",
                                "SwordBlood",
                                "StopCreateEff",
                                "ExplainId",
                                "SetEnvironment",
                                "SetWeapon",
                                "SetMen",
                                "SetMonsterType",
                                "SetBindObj",
                                "SetFsm",
                                "SetEnvironmentByString",
                                "SetWeaponByString",
                                "CreateEff",
                                "CreateEffById",
                                "DelEff",
                                "ComposeId",
                                "SetAction",
                                "SetShaderEdit",
                                "SetMonsterAnger",
                                "SetTDAnger",
                                "SetMonsterEye",
                                "SetPosmgr",
                                "SetSndMgr",
                                "ShouldCreate",
                                "SetPrint",
                                "CreateEff_Test2",
                                "CreatePickEff",
                                "DelPickEff",
                                "SetDeadPick",
                                "SetEffPath",
                                "CreateSingleEff",
                                "DelSubEff",
                                "SetScale",
                                "SetUpdateEnvByPos",
                                "TestStone"};
constexpr const char* k90c[] = {"EffFillMdb"};
// ProcessPreLoad and ProcessPreLoad2 are two members, and the eight names from WriteFootSnd on
// that begin with Write are separate ones besides. Only DelEffDef undoes one of them by name, as
// the partner of WriteEffDef.
constexpr const char* k90n[] = {"RefreshDBRelation", "WriteFootSnd", "WriteFallSnd",  "WriteImpactSnd",
                                "WriteWeaponDown",   "WriteTypeSnd", "WriteEffDef",   "DelEffDef",
                                "WriteEffMain",      "WriteEffBind", "WriteEffTrans", "ProcessPreLoad",
                                "ProcessPreLoad2"};
constexpr const char* k91c[] = {"EffItemMgr", "EffectGroup"};
// SoundOnWork and SoundOutOfWork contain the OnWork and OutOfWork of k87n. Since whole texts are
// hashed, the two pairs stay apart, and a sound item and an effect group can be told to work
// separately.
constexpr const char* k91n[] = {"SetLoadData", "SetEffectPath", "GetSound3d", "SoundOnWork",
                                "SoundOutOfWork"};
constexpr const char* k92c[] = {"GlobalSoundMgr"};
// SetSoundPath is compared by SoundManager as well, in k93n. PlaySingleMusic and StopSingleMusic
// are answered here, whereas StopAllMusic is in the interned list below.
constexpr const char* k92n[] = {"SetSoundPath", "ClearPlayingMusic", "PlaySingleMusic", "StopSingleMusic"};
// The file interns 11 names and compares four. Names such as PlaySnd and StopSnd read like members
// of this class, but putting them into k92n would make the tests ask GlobalSoundMgr for answers
// its file does not give.
constexpr const char* k92i[] = {
    "StopAllMusic", "timer_MusicChange_Now", "timer_MusicChange_Pre", "SetChangeTime", "GetChangeTime",
    "EndMCNow1_c",  "EndMCPre1_c",           "EndMCNow0_c",           "EndMCPre0_c",   "PlaySnd",
    "StopSnd"};
constexpr const char* k93c[] = {"SoundManager"};
// Nine names are shared with EffectManager in k89n: SETBODYID, name, PrepareChangeWeapon,
// SetBindObj, SetWeapon, SetMen, SetMonsterType, ShouldCreate and SetEnvironment. The same call
// can thus go to both managers with one id, provided both tables keep the spelling.
constexpr const char* k93n[] = {"SETBODYID",      "name",       "PrepareChangeWeapon", "SetBindObj",
                                "SetWeapon",      "SetMen",     "SetMonsterType",      "SetSex",
                                "SetBags",        "SetShoe",    "SetSubWeapon",        "SetSoundPath",
                                "PlaySound",      "DelSound",   "SetMusicVolume",      "SetSndVolume",
                                "SetScene",       "SetTest",    "ShouldCreate",        "SetEnvironFX",
                                "SetFXEnable",    "SetEffMgr",  "SetFx_Param",         "GetFx_Param",
                                "SetEnvironment", "PlayNpcChat"};
constexpr const char* k94c[] = {"SubEffect"};
// Equal to k88n as a set. It is a table of its own because SubEffect has its own file, and either
// class may gain a name without the other.
constexpr const char* k94n[] = {"StopCreateEff", "PrepareChangeWeapon", "SwordBlood"};
constexpr const char* k95c[] = {"Weapon_P_Effect"};
// SetDebug, SetDebugIni and SetDebugWeapon are three members, as are CreateParticleFromInfo and
// its form ending in ById. SetEffMgr is shared with k93n, and SetSndMgr and SetAction with k89n.
constexpr const char* k95n[] = {"SetAction",
                                "ChangeWeaponOk",
                                "SetPath",
                                "SetSndMgr",
                                "SetEffMgr",
                                "ResetWeaponInfoByRDefId",
                                "CreateParticleFromInfoById",
                                "CreateParticleFromInfo",
                                "CreateWEffFromInfo",
                                "SetDebug",
                                "SetDebugIni",
                                "SetDebugWeapon",
                                "SetAllShow"};
// AutoDelete is interned only, so Weapon_P_Effect is not expected to answer it, whatever the name
// may suggest about its own lifetime.
constexpr const char* k95i[] = {"AutoDelete"};
// CGameStatic is spread over two files as KsFsm is: this row and the next have the same class.
// Joining them gives 24 names, one from here and 23 from k97n.
constexpr const char* k96c[] = {"CGameStatic"};
// GetAreaAndPosUser is kept apart from the rest of the class's names because another file compares
// it. It is interned in k1i, together with the names of k97n.
constexpr const char* k96n[] = {"GetAreaAndPosUser"};
constexpr const char* k97c[] = {"CGameStatic"};
// All 23 names are interned in k1i in this order, with others in between. A name changed here has
// to be changed there too, or ObjDefine's file and CGameStatic would hold different ids for one
// member.
constexpr const char* k97n[] = {"give",
                                "get",
                                "addambit",
                                "getor",
                                "SetSynMsg",
                                "SendMemPack",
                                "GetType",
                                "ClearSet",
                                "GetRoleId",
                                "addup",
                                "GetSkillOriMaxLev",
                                "GetRoleType",
                                "addgend",
                                "GetCurStateId",
                                "IsStateOr",
                                "bdel",
                                "clean",
                                "GetAttDef",
                                "RandMinMax",
                                "SetFInfo_Skill",
                                "SetFInfo_Dmg",
                                "GetBeHitParstDt",
                                "GetAttPlus"};
constexpr const char* k98c[] = {"DbUpDate"};
// CompareDb and ClientUpdateEnd are in no other table. The class is written DbUpDate with a
// capital D inside, and its folder ExpDbUpInfo is a different name again, so neither leads to the
// other.
constexpr const char* k98n[] = {"CompareDb", "ClientUpdateEnd"};
// A part and its manager share the row, and the file is called partsMgr without the Ks. Which of
// the two classes compares a name cannot be read from the table.
constexpr const char* k99c[] = {"KsPart", "KsPartsMgr"};
// The underscore and the letters stoc or ctos in front are part of the names. _stocPartsBreaken
// and _ctosPartsBreakenRep are two ids, and leaving the underscore out would give a third that
// this file does not compare.
constexpr const char* k99n[] = {"SETBODYID",
                                "GetAreaID",
                                "name",
                                "_stocPartsBreaken",
                                "_stocPartsDel",
                                "_stocPartsAmount",
                                "_ctosPartsBreakenRep",
                                "MaxAt",
                                "CurAt",
                                "NextRow",
                                "AddMaxDt",
                                "clearAccumulate"};
constexpr const char* k100c[] = {"KsRoledtMgr", "KsUserdtMgr"};
// SetMsgSender is in kHeader and is compared by KsFsm too, in k72n. SetUserById is listed here
// alone and should not be mistaken for the SetUserId of k1i, which has no By.
constexpr const char* k100n[] = {"name",        "SETBODYID",    "GetScpValue",
                                 "SetUserById", "SetMsgSender", "SelectBullet"};
constexpr const char* k101c[] = {"CKsPVP"};
// The underscore is not used evenly here: tocUserPvpInfo, tocWaitGameSt and tocWaitRival go
// without, _tocSetPVPType has one. A rule that adds or strips it would break one side or the
// other.
constexpr const char* k101n[] = {"SETBODYID",        "SetMapIndex",    "setCollisionGr", "setCollisionFlag",
                                 "setMyCollisionGr", "tocUserPvpInfo", "tocWaitGameSt",  "tocWaitRival",
                                 "PVPBalance",       "_tocSetPVPType"};
constexpr const char* k102c[] = {"AIGroupCtl"};
// SETBODYID is this class's whole list and is compared in many rows. It says only that AIGroupCtl
// takes part in that common call.
constexpr const char* k102n[] = {"SETBODYID"};
constexpr const char* k103c[] = {"KsCheckMech"};
// SetCbvCoarse and addCbv are shared with CMgrCbv in k54n, IsInt is interned in k1i, and
// MapSceneDel is compared in k70n as well. CheckStallDis and CheckNPCStallDis are two members, so
// the shorter one does not cover both.
constexpr const char* k103n[] = {"SETBODYID",       "SetCbvCoarse",    "addCbv",        "IsInt",
                                 "SetPosMgr",       "CheckRadius",     "CheckAngle",    "RoleColor",
                                 "NPCColor",        "GetSelectRole",   "GetSelectNpc",  "MapSceneDel",
                                 "GetNearestRole",  "CanStallSitDown", "CheckStallDis", "CheckNPCStallDis",
                                 "CheckStallInRgn", "SetCheckRgn",     "GetStandNPC"};
constexpr const char* k104c[] = {"IPack"};
// GetItemData and GetItemDataEx are separate names, as are GetItemSkill, GetItemSkillList and
// GetItemPackageSkill. get and use are in small letters as in k1i. GetDeadLine has a capital L,
// which the auction's GetDeadline in k105n has not, so a call must take the spelling of its item.
constexpr const char* k104n[] = {"GetItemNum",
                                 "get",
                                 "use",
                                 "GetItemList",
                                 "GetDeadLine",
                                 "SetPackTime",
                                 "GetRepairPrice",
                                 "GetTableHascord",
                                 "GetPackHascord",
                                 "SaveTable",
                                 "SaveTableToFile",
                                 "LoadFileToTable",
                                 "GetPackSearchSQL",
                                 "GetDefRoleParts",
                                 "InitEquipList",
                                 "InitItemInfoList",
                                 "GetItemTableData",
                                 "GetItemAttribute",
                                 "GetItemSkill",
                                 "GetItemSkillList",
                                 "GetChatItemsStr",
                                 "TrimPackItem",
                                 "GetMailAttachInfo",
                                 "GetAuctionInfo",
                                 "GetEquipPackageCount",
                                 "GetItemPackageSkill",
                                 "GetItemData",
                                 "GetItemDataEx",
                                 "GetEquipWeapon",
                                 "GetEquipedItemId",
                                 "IsEquipedItem",
                                 "GetWeaponAmmoEntryList",
                                 "GetAmmoTypeEntryList",
                                 "GetWeaponAmmoType",
                                 "GetWeaponAmmoMaxNum",
                                 "GetAmmoTypeByAmmoEntryId",
                                 "GetAmmoMaxNumByAmmoEntryId",
                                 "ResetShortcutMenu",
                                 "GetShortcutData",
                                 "GetSlotItemData",
                                 "GetDisplayConfig",
                                 "SetDisplayConfig",
                                 "GetItemsFlageType",
                                 "GetDateTimeStr",
                                 "GetAnalysisTime",
                                 "GetBuyItemStartTime",
                                 "GetBuyItemEndTime",
                                 "GetCurrServerTime",
                                 "OnPackDataChange",
                                 "RegisterBindingArticle"};
// Both look like the 50 names above but are interned only. They are left out of k104n so that
// IPack is not asked to answer them.
constexpr const char* k104i[] = {"GetItemPropString", "GetRoleProfessional"};
constexpr const char* k105c[] = {"CAuctionPlus"};
// SetAuctionData has four companions, built with Search, List and 2: SetAuctionSearchData,
// SetAuctionDataList, SetAuctionSearchDataList and SetAuctionData2, and SetAuctionSearchData2
// makes a fifth. Each combination is an id of its own, and no name with both List and 2 is
// compared.
constexpr const char* k105n[] = {"ConnectServer",      "GetDeadline",
                                 "RequestConfig",      "SyncAuctionList",
                                 "SyncAuction",        "FindAuction",
                                 "FindAuctionLocal",   "AuctionState",
                                 "ServiceState",       "SetConfig",
                                 "SetAuctionData",     "SetAuctionSearchData",
                                 "SetAuctionDataList", "SetAuctionSearchDataList",
                                 "SetAuctionData2",    "SetAuctionSearchData2",
                                 "SendMyJoinAuction",  "SendMyAuction",
                                 "SetMaxRowCount"};
// RequestConfig is compared above and RequestService is interned only. The likeness of the two
// names does not make the second a member that CAuctionPlus has to answer.
constexpr const char* k105i[] = {"RequestService"};
constexpr const char* k106c[] = {"SyntheticFormula"};
// The class SyntheticFormula comes from a file called SynFollowData, so again the c table is the
// link. This is row 106, the last one; a new file goes into kFiles where the load order puts it,
// and table numbers from there on would have to move with it to keep matching the rows.
constexpr const char* k106n[] = {"ManageSyn", "ChgCurNum", "GetPerNum", "GetCurrNum", "ClearMap"};

// Files whose path is not fixed are known by their classes (empty path).
const SourceNames kFiles[] = {
    {"ConfigObj", k0c, k0n, {}},
    {"", k1c, {}, k1i},
    {"Interface\\game\\AniSlot", k2c, k2n, {}},
    {"Interface\\game\\GamingGoodsIcon", k3c, k3n, {}},
    {"", k4c, k4n, k4i},
    {"Interface\\game\\GamingUI", k5c, k5n, k5i},
    {"", k6c, k6n, {}},
    {"Interface\\game\\PickItemMgr", k7c, k7n, {}},
    {"", k8c, k8n, {}},
    {"Interface\\game\\RoleInfo", k9c, k9n, {}},
    {"Interface\\game\\ScriptTools", k10c, k10n, k10i},
    {"", k11c, k11n, {}},
    {"Interface\\game\\TeamApplication", k12c, k12n, {}},
    {"Interface\\game\\TeamPosMgr", k13c, k13n, {}},
    {"", k14c, k14n, {}},
    {"", k15c, k15n, {}},
    {"Interface\\game\\CheckMonster\\CheckMonster", k16c, k16n, {}},
    {"", k17c, k17n, {}},
    {"Interface\\game\\keyset\\KeySet", k18c, k18n, k18i},
    {"Interface\\game\\GoodsListener\\GoodsListener", k19c, k19n, {}},
    {"Interface\\game\\TimeCheck\\TimeCheck", k20c, k20n, {}},
    {"Interface\\game\\TeamIdCheck\\TeamIdCheck", k21c, k21n, {}},
    {"Interface\\game\\TempFriendCollector\\TempFriendCollector", k22c, k22n, {}},
    {"Interface\\game\\TeamUIRowMgr\\TeamUIRowMgr", k23c, k23n, {}},
    {"Interface\\SkillInfoUI\\GamingSkillIcon", k24c, k24n, {}},
    {"Interface\\SkillInfoUI\\SkillNode", k25c, k25n, {}},
    {"Interface\\SkillInfoUI\\SkillTree", k26c, k26n, {}},
    {"Interface\\Chat\\ChatConfig", k27c, k27n, {}},
    {"Interface\\Chat\\ChatSend", k28c, k28n, {}},
    {"Interface\\Chat\\ChatStringProcess", k29c, k29n, {}},
    {"", k30c, k30n, {}},
    {"Interface\\DisplaySet\\DisplaySet", k31c, k31n, {}},
    {"Interface\\LongLife\\LongLife", k32c, k32n, {}},
    {"Interface\\DBEvent\\DbEvent", k33c, k33n, {}},
    {"Interface\\ScanFileToDB\\ScanFileToDB", k34c, k34n, {}},
    {"Interface\\TopList\\CTopListEvent", k35c, k35n, {}},
    {"Interface\\Friends\\FriendChatReport", k36c, k36n, {}},
    {"", k37c, k37n, {}},
    {"gamelib\\TextureColor\\code\\TextureColor\\MapCTexture", k38c, k38n, k38i},
    {"Interface\\MdbCheck\\MdbCheck", k39c, k39n, {}},
    {"Interface\\NpcChat\\NpcChat", k40c, k40n, {}},
    {"gamelib\\SmallMap\\code\\SmallMap\\CBigMap", k41c, k41n, {}},
    {"gamelib\\SmallMap\\code\\SmallMap\\CSmallMap", k42c, k42n, k42i},
    {"gamelib\\SmallMap\\code\\SmallMap\\MapEvent", k43c, k43n, {}},
    {"Interface\\TipManager\\SubDlgManager", k44c, k44n, {}},
    {"Interface\\TipManager\\TipManager", k45c, k45n, {}},
    {"Interface\\JidCollector\\JidCollector", k46c, k46n, {}},
    {"Interface\\StrFilter\\StrFilter", k47c, k47n, {}},
    {"game\\user\\ksccharacter", k48c, k48n, k48i},
    {"game\\user\\kschat", k49c, k49n, {}},
    {"game\\user\\ksChatSim", k50c, k50n, {}},
    {"game\\user\\ksNpc", k51c, k51n, k51i},
    {"game\\user\\ksNpcSimple", k52c, k52n, {}},
    {"game\\user\\ksself", k53c, k53n, k53i},
    {"game\\user\\MgrCbv", k54c, k54n, {}},
    {"game\\user\\NetCObject", k55c, k55n, {}},
    {"game\\user\\OPList\\OPlist", k56c, k56n, {}},
    {"game\\map\\CMapScript", k57c, k57n, {}},
    {"game\\map\\FootPrint", k58c, k58n, k58i},
    {"game\\map\\GameMap", k59c, k59n, {}},
    {"game\\map\\LogicMap", k60c, k60n, k60i},
    {"game\\map\\KsPreLoad", k61c, k61n, {}},
    {"game\\map\\MapScene", k62c, k62n, k62i},
    {"", k63c, k63n, {}},
    {"game\\map\\speelCheck", k64c, k64n, k64i},
    {"", k65c, k65n, k65i},
    {"game\\camera\\KsCamera", k66c, k66n, {}},
    {"", k67c, k67n, {}},
    {"game\\Emitter\\ObjEmitter", k68c, k68n, {}},
    {"game\\autoPath\\autoPath", k69c, k69n, {}},
    {"gamelib\\action\\code\\CActionManager\\ksAction", k70c, k70n, k70i},
    {"gamelib\\fsm\\code\\Fsm\\long_rangeWeapon", k71c, k71n, k71i},
    {"gamelib\\fsm\\code\\Fsm\\KsFsm", k72c, k72n, k72i},
    {"gamelib\\fsm\\code\\Fsm\\ksprcstate", k73c, k73n, {}},
    {"gamelib\\fsm\\code\\Fsm\\ksStatebase", k74c, k74n, {}},
    {"gamelib\\fsm\\code\\Fsm\\NFsm", k75c, k75n, {}},
    {"GameLib\\keyinput\\code\\keyinput\\DisposListe", k76c, k76n, {}},
    {"GameLib\\keyinput\\code\\keyinput\\GameInput", k77c, k77n, {}},
    {"GameLib\\CBody\\code\\BodyInterface\\IfKeyboard", k78c, k78n, {}},
    {"gamelib\\keyinput\\code\\keyinput\\SimKeyDisposer", k79c, k79n, {}},
    {"gamelib\\CBody\\code\\posmgr\\ksposmgr", k80c, k80n, {}},
    {"gamelib\\CBody\\code\\IfRule\\ksHitRule", k81c, k81n, k81i},
    {"GameLib\\CBody\\code\\GameBody\\CGameBody", k82c, k82n, k82i},
    {"GameLib\\GameBuffMgr\\code\\BuffMgr\\CBuffMgr", k83c, k83n, {}},
    {"gamelib\\GameBuffMgr\\code\\GameBuff\\CGameBuffMgr", k84c, k84n, {}},
    {"gamelib\\GameBuffMgr\\code\\GameSkill\\CSkillBuffMgr", k85c, k85n, {}},
    {"GameLib\\CBody\\code\\IfUser\\IfUser", k86c, k86n, {}},
    {"", k87c, k87n, {}},
    {"GameLib\\effect\\code\\effect\\Ceffect", k88c, k88n, k88i},
    {"gamelib\\effect\\code\\effect\\Effectmanager", k89c, k89n, {}},
    {"gamelib\\effect\\code\\effect\\EffFillMdb", k90c, k90n, {}},
    {"gamelib\\effect\\code\\effect\\EffItemMgr", k91c, k91n, {}},
    {"gamelib\\effect\\code\\effect\\GlobalSoundMgr", k92c, k92n, k92i},
    {"gamelib\\effect\\code\\effect\\SoundManager", k93c, k93n, {}},
    {"gamelib\\effect\\code\\effect\\SubEffect", k94c, k94n, {}},
    {"gamelib\\effect\\code\\effect\\Weapon_P_Effect", k95c, k95n, k95i},
    {"public\\GameStatic\\CGStatic_Exp", k96c, k96n, {}},
    {"public\\GameStatic\\CGStatic_Script", k97c, k97n, {}},
    {"gamelib\\ExpDbUpInfo\\code\\ExpDbUpInfo\\DbUpDate", k98c, k98n, {}},
    {"gamelib\\CBody\\code\\IParts\\partsMgr", k99c, k99n, {}},
    {"gamelib\\CBody\\code\\userdtmgr\\userdtmgr", k100c, k100n, {}},
    {"game\\user\\PVP\\KsPVP", k101c, k101n, {}},
    {"gamelib\\GroupCtl\\code\\AIGroupCtl", k102c, k102n, {}},
    {"game\\CheckM\\KsCheckMech", k103c, k103n, {}},
    {"gamelib\\Business\\tools\\IPack", k104c, k104n, k104i},
    {"AuctionPlus\\AuctionPlus", k105c, k105n, k105i},
    {"Interface\\game\\SynFollow\\SynFollowData", k106c, k106n, {}},
};
} // namespace

// The span looks at a static array, so it stays valid for the life of the process and the caller
// copies and frees nothing. It has 107 rows, one per file and not per class: a class may come in
// two rows, and a row may hold up to four classes.
std::span<const SourceNames> sourceNames()
{
    // The length is taken from the array's type, so a row added to kFiles is seen by callers
    // without a count to update.
    return kFiles;
}

// The list is given with its repeats, 135 entries for 128 distinct names. A check that no two
// names share an id has to compare the texts first, because Init alone comes three times and would
// otherwise be reported as a clash with itself.
std::span<const char* const> stateMachineHeader()
{
    // These entries are in no row of kFiles as a list of their own; the two KsFsm rows hold the
    // distinct names divided by file. Code that collects names from both functions has to expect
    // each header name again.
    return kHeader;
}
} // namespace ksc::names
