// The registration list of the game's script classes, in the order the
// library registers them: script name, class name, and the class once it is
// built.
#include "kscclasses.h"

#include "camera/cammatrix.h"
#include "config/dbgconfig.h"
#include "login/comeinface.h"
#include "login/domainio.h"
#include "login/gamesocket.h"
#include "room/roomdesk.h"
#include "interface/chat/chatconfig.h"
#include "interface/chat/chatsend.h"
#include "interface/chat/chatstringprocess.h"
#include "interface/displayset/displayset.h"
#include "interface/game/anislot.h"
#include "interface/game/panelitems.h"
#include "interface/game/taskcue.h"
#include "interface/game/teamposmgr.h"
#include "interface/game/tempfriendcollector/tempfriendcollector.h"
#include "interface/game/textani.h"
#include "interface/game/timecheck/timecheck.h"
#include "interface/game/uiitem.h"
#include "interface/friends/friendchatreport.h"
#include "interface/jidcollector/jidcollector.h"
#include "interface/strfilter/strfilter.h"
#include "gamelib/smallmap/bossmonitor.h"
#include "interface/mdbcheck/mdbcheck.h"
#include "interface/game/checkmonster/checkmonster.h"
#include "interface/game/pickitem/pickitemmgr.h"
#include "interface/game/goodslistener/goodslistener.h"
#include "interface/dbevent/dbevent.h"
#include "interface/scanfiletodb/scanfiletodb.h"
#include "interface/toplist/toplistevent.h"
#include "auctionplus/auctionplus.h"
#include "gamelib/expdbupinfo/dbupdate.h"
#include "gamelib/expdbupinfo/expdbupinfo.h"
#include "gamelib/texturecolor/mapctexture.h"
#include "gamelib/cbody/posmgr/ksposmgr.h"
#include "gamelib/fsm/ksfsm.h"
#include "gamelib/cbody/userdtmgr/userdtmgr.h"
#include "effect/effectgroup.h"
#include "effect/efffillmdb.h"
#include "effect/effitems.h"
#include "effect/randeff.h"
#include "game/autopath/speelcheck.h"
#include "game/camera/cameramg.h"
#include "game/map/displaymap.h"
#include "game/map/entranceposmgr.h"
#include "game/map/footprint.h"
#include "game/map/gamemap.h"
#include "game/map/logicmap.h"
#include "game/map/mapscene.h"
#include "game/map/scenesmodel.h"

