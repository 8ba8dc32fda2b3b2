// ksSelf::netFun: the player's own server messages, one handler each, found
// through a constant-time id table in the order the messages are listed;
// every other id goes on to the character base. This file also holds the
// handlers of the messages about the character's own values and state.
#include <array>

#include "iomsg.h"
#include "ksself.h"
#include "ksselfmsgs.h"
#include "netreader.h"
#include "scriptvalue.h"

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

long ksSelf::netCancelDuel(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netInviteDuel(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netInviteDuelFail(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netFirstEvt(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netOnCopyNpcRoleEquipFinish(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netLevelUp(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netAddExp(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netAddExpNoTip(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netChgMoney(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netChgToken(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netChgTicket(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netStocKillTeachBoss(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netStocSMonitorBoss(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netStocEMonitorBoss(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netStocClearSet(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netNetScript(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netFInfo(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netGainDesi(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netTmPresOver(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netTmPresStart(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netFlashBtn(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netMsgErr(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netDeadUi(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netQGame(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netStocServerset(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netSelfInit(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netLoadRoleOk(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netFcmMsg(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netErrMsg(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netErrMsgStr(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netQueueMsg(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netSetPackContent(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netSetShortcutData(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netSetUserInfo(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netSendChatInfo(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netSetstallconfig(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}

long ksSelf::netGetWorkData(const NetMsg& m)
{
    return KscCharacter::netFun(m.id, m.data, m.msg);
}
