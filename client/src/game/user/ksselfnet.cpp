// ksSelf::netFun: the player's own server messages, one handler each, found
// through a constant-time id table in the order the messages are listed;
// every other id goes on to the character base. This file also holds the
// handlers of the messages about the character's own values and state.
//
// Payloads are outside input: a handler reads a field only after checking
// that the payload holds it (every counted record and every text's
// terminator included); a shorter payload is acknowledged (1) and changes
// nothing.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fsminterface.h"
#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "public/gamehelp/helpflags.h"
#include "gamestatic/gamestatic.h"
#include "gamestatic/gamestatic3d.h"
#include "iomsg.h"
#include "item2d.h"
#include "ixprobe.h"
#include "ksself.h"
#include "ksselfmsgs.h"
#include "lmlscript.h"
#include "netreader.h"
#include "scriptvalue.h"
#include "selfitems.h"
#include "tbdata.h"
#include "toolset.h"
#include "util/varbytes.h"

namespace
{
using namespace ksselfmsgs;
// The names' ids are the script engine's.
static_assert(
    []
    {
        for (size_t i = 0; i < mCount; ++i)
            if (kIds[i] != script::idOf(kNames[i]))
                return false;
        return true;
    }());
static_assert(kDispatch.indexOf(script::idOf("_GetWorkData")) == mGetWorkData);

using Handler = long (ksSelf::*)(const ksSelf::NetMsg&);
// In the order of the names.
constexpr std::array<Handler, mCount> kHandlers = {
    &ksSelf::netCancelDuel,
    &ksSelf::netInviteDuel,
    &ksSelf::netInviteDuelFail,
    &ksSelf::netFirstEvt,
    &ksSelf::netCampaignInit,
    &ksSelf::netReturnVillage,
    &ksSelf::netOnCopyNpcRoleEquipFinish,
    &ksSelf::netLevelUp,
    &ksSelf::netAddExp,
    &ksSelf::netAddExpNoTip,
    &ksSelf::netChgMoney,
    &ksSelf::netChgToken,
    &ksSelf::netChgTicket,
    &ksSelf::netStocKillTeachBoss,
    &ksSelf::netStocSMonitorBoss,
    &ksSelf::netStocEMonitorBoss,
    &ksSelf::netStocClearSet,
    &ksSelf::netNetScript,
    &ksSelf::netDropBItem,
    &ksSelf::netFInfo,
    &ksSelf::netGainDesi,
    &ksSelf::netServerChgArea,
    &ksSelf::netMapReady,
    &ksSelf::netTmPresOver,
    &ksSelf::netTmPresStart,
    &ksSelf::netFlashBtn,
    &ksSelf::netMsgErr,
    &ksSelf::netDeadUi,
    &ksSelf::netQGame,
    &ksSelf::netSetArea,
    &ksSelf::netStocServerset,
    &ksSelf::netSelfInit,
    &ksSelf::netLoadRoleOk,
    &ksSelf::netSimQuestRet,
    &ksSelf::netQuestRet,
    &ksSelf::netShowRecruit,
    &ksSelf::netChgRecruitItem,
    &ksSelf::netShowDropItem,
    &ksSelf::netChgDropItem,
    &ksSelf::netInviteToTeam,
    &ksSelf::netFcmMsg,
    &ksSelf::netErrMsg,
    &ksSelf::netErrMsgStr,
    &ksSelf::netPVPMsgStr,
    &ksSelf::netBalance,
    &ksSelf::netSetMapID,
    &ksSelf::netUserReday,
    &ksSelf::netTocRemainTm,
    &ksSelf::netTocCollObj,
    &ksSelf::netGameStart,
    &ksSelf::netSubmitTask,
    &ksSelf::netEverydayTask,
    &ksSelf::netInceptTaskOK,
    &ksSelf::netInceptTaskOK1,
    &ksSelf::netCheckAwardOk,
    &ksSelf::netTaskQuit,
    &ksSelf::netTASKF,
    &ksSelf::netTaskComplete,
    &ksSelf::netISetNetDBRow,
    &ksSelf::netCampaignChg,
    &ksSelf::netSubject,
    &ksSelf::netQueueMsg,
    &ksSelf::netComeInRoom,
    &ksSelf::netCollLine,
    &ksSelf::netCollLine1,
    &ksSelf::netEndCollLine,
    &ksSelf::netCollDlg,
    &ksSelf::netAddResOk,
    &ksSelf::netCollectInfo,
    &ksSelf::netOnResetGame,
    &ksSelf::netControlNpc,
    &ksSelf::netSetOnePage,
    &ksSelf::netAidConfirm,
    &ksSelf::netSetPackContent,
    &ksSelf::netSetShortcutData,
    &ksSelf::netSetUserInfo,
    &ksSelf::netSendChatInfo,
    &ksSelf::netAchiOk,
    &ksSelf::netSetAchi,
    &ksSelf::netSwTimer,
    &ksSelf::netSetstallconfig,
    &ksSelf::netGetWorkData,
};

using ksc::NetReader;
using selfitems::inWindow;

constexpr int kRolesvpExp = 4;
constexpr int kRolesvpMoney = 12;
constexpr int kUsersvpTicket = 14;
constexpr int kUsersvpToken = 15;
constexpr int kRolesvpHelpFlags = 21;
constexpr int kRolesvpShortcuts = 40;
constexpr int kRolescpDead = 14;
constexpr int kSelfDtLevel = 8;
constexpr int kBigMapDepth = 20;
constexpr int kFlashDepth = 1000;
constexpr int kMsgErrTip = 11039;

// The window's script function, when the character has a window.
void onWindow(Item* who, const char* name, const script::ARGS& args = script::ARGS())
{
    if (Window* window = who->getWindow())
        window->fun(name, args);
}

// The designers' chat line of that text id with one parameter text.
void chatLine(Item* who, int textId, const char* parameter)
{
    script::ARGS args{long(textId)};
    args.add(parameter);
    onWindow(who, "WriteChatById", args);
}

// A change of a counted value (money, tokens, tickets): the total into its
// column, and with show 1 the chat line of a gain or of a loss.
void countedChange(Item* who, TBDATA::CDBRow& row, int column, const ksSelf::NetMsg& m, int gainText,
                   int lossText)
{
    NetReader in(m.data, m.size);
    auto change = in.read<int32_t>();
    auto total = in.read<int32_t>();
    auto show = in.read<int32_t>();
    if (!show)
        return;
    row.SetInt(column, *total);
    row.Update();
    if (*show != 1)
        return;
    // The absolute value of the smallest int is not an int.
    const int64_t amount = *change < 0 ? -int64_t(*change) : int64_t(*change);
    chatLine(who, *change < 0 ? lossText : gainText, std::to_string(amount).c_str());
}

// n × {i32 a, i32 b} behind the count: every pair inside the payload, or
// none.
std::optional<std::vector<std::pair<int32_t, int32_t>>> pairsOf(NetReader& in)
{
    auto n = in.read<int32_t>();
    if (!n)
        return std::nullopt;
    std::vector<std::pair<int32_t, int32_t>> out;
    if (*n <= 0)
        return out;
    if (size_t(*n) > in.left() / 8)
        return std::nullopt;
    out.reserve(size_t(*n));
    for (int32_t i = 0; i < *n; ++i)
    {
        const int32_t a = *in.read<int32_t>();
        out.emplace_back(a, *in.read<int32_t>());
    }
    return out;
}

} // namespace