namespace ksc
{
namespace
{
// Holds one static table of script classes and hands it out in two forms. registrationList gives a
// view of every row, while builtClasses walks the same rows and copies out the plug-in part of
// those whose make pointer is set. The plug-in entry in kscstart.cpp calls builtClasses while its
// own namespace-scope object is being initialised. The table must be ready by then, and the
// language sets no order between the initialisers of different units, so a row that needed
// run-time initialisation could be read too early. The order of the rows is therefore the order of
// registration, with the waiting rows skipped.
const ClassRow kRows[] = {
    waitingRow("SyntheticFormula", "SyntheticFormula"),
    waitingRow("KSCHAT", "ksChat"),
    waitingRow("KSSELF", "ksSelf"),
    waitingRow("KSCHARACTER", "KscCharacter"),
    waitingRow("kscobj", "ksNpc"),
    waitingRow("KsObjEx", "ksObjEx"),
    waitingRow("KsNpcEx", "ksNpcEx"),
    waitingRow("KsNeSimple", "ksNeSimple"),
    classRow<BossMonitor>("BossMonitor", "BossMonitor"),
    waitingRow("LoadMap", "LoadMap"),
    classRow<DisplayMap>("DisplayMap", "DisplayMap"),
    classRow<LogicMap>("LogicMap", "LogicMap"),
    classRow<EntrancePosMgr>("EntrancePosMgr", "EntrancePosMgr"),
    classRow<CGameSocket>("CGameSocket", "CGameSocket"),
    classRow<CRoomDesk>("RoomDesk", "CRoomDesk"),
    waitingRow("logSocket", "logSocket"),
    waitingRow("CObjEmitter", "ObjEmitter"),
    waitingRow("ksAction", "ksAction"),
    classRow<KsFsm>("KSFSM", "KsFsm"),
    waitingRow("DbRelationTest", "DbRelationTest"),
    waitingRow("DbFill", "DbFill"),
    waitingRow("DbSetting", "DbSetting"),
    classRow<CamMatrix>("CamMatrix", "CamMatrix"),
    waitingRow("BindingPoint", "BindingPoint"),
    waitingRow("GameInput", "GameInput"),
    waitingRow("ttinput", "ttinput"),
    waitingRow("ttinput2", "ttinput2"),
    waitingRow("IfKeyboard", "IfKeyboard"),
    classRow<KsPosmgr>("KsPosmgr", "KsPosmgr"),
    classRow<KsUserdtMgr>("UserdtMgr", "KsUserdtMgr"),
    waitingRow("ksCIfRule", "KsHitRule"),
    waitingRow("CGameBody", "CGameBody"),
    waitingRow("ObjDB", "ObjDB"),
    waitingRow("CDBuffMgr", "CGameBuffMgr"),
    waitingRow("CSkillPoint", "CSkillBuffMgr"),
    waitingRow("CIfUser", "CIfUser"),
    waitingRow("EffectManager", "EffectManager"),
    waitingRow("SoundManager", "SoundManager"),
    classRow<KS3DSound>("KS3DSound", "KS3DSound"),
    classRow<EffFillMdb>("EffFillMdb", "EffFillMdb"),
    waitingRow("GlobalSoundMgr", "GlobalSoundMgr"),
    classRow<RandEff>("RandEff", "RandEff"),
    classRow<AlphaModel>("AlphaModel", "AlphaModel"),
    classRow<KSParticle>("KSParticle", "KSParticle"),
    classRow<KSBlade>("KSBlade", "KSBlade"),
    waitingRow("Weapon_P_Effect", "Weapon_P_Effect"),
    classRow<EffItemMgr>("EffItemMgr", "EffItemMgr"),
    classRow<EffectGroup>("EffectGroup", "EffectGroup"),
    classRow<DisplaySet>("DisplaySet", "DisplaySet"),
    classRow<JidCollector>("JidCollector", "JidCollector"),
    waitingRow("NpcChat", "NpcChat"),
    classRow<MdbCheck>("MdbCheck", "MdbCheck"),
    classRow<CStrFilter>("CStrFilter", "CStrFilter"),
    waitingRow("DistanceChecker", "DistanceChecker"),
    classRow<CheckMonster>("CheckMonster", "CheckMonster"),
    classRow<AniSlot>("AniSlot", "AniSlot"),
    classRow<TeamPosMgr>("TeamPosMgr", "TeamPosMgr"),
    waitingRow("ManInfoLogic", "ManInfoLogic"),
    waitingRow("GamingTip", "GamingTip"),
    waitingRow("PopMenu", "PopMenu"),
    waitingRow("TeamApplication", "TeamApplication"),
    classRow<TimeCheck>("TimeCheck", "TimeCheck"),
    waitingRow("TeamUIRowMgr", "TeamUIRowMgr"),
    waitingRow("GamingUI", "GamingUI"),
    classRow<UserPos>("UserPos", "UserPos"),
    classRow<SpecialEdit>("SpecialEdit", "SpecialEdit"),
    classRow<PickItemMgr>("PickItemMgr", "PickItemMgr"),
    waitingRow("KeySetMgr", "KeySetMgr"),
    waitingRow("KeyReceiver", "KeyReceiver"),
    classRow<GoodsListener>("GoodsListener", "GoodsListener"),
    waitingRow("GamingGoodsIcon", "GamingGoodsIcon"),
    waitingRow("GamingRoleInfo", "GamingRoleInfo"),
    waitingRow("ScrEffectMgr", "ScrEffectMgr"),
    classRow<DomainIo>("DomainIo", "DomainIo"),
    classRow<CInputChatEdit>("InputChatEdit", "CInputChatEdit"),
    classRow<ChatConfig>("ChatConfig", "ChatConfig"),
    classRow<FrameDispose>("FrameDispose", "FrameDispose"),
    classRow<ChatStringProcess>("ChatStringProcess", "ChatStringProcess"),
    classRow<ChatSend>("ChatSend", "ChatSend"),
    waitingRow("LongLife", "LongLife"),
    classRow<DbEvent>("DbEvent", "DbEvent"),
    classRow<FriendChatReport>("FriendChatReport", "FriendChatReport"),
    waitingRow("SubDlgManager", "SubDlgManager"),
    waitingRow("TipManager", "TipManager"),
    waitingRow("ScriptTools", "ScriptTools"),
    classRow<TextAni>("TextAni", "TextAni"),
    waitingRow("TeamIdCheck", "TeamIdCheck"),
    classRow<TempFriendCollector>("TempFriendCollector", "TempFriendCollector"),
    waitingRow("CGameEventMgr", "GameEventMgr"),
    classRow<ComeInFace>("ComeInFace", "ComeInFace"),
    waitingRow("AIGroupCtlC", "AIGroupCtlC"),
    classRow<CameraMg>("CameraMg", "CameraMg"),
    waitingRow("ObjDefine", "ObjDefine"),
    classRow<UIItem>("UIItem", "UIItem"),
    waitingRow("TrackCam", "SuperCamera"),
    classRow<ScanFileToDB>("ScanFileToDB", "ScanFileToDB"),
    classRow<CTopListEvent>("CTopListEvent", "CTopListEvent"),
    classRow<CTaskCue>("CTaskCue", "CTaskCue"),
    waitingRow("ObjEventMgr", "ObjectEventMgr"),
    waitingRow("IPack", "IPack"),
    classRow<CAuctionPlus>("AuctionPlus", "CAuctionPlus"),
    classRow<DbUpDate>("DbUpDate", "DbUpDate"),
    classRow<ExpDbUpInfo>("ExpDbUpInfo", "ExpDbUpInfo"),
    waitingRow("KsPartsMgr", "KsPartsMgr"),
    waitingRow("SmallMap", "CSmallMap"),
    waitingRow("CBigMap", "CBigMap"),
    classRow<MapCTexture>("MapCTexture", "MapCTexture"),
    classRow<GameMap>("GameMap", "GameMap"),
    classRow<MapScene>("MapScene", "MapScene"),
    classRow<SceneSModel>("SceneSModel", "SceneSModel"),
    waitingRow("CMapScript", "CMapScript"),
    waitingRow("CharAutoPath", "CharAutoPath"),
    classRow<FootPrintBase>("FootPrintBase", "FootPrintBase"),
    classRow<FootPrintMgr>("FootPrintMgr", "FootPrintMgr"),
    waitingRow("MgrCbv", "CMgrCbv"),
    waitingRow("GameHelpFlag", "GameHelpFlag"),
    classRow<SpeelCheck>("SpeelJumpCheck", "SpeelCheck"),
    waitingRow("OPList", "OPList"),
    waitingRow("KsPVP", "CKsPVP"),
    waitingRow("KsSimFsm", "NFsm"),
    waitingRow("KsCmdGen", "CCmdGen"),
    waitingRow("KsCmdPlayer", "CCmdPlayer"),
    waitingRow("ksChatSim", "ksChatSim"),
    classRow<DbgConfig>("KscConfig", "DbgConfig"),
    waitingRow("CheckMech", "KsCheckMech"),
    waitingRow("GamingSkillIcon", "GamingSkillIcon"),
    waitingRow("SkillTree", "SkillTree"),
    waitingRow("SkillNode", "SkillNode"),
    waitingRow("KsPreLoad", "KsPreLoad"),
    waitingRow("netCObj", "CNetCObject"),
};
} // namespace

// Returns a view and copies nothing, so a caller sees the waiting rows too and has to test built()
// before it uses a row's make pointer. The first eight rows, "SyntheticFormula" to "KsNeSimple",
// are such rows, and "BossMonitor" at index 8 is the first that passes the test.
std::span<const ClassRow> registrationList()
{
    // The span takes its length from the array, so a row added to the table is counted without a
    // size to update here. The array has static storage, which keeps the view valid after the call
    // returns.
    return kRows;
}

// Filters the table down to what can be registered. The script name goes along inside the plug-in
// part, whereas className and messageIds stay behind in the row; code that needs those has to go
// through registrationList. A position in the result is not a position in the table: "DisplayMap"
// stands at index 10 there but comes second here, after "BossMonitor", because "LoadMap" between
// them is still waiting.
std::vector<lumo2::PluginClass> builtClasses()
{
    // Each call fills a new vector, so a caller may change or keep its result without touching the
    // table or another caller's list. With no built row at all the result would simply be empty.
    std::vector<lumo2::PluginClass> built;
    // Walking forwards and appending is what keeps the registration order; sorting or grouping the
    // rows here would change it. The test looks at make alone: classRow gets its plug-in part from
    // pluginClass for the named type, and waitingRow sets make to null, so turning a waiting row
    // into a classRow is enough to let it through. Script names are not compared with one another,
    // so two built rows with the same name would both be passed on.
    for (const ClassRow& row : kRows)
        if (row.built())
            built.push_back(row.plugin);
    // The vector goes back by value and owns its elements, so nothing in it refers to this
    // function's locals.
    return built;
}
} // namespace ksc
