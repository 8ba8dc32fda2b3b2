// ksSelf's script methods that send the player's requests to the server and
// read or set the character's own fields. Requests go to the server for the
// character group (the parent) and count toward traffic counter 0.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cs_mapinterface.h"
#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "gamestatic/gamestatic.h"
#include "ixprobe.h"
#include "ksselfmembers.h"
#include "kscutil.h"
#include "window.h"
#include "xmem.h"

namespace
{
using script::MemberArgs;
using script::Ret;
using M = script::Members<ksSelf>;

constexpr int kPackDepth = 10;

// A request with these 32-bit numbers as its payload.
void sendInts(ksSelf& s, const char* name, std::initializer_list<int32_t> values)
{
    xmem buffer(__FILE__, __LINE__, "ksSelf::script_callfunc", 64, 64);
    for (int32_t v : values)
        buffer.addInt(uint32_t(v));
    KscCharacter::ServerStep(s.getParent(), name, &buffer);
}

// A request whose payload is a zero-terminated text (sent as length -1,
// which the traffic counter takes as it is).
void sendText(ksSelf& s, const char* name, const char* text)
{
    Item* parent = s.getParent();
    if (!parent)
        return;
    parent->tos(name, text, -1, 0);
    // An empty name must not wrap the counter.
    const size_t length = std::strlen(name);
    CGameStatic::FlowStatAdd(length ? uint32_t(length - 1) : 0u, 0);
}

Ret setWorkData(ksSelf& s, MemberArgs& a)
{
    if (a.count() < 2)
        return Ret::err();
    sendInts(s, "setWorkData", {int32_t(a.toLong(0)), int32_t(a.toLong(1))});
    return Ret::ok();
}

Ret getWorkData(ksSelf& s, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    std::vector<ksc::XString> pieces;
    SplitQuoted(a.cstr(0), ',', pieces);
    if (pieces.empty())
        return Ret::err();
    xmem buffer(__FILE__, __LINE__, "ksSelf::GetWorkData", 64, 64);
    buffer.addInt(uint32_t(pieces.size()));
    for (const ksc::XString& piece : pieces)
        buffer.addInt(uint32_t(std::atoi(static_cast<const char*>(piece))));
    KscCharacter::ServerStep(s.getParent(), "getWorkData", &buffer);
    return Ret::ok();
}

// Asks the server to refill the ammunition when the pack holds the role's
// ammunition item.
Ret fillBullet(ksSelf& s, MemberArgs&)
{
    TBDATA::CDBRow& scp = s.m_ShareDt.rolescp;
    if (!scp.IsReady() || !s.m_ShareDt.rolessvp.IsReady())
        return Ret::err();
    Window* window = s.getWindow();
    Item* pack = window ? window->find("PACK_FUN", kPackDepth) : nullptr;
    if (!pack || pack->isDestroyed())
        return Ret::err();
    script::VREFT<Item> keep(pack);
    script::ARGS args{long(s.m_RoleId)};
    args.add(long(scp.GetInt(24)));
    args.add(-1L);
    args.add(1L);
    const script::CFUNRESULT r = pack->fun("GetItemNum", args);
    if (!r.IsCall() || r.isError() || !r.hasValue() || r.value()->to_long() < 1)
        return Ret::err();
    xmem empty(__FILE__, __LINE__, "ksSelf::FillBullet", 64, 64);
    s.SendToServer("_FillBullet", &empty);
    return Ret::ok();
}

Ret serverScp(ksSelf& s, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    const std::string_view text = a.text(0);
    xmem buffer(__FILE__, __LINE__, "ksSelf::ServerScp", 64, 64);
    buffer.append(text.data(), text.size());
    s.SendToServer("ServerScp", &buffer);
    return Ret::ok();
}

Ret setCollectId(ksSelf& s, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    sendInts(s, "StartColl", {int32_t(a.toLong(0))});
    return Ret::ok();
}

Ret collectEnd(ksSelf& s, MemberArgs&)
{
    ixprobe::getInstance()->traceLevel(60008, "self  tos  CollectEnd \n");
    sendText(s, "EndColl", "");
    return Ret::ok();
}

// Turns the camera's free mode to face the angle (the camera switches to
// that mode once when it has none).
Ret faceTo(ksSelf& s, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    Item* parent = s.getParent();
    if (!parent || !parent->getObjectOfValue("__cam"))
        return Ret::err();
    return s.SetCamYaw(double(3.1415927f) * 1.5 - a.toDouble(0)) ? Ret::ok() : Ret::err();
}

Ret sceneInfo(ksSelf& s, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    sendInts(s, "_tosSceneInfo", {int32_t(a.toLong(0) + 1)});
    return Ret::ok();
}

Ret setMBossId(ksSelf& s, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    s.m_MBossID = int32_t(a.toLong(0));
    return Ret::ok();
}

Ret sendMsg(ksSelf& s, MemberArgs& a)
{
    if (a.count() < 2)
        return Ret::err();
    const std::string name(a.cstr(0));
    const std::string data(a.cstr(1));
    sendText(s, name.c_str(), data.c_str());
    return Ret::ok();
}

Ret hitMsg(ksSelf& s, MemberArgs& a)
{
    if (a.count() < 2)
        return Ret::err();
    sendInts(s, "_tosBehitMsg", {int32_t(a.toLong(0)), int32_t(a.toLong(1))});
    return Ret::ok();
}

Ret toMap(ksSelf& s, MemberArgs& a)
{
    if (a.count() != 0)
        return Ret::err();
    sendInts(s, "ToMap", {s.m_MapToken});
    return Ret::ok();
}

// One quest request at a time: the server's answer clears the flag.
Ret sendAskQuest(ksSelf& s, MemberArgs& a)
{
    if (a.count() < 1 || s.m_bAskQuest)
        return Ret::err();
    sendInts(s, "AskQuest", {int32_t(a.toLong(0))});
    s.m_bAskQuest = true;
    return Ret::ok();
}

Ret sendSimAskQ(ksSelf& s, MemberArgs& a)
{
    if (a.count() < 2 || s.m_bAskQuest)
        return Ret::err();
    sendInts(s, "AskSimQuest", {int32_t(a.toLong(0)), int32_t(a.toLong(1))});
    s.m_bAskQuest = true;
    return Ret::ok();
}

// Renames the character and makes it its group's child 40 and variable.
Ret name(ksSelf& s, MemberArgs& a)
{
    s.setName(a.cstr(0));
    CGameStatic::SetParentVar(&s, 40);
    return Ret::ok();
}

Ret taskComplete(ksSelf& s, MemberArgs& a)
{
    if (a.count() != 1)
        return Ret::err();
    return Ret::integer(s.m_UserTaskCompleteDt.Test(int(a.toLong(0))) ? 1 : 0);
}

Ret answerReLive(ksSelf& s, MemberArgs& a)
{
    if (a.count() != 1)
        return Ret::ok();
    const uint8_t answer = a.toLong(0) == 1 ? 1 : 0;
    xmem buffer(__FILE__, __LINE__, "ksSelf::AnswerReLive", 64, 64);
    buffer.addByte(answer);
    KscCharacter::ServerStep(s.getParent(), "ReLive", &buffer);
    return Ret::ok();
}

Ret getNpcObjId(ksSelf& s, MemberArgs& a)
{
    if (a.count() != 1)
        return Ret::err();
    return Ret::integer(s.GetNpcObjId(int(a.toLong(0))));
}

// The character the player controls (rolescp column 23) in the logic map.
Ret ctrlWho(ksSelf& s, MemberArgs&)
{
    LogicMap* logic = GetItemLogicMap(&s);
    if (!logic)
        return Ret::ok();
    Item* item = static_cast<CS_MapInterface*>(logic)->FindUserByID(s.m_ShareDt.rolescp.GetInt(23));
    if (!item || item->isDestroyed())
        return Ret::ok();
    return Ret::object(item);
}
} // namespace