std::span<const int> ksSelf::netFunIds()
{
    return kIds;
}

long ksSelf::netFun(int id, const char* data, IOMSG* msg)
{
    const int which = kDispatch.indexOf(id);
    if (which == kDispatch.kNone)
        return KscCharacter::netFun(id, data, msg);
    const size_t size = data && msg && msg->length > 0 ? size_t(msg->length) : 0;
    script::VREFT<ksSelf> hold(this);
    const long result = (this->*kHandlers[size_t(which)])(NetMsg{id, size ? data : nullptr, size, msg});
    // The area change is the base's message too.
    if (which == mServerChgArea)
        return KscCharacter::netFun(id, data, msg);
    return result;
}

long ksSelf::netCancelDuel(const NetMsg&)
{
    if (Item* parent = getParent())
        parent->fun("CancelDuel", script::ARGS());
    return 1;
}

long ksSelf::netInviteDuel(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    if (auto a = in.read<int32_t>(); a && getParent())
        getParent()->fun("InviteDuel", script::ARGS(long(*a)));
    return 1;
}

long ksSelf::netInviteDuelFail(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    if (auto a = in.read<int32_t>(); a && getParent())
        getParent()->fun("InviteDuelFail", script::ARGS(long(*a)));
    return 1;
}

long ksSelf::netFirstEvt(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    auto a = in.read<int32_t>();
    auto tip = in.read<int32_t>();
    if (tip)
        ShowTipByIdText(*tip, Toolset::_ITOA_(*a));
    return 1;
}

long ksSelf::netOnCopyNpcRoleEquipFinish(const NetMsg&)
{
    onWindow(this, "OnCopyNpcRoleEquipFinish");
    return 1;
}

long ksSelf::netLevelUp(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    auto level = in.read<int32_t>();
    auto a = in.read<int32_t>();
    auto b = in.read<int32_t>();
    auto experience = in.read<int32_t>();
    if (!experience)
        return 1;
    ApplyLevelUp(LevelUp{*level, *a, *b, *experience});
    if (m_SelfDt.IsValid())
        m_SelfDt.SetInt(kSelfDtLevel, *level);
    const std::string text = std::to_string(*level);
    chatLine(this, 30120, text.c_str());
    onWindow(this, "LvlupFunc", script::ARGS(text.c_str()));
    return 1;
}

long ksSelf::netAddExp(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    auto gain = in.read<int32_t>();
    auto experience = in.read<int32_t>();
    if (!experience)
        return 1;
    m_ShareDt.rolesvp.SetInt(kRolesvpExp, *experience);
    m_ShareDt.rolesvp.Update();
    if (m.id == ksselfmsgs::kIds[ksselfmsgs::mAddExp])
        chatLine(this, 30121, Toolset::_ITOA_(*gain));
    return 1;
}

long ksSelf::netAddExpNoTip(const NetMsg& m)
{
    return netAddExp(m);
}

long ksSelf::netChgMoney(const NetMsg& m)
{
    countedChange(this, m_ShareDt.rolesvp, kRolesvpMoney, m, 30122, 30123);
    return 1;
}

long ksSelf::netChgToken(const NetMsg& m)
{
    countedChange(this, m_ShareDt.usersvp, kUsersvpToken, m, 30143, 30144);
    return 1;
}

long ksSelf::netChgTicket(const NetMsg& m)
{
    countedChange(this, m_ShareDt.usersvp, kUsersvpTicket, m, 42212, 42213);
    return 1;
}

long ksSelf::netStocKillTeachBoss(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    if (auto a = in.read<int32_t>())
        onWindow(this, "KillTeachBoss", script::ARGS(long(*a)));
    return 1;
}

long ksSelf::netStocSMonitorBoss(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    in.skip(4);
    auto v = in.read<int32_t>();
    if (!v)
        return 1;
    LogicMap* map = GetItemLogicMap(this);
    std::vector<std::pair<int, Item*>> bosses;
    if (!map || map->GetBosses(bosses) <= 0 || bosses.empty())
        return 1;
    m_MBossID = bosses.front().first;
    if (Item* bigMap = inWindow(this, "BigMap", kBigMapDepth); bigMap && m_MBossID > 0)
        bigMap->fun("MonitorBoss", script::ARGS(long(m_MBossID), long(*v)));
    return 1;
}

long ksSelf::netStocEMonitorBoss(const NetMsg&)
{
    LogicMap* map = GetItemLogicMap(this);
    std::vector<std::pair<int, Item*>> bosses;
    if (!map || map->GetBosses(bosses) <= 0 || bosses.empty())
        return 1;
    m_MBossID = bosses.front().first;
    if (Item* bigMap = inWindow(this, "BigMap", kBigMapDepth))
        bigMap->fun("DelMonitorBoss", script::ARGS(long(m_MBossID)));
    m_MBossID = -1;
    return 1;
}

long ksSelf::netStocClearSet(const NetMsg& m)
{
    if (m.size && m_pFsm)
        m_pFsm->SwitchState(ksc::decimalOf(m.data, m.size));
    return 1;
}

long ksSelf::netStocServerset(const NetMsg& m)
{
    if (!m.size || m_ShareDt.rolescp.GetBOOL(kRolescpDead))
        return 1;
    if (m_pFsm)
        m_pFsm->SwitchState(ksc::decimalOf(m.data, m.size));
    return 1;
}

long ksSelf::netNetScript(const NetMsg& m)
{
    // Peer packets reach the character too; only the server runs script.
    if (TakesServerScript("ksSelf", "NetScript", m.size, m.msg))
        RunNetScript(getParent(), m.data, m.size);
    return 1;
}

long ksSelf::netFInfo(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    auto hitter = in.read<int32_t>();
    if (!hitter)
        return 1;
    if (m.size == 20)
        CGameStatic_3d::WriteFightInfo(m.data, nullptr);
    else if (m.size == 24)
        CGameStatic_3d::WriteFightInfo(m.data, m.data);
    if (*hitter > 0)
        SendAIEvent(*hitter, "HitRole");
    return 1;
}

long ksSelf::netGainDesi(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    if (auto index = in.read<int32_t>())
        SetHelpFlag(*index, 1, kRolesvpHelpFlags, nullptr, m_ShareDt.rolesvp);
    return 1;
}

long ksSelf::netTmPresOver(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    auto a = in.read<int32_t>();
    auto b = in.read<int32_t>();
    if (b)
        onWindow(this, "TimerPresentOver", script::ARGS(long(*a), long(*b)));
    return 1;
}

long ksSelf::netTmPresStart(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    if (auto a = in.read<int32_t>())
        onWindow(this, "TimerPresent", script::ARGS(long(*a)));
    return 1;
}