std::vector<script::MemberEntry> selfRequestMembers()
{
    return {
        M::method("SetWorkData", setWorkData).doc("(a, b) sends setWorkData with both numbers"),
        M::method("GetWorkData", getWorkData)
            .doc("(\"a,b,...\") sends getWorkData with the count and each piece as a number"),
        M::method("FillBullet", fillBullet).doc("asks to refill the ammunition when the pack holds it"),
        M::method("ServerScp", serverScp).doc("(text) sends the text to the server's script"),
        M::method("SetCollectID", setCollectId).doc("(id) starts gathering the object"),
        M::method("CollectEnd", collectEnd).doc("ends gathering"),
        M::method("FaceTo", faceTo).doc("(angle) turns the camera's free mode to face the angle"),
        M::method("SceneInfo", sceneInfo).doc("(n) sends _tosSceneInfo with n + 1"),
        M::method("GetMapType", [](ksSelf& s, MemberArgs&) { return Ret::integer(s.m_MapType); })
            .doc("the current map's type"),
        M::method("SetMBossID", setMBossId).doc("(role id) the boss the big map watches"),
        M::method("GetMBossID", [](ksSelf& s, MemberArgs&) { return Ret::integer(s.m_MBossID); })
            .doc("the watched boss's role id, -1 for none"),
        M::method("SendMsg", sendMsg).doc("(name, text) sends the named message with the text"),
        M::method("HitMsg", hitMsg).doc("(a, b) sends _tosBehitMsg"),
        M::method("ToMap", toMap).doc("() asks to enter the map the server got ready"),
        M::method("SendAskQuest", sendAskQuest).doc("(quest) asks for a quest; one request at a time"),
        M::method("SendSimAskQ", sendSimAskQ).doc("(a, b) asks for a simple quest; one request at a time"),
        M::method("name", name)
            .doc("(text) renames the character; it becomes its group's child 40 and variable"),
        M::method("TaskComplete", taskComplete).doc("(task id) 1 when the task is completed, else 0"),
        M::method("AnswerReLive", answerReLive).doc("(answer) sends ReLive: 1 to revive here, else 0"),
        M::method("GetNpcObjID", getNpcObjId).doc("(user id) the NPC's object id, -1 for none"),
        M::method("ShowIcon",
                  [](ksSelf& s, MemberArgs&)
                  {
                      s.ShowIcon();
                      return Ret::ok();
                  })
            .doc("shows the quest mark of every NPC of the map"),
        M::method("GetRoleDefID",
                  [](ksSelf& s, MemberArgs&) { return Ret::integer(s.m_ShareDt.rolescp.GetInt(5)); })
            .doc("the role's definition id"),
        M::method("CtrlWho", ctrlWho).doc("the character the player controls, or nothing"),
        M::method("GetCampaignState", [](ksSelf&, MemberArgs& a)
                  { return Ret::integer(ksSelf::CampaignState(int(a.toLong(0)))); })
            .doc("(campaign id) the campaign's state, 0 when never reported"),
        M::method("SetP2pPing",
                  [](ksSelf& s, MemberArgs& a)
                  {
                      s.m_P2pPing[int(a.toLong(0))] = int(a.toLong(1));
                      return Ret::ok();
                  })
            .doc("(peer id, ping) the measured ping of a peer"),
    };
}