long ksSelf::netFlashBtn(const NetMsg& m)
{
    if (!m.size)
        return 1;
    script::VARDATA values[2];
    if (LmlScript::getParamByStr("sd", m.data, values, int(m.size)) < 1)
        return 1;
    const std::string name = bytesOf(values[0]);
    auto* control = dynamic_cast<Item2D*>(inWindow(this, name.c_str(), kFlashDepth));
    if (control && control->isVisible())
        control->fun("flash", script::ARGS());
    return 1;
}

long ksSelf::netMsgErr(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    auto code = in.read<int32_t>();
    if (!code)
        return 1;
    print("--> _MsgErr %d", *code);
    onWindow(this, "GameToChannelChoose");
    if (Item* tips = inWindow(this, "UITipManager", 0))
        tips->fun("ShowTipFromId", script::ARGS(long(kMsgErrTip)));
    return 1;
}

long ksSelf::netDeadUi(const NetMsg& m)
{
    if (m.size)
        DeadUi(ksc::decimalOf(m.data, m.size));
    return 1;
}

long ksSelf::netQGame(const NetMsg&)
{
    return 1;
}

long ksSelf::netSelfInit(const NetMsg& m)
{
    if (auto entry = SelfEntry::Read(m.data, m.size))
        SelfInit(*entry);
    return 1;
}

long ksSelf::netLoadRoleOk(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    auto first = in.read<int32_t>();
    auto role = in.read<int32_t>();
    if (role)
        LoadRoleOk(*first, *role);
    return 1;
}

long ksSelf::netFcmMsg(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    auto a = in.read<int32_t>();
    auto b = in.read<int32_t>();
    if (b)
        onWindow(this, "ShowFcmMsg", script::ARGS(long(*a), long(*b)));
    return 1;
}

long ksSelf::netErrMsg(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    if (auto tip = in.read<int32_t>())
        ShowTipById(*tip);
    return 1;
}

long ksSelf::netErrMsgStr(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    auto tip = in.read<int32_t>();
    auto text = in.text();
    if (text)
        ShowTipByIdText(*tip, std::string(*text).c_str());
    return 1;
}

long ksSelf::netQueueMsg(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    auto text = in.text();
    Item* gameUi = CGameStatic_3d::GetGameUI();
    if (!text || !gameUi)
        return 1;
    const std::string line(*text);
    ixprobe::getInstance()->trace("%s\n", line.c_str());
    gameUi->fun("OnQueueMsg", script::ARGS(line.c_str()));
    return 1;
}

long ksSelf::netSetPackContent(const NetMsg& m)
{
    if (!m.size)
        return -1;
    NetReader in(m.data, m.size);
    if (auto pairs = pairsOf(in))
        for (const auto& [a, b] : *pairs)
            onWindow(this, "SetVarPackContent", script::ARGS(long(a), long(b)));
    return 1;
}

long ksSelf::netSetShortcutData(const NetMsg& m)
{
    if (!m.size || m.size > size_t(INT32_MAX))
        return 1;
    m_ShareDt.rolesvp.SetBinary(kRolesvpShortcuts, m.data, int32_t(m.size));
    m_ShareDt.rolesvp.Update();
    onWindow(this, "ResetShortcutMenu");
    return 1;
}

long ksSelf::netSetUserInfo(const NetMsg& m)
{
    NetReader in(m.data, m.size);
    auto a = in.read<int32_t>();
    if (!a || !in.left() || in.left() > size_t(INT32_MAX))
        return 1;
    TBDATA::SetRowByDataBuf(in.here(), int32_t(in.left()));
    onWindow(this, "UpDataOtherAttribute", script::ARGS(long(*a)));
    return 1;
}

long ksSelf::netSendChatInfo(const NetMsg& m)
{
    if (m.size <= size_t(INT32_MAX))
        ApplyShareVlgExt(m.data, int(m.size));
    return 1;
}

long ksSelf::netSetstallconfig(const NetMsg& m)
{
    if (m.size != 8)
        return 1;
    NetReader in(m.data, m.size);
    const int32_t price = *in.read<int32_t>();
    const int32_t tax = *in.read<int32_t>();
    if (Window* window = getWindow())
    {
        window->setVar("g_stallcreateprice", VREF(new script::LongObject(long(price))).get());
        window->setVar("g_stallTax", VREF(new script::LongObject(long(tax))).get());
    }
    return 1;
}

long ksSelf::netGetWorkData(const NetMsg& m)
{
    if (m.size < 12)
        return 1;
    NetReader in(m.data, m.size);
    if (auto pairs = pairsOf(in))
        for (const auto& [a, b] : *pairs)
            onWindow(this, "OnGetWorkData", script::ARGS(long(a), long(b)));
    return 1;
}
