// The game body: identity, forwarding to the components, fight information,
// effects and the own-body record. The script vocabulary is in
// cgamebodymembers.cpp.
#include "cgamebody.h"

#include <cstdio>
#include <cstring>

#include "aicontrolinterface.h"
#include "child.h"
#include "gamelib/action/ksaction.h"
#include "gamestatic/gamestatic.h"
#include "gamestatic/gamestatic3d.h"
#include "iomsg.h"
#include "ixprobe.h"
#include "qfxnativeobjects.h"
#include "screen.h"
#include "sharedt.h"
#include "soundmgr.h"
#include "tbdata.h"
#include "window.h"

namespace
{
// These column numbers belong to three different rows, rolesvp, rolessvp and rolescp, whose names
// differ by a letter or two. A number is only meaningful with the row in its constant's name.
constexpr int kRolesvpId = 0;
constexpr int kRolesvpDbFlag = 2;
constexpr int kRolesvpName = 3;
constexpr int kRolessvpType = 14;
constexpr int kRolescpDefId = 5;
constexpr int kRolescpUserDb = 6;
constexpr int kRolescpArea = 9;

// The row when the record is set and the row loaded, else null.
TBDATA::CDBRow* readyRow(ShareDt* dt, TBDATA::CDBRow ShareDt::*row)
{
    // The member pointer selects which of the record's rows to test. The result points into dt, so
    // it must not be used after dt is gone.
    if (!dt || !(dt->*row).IsReady())
        return nullptr;
    return &(dt->*row);
}

int payloadLength(const char* data, IOMSG* msg)
{
    if (!data)
        return 0;
    // Without a message header the data has to be zero-terminated text. With one, its length field
    // decides, so zero bytes inside a binary payload count too, and a negative length becomes 0.
    if (!msg)
        return int(std::strlen(data));
    return msg->length > 0 ? msg->length : 0;
}

std::string procedureText(const script::CFUNRESULT& r)
{
    if (!r.hasValue())
        return std::string();
    const script::CHashString text = r.value()->to_string();
    const char* s = text;
    // The copy is made while the local string object is still alive, because s may point into it.
    return s ? std::string(s) : std::string();
}
} // namespace

CGameBody::CGameBody()
{
    // The table receives the addresses of the members themselves, so a handle reads the current
    // contents rather than a snapshot. This relies on the body never being copied, which the class
    // forbids.
    m_BodyDataHandle = qfx::NativeObjectTable::instance().add(gamebody::kGameBodyDataHandleType, &m_BodyData);
    m_EffRecordHandle = qfx::NativeObjectTable::instance().add(gamebody::kEffectIdHandleType, &m_EffRecord);
}

CGameBody::~CGameBody()
{
    // Both handles go before the members they point at are destroyed; otherwise a script still
    // holding one could reach freed memory.
    qfx::NativeObjectTable::instance().remove(m_BodyDataHandle);
    qfx::NativeObjectTable::instance().remove(m_EffRecordHandle);
    // Clears the own-body record only while it still names this body, so destroying an old body
    // can't wipe out its successor. After OnDelete has run, the flag is already 0 and this does
    // nothing.
    if (m_bIsSelf && ownbody::Body() == this)
        ownbody::Set(0, nullptr);
}

// Each cast shifts the pointer to the matching base of this multiply inherited class, so the
// caller must turn the void pointer back into exactly the interface it asked for. No reference is
// added here.
int CGameBody::QueryInterface2(uint64_t id, void** out)
{
    if (!out)
        return 0;
    if (id == BodyRTInterface::kId)
    {
        *out = static_cast<BodyRTInterface*>(this);
        return 1;
    }
    if (id == IID_IBeRefObject)
    {
        *out = static_cast<IBeRefObject*>(this);
        return 1;
    }
    *out = nullptr;
    return 0;
}

// ---- item-tree operations ----

void CGameBody::OnCreat()
{
    LM3D_FModel::OnCreat();
    // The model-part rows every character's action manager reads, once per
    // process.
    ksAction::CreatePartsDB();
}

void CGameBody::OnCreated()
{
    LM3D_FModel::OnCreated();
    // Looked up after the base class has finished its own creation step. The result may be null,
    // which CollisionEnd checks for.
    m_pAction = find("Action", 0);
}

void CGameBody::update()
{
    ixprobe::getInstance()->traceLevel(9001, "CGameBody::update enter\n");
    LM3D_FModel::update();
    ixprobe::getInstance()->traceLevel(9001, "CGameBody::update leave\n");
}

void CGameBody::OnUpdate(unsigned long tick)
{
    LM3D_FModel::OnUpdate(tick);
    // Copied after the base update, so the record holds the position that update left. Scripts
    // reading the body data and ShowMsgEff see this value until the next tick.
    m_BodyData.pos = get_Pos();
}

bool CGameBody::OnDelete()
{
    m_pAction = nullptr;
    m_pPosMgr = nullptr;
    if (m_bIsSelf && ownbody::Body() == this)
        ownbody::Set(0, nullptr);
    m_bIsSelf = 0;
    // Weak holders learn of the deletion now, not when the memory goes.
    DelSelf();
    return LM3D_FModel::OnDelete();
}

std::string CGameBody::getVmlstring()
{
    const char* format = nullptr;
    switch (m_BodyData.kind)
    {
    case 1:
        format = "< %s Player id(%d) pos(%f,%f,%f), rot(%f) >";
        break;
    case 2:
        format = "< %s Npc id(%d) pos(%f,%f,%f), rot(%f) >";
        break;
    case 3:
        format = "< %s Item id(%d) pos(%f,%f,%f), rot(%f) >";
        break;
    default:
        return std::string();
    }
    char text[128];
    // The three formats take the same arguments in the same order, which lets one call serve them
    // all; a new kind must keep that order. Text beyond 127 characters is cut off.
    std::snprintf(text, sizeof text, format, getClassName(), m_BodyData.selfId, double(m_BodyData.pos.x),
                  double(m_BodyData.pos.y), double(m_BodyData.pos.z), double(m_BodyData.yaw));
    return text;
}

int32_t CGameBody::GetAreaId()
{
    TBDATA::CDBRow* scp = readyRow(m_pShareDt, &ShareDt::rolescp);
    // An area of 0 can mean either a stored 0 or a row that isn't loaded. The script method
    // GetAreaID checks the row first to tell them apart.
    return scp ? scp->GetInt(kRolescpArea) : 0;
}

Item* CGameBody::GetPosMgr()
{
    // A destroyed child is looked up again, and a failed lookup isn't remembered, so a manager
    // created later is still found.
    if (!m_pPosMgr || m_pPosMgr->isDestroyed())
        m_pPosMgr = find("POSMGR", 0);
    return m_pPosMgr.get();
}

// ---- binding ----

void CGameBody::SetBodyId(ShareDt* dt)
{
    m_pShareDt = dt;
    // When dt is null or not loaded, the role id and object type keep their former values. A role
    // id set earlier through SetMyRid still triggers the calls below.
    if (dt && dt->IsReady())
    {
        TBDATA::CDBRow* scp = readyRow(dt, &ShareDt::rolescp);
        if (scp)
        {
            std::string name;
            CGameStatic::MakeAttrFieldName(scp->GetInt(kRolescpDefId), dt->rolesvp.GetInt(kRolesvpDbFlag),
                                           name, "user.mdb");
            scp->SetString(kRolescpUserDb, name.c_str());
        }
        if (TBDATA::CDBRow* ssvp = readyRow(dt, &ShareDt::rolessvp))
            setObjectType(ssvp->GetInt(kRolessvpType));
        // Must come before the test below, which decides by the new role id whether the children
        // are told.
        m_nRoleId = dt->rolesvp.GetInt(kRolesvpId);
    }
    if (m_nRoleId > 0)
    {
        // The hold spans both calls, since a script run by either one might release this body.
        script::VREFT<CGameBody> hold(this);
        // The rows travel as call data next to the script arguments, and shareDtOf takes them out
        // again on the receiving side. The object lives on the stack and serves this one call.
        script::CLALLFUNEXDATA extra("SETBODYID", this, dt);
        funtoallsub(script::idOf("SETBODYID"), script::ARGS(long(m_nRoleId)), &extra, 0);
        scriptprc("OnSetBodyId");
    }
}

void CGameBody::SetInitDt(int32_t value, ShareDt* dt)
{
    m_nInitDt = value;
    // Unlike SetBodyId, this reads nothing from the rows and forwards whatever the role id is; a
    // null dt clears the pointer.
    m_pShareDt = dt;
    script::CLALLFUNEXDATA extra("SetInitDt", this, dt);
    funtoallsub(script::idOf("SetInitDt"), script::ARGS(long(value)), &extra, 0);
}

void CGameBody::MyIsSelf()
{
    m_bIsSelf = 1;
    // The record takes the role id as it is at this moment, so the id has to be set first. The
    // record is in place before the children run SelfSet, so they can already ask for the own
    // body.
    ownbody::Set(m_nRoleId, this);
    funtoallsub(script::idOf("SelfSet"), script::ARGS(), nullptr, 0);
}

CGameBody* CGameBody::SelfBody()
{
    return dynamic_cast<CGameBody*>(ownbody::Body());
}

int32_t CGameBody::SelfRoleId()
{
    return ownbody::RoleId();
}

int32_t CGameBody::GetRoleType()
{
    TBDATA::CDBRow* ssvp = readyRow(m_pShareDt, &ShareDt::rolessvp);
    // The fallback is the object type, which SetBodyId fills from this same column once the row
    // has loaded.
    return ssvp ? ssvp->GetInt(kRolessvpType) : getObjectType();
}

int32_t CGameBody::GetDefId()
{
    TBDATA::CDBRow* scp = readyRow(m_pShareDt, &ShareDt::rolescp);
    return scp ? scp->GetInt(kRolescpDefId) : 0;
}

double CGameBody::GetSelfDistance()
{
    const int32_t self = ownbody::RoleId();
    // Compared by role id and not by object, so two bodies with the same id are at distance 0.
    if (m_nRoleId == self)
        return 0.0;
    return CGameStatic_3d::GetRoleDistance(m_nRoleId, self, true);
}

// ---- effects ----

bool CGameBody::ShowEff(int owner, int effectId, int instance, float x, float y, float z)
{
    Item* target = owner == 0 ? static_cast<Item*>(this) : getGroup();
    // A body outside any group has nowhere to show the effect, and this counts as success, not as
    // an error.
    if (!target)
        return true;
    if (instance < 0)
    {
        Ceffect::MySetSrc(target, effectId, 12345, x, y, z);
        return true;
    }
    TBDATA::CDBRow row(CGameStatic::kClientDb, "effectdef", 0, &effectId, 0);
    if (!row.IsReady())
    {
        ixprobe::getInstance()->traceLevel(113, "Ceffect::MySetSrc 数据库定位错误\n");
        return false;
    }
    const char* source = row.GetString(1);
    char name[256];
    // The child name is the text of column 1 followed by the instance: "smoke" and 3 look for
    // "smoke3". If such a child exists nothing is created, yet the result is still true.
    std::snprintf(name, sizeof name, "%s%d", source ? source : "", instance);
    Child* children = target->getChild();
    if (!children || !children->find(name, 0))
        Ceffect::MySetSrc(target, effectId, instance, x, y, z);
    return true;
}

void CGameBody::ShowMsgEff(int32_t effectId)
{
    if (Item* group = getGroup())
        Ceffect::MySetSrc(group, effectId, 0, m_BodyData.pos.x, m_BodyData.pos.y, m_BodyData.pos.z);
}

// ---- fight information ----

bool CGameBody::WriteFightInfo(bool selfOnly, bool localised, const char* text, const char* prefix,
                               bool hasPrefix)
{
    // The flag alone isn't enough, because another body may have taken over the own-body record
    // since it was set.
    const bool self = m_bIsSelf && ownbody::Body() == this;
    if (selfOnly && !self)
        return false;
    std::string speaker;
    // A given prefix wins even when it is empty, which leaves the line without a speaker. The
    // self-only forms ignore it and use the text from GetInfoStr.
    if (hasPrefix && !selfOnly)
        speaker = prefix ? prefix : "";
    else if (self)
    {
        if (Screen::screen)
            speaker = procedureText(Screen::screen->scriptprc("GetInfoStr", script::ARGS(1L)));
    }
    else if (TBDATA::CDBRow* svp = readyRow(m_pShareDt, &ShareDt::rolesvp))
    {
        const char* name = svp->GetString(kRolesvpName);
        if (Screen::screen)
            speaker =
                procedureText(Screen::screen->scriptprc("TranslateLanguage", script::ARGS(name ? name : "")));
    }
    else
        ixprobe::getInstance()->trace(
            "ksChat::WriteFightInfoToAll m_pMemDtRow->RoleDt.IsReady() not ready m_pMemDtRow 0x%x\n",
            unsigned(reinterpret_cast<uintptr_t>(m_pShareDt)));
    // In the localised form the speaker isn't put in front but split at commas to fill the text's
    // placeholders. In the plain form the two are joined without a separator: "Wolf" and " bites"
    // give "Wolf bites".
    const std::string line =
        localised ? CGameStatic::TranslateLanguage(text ? text : "", speaker.c_str(), ',', this)
                  : speaker + (text ? text : "");
    if (Window* window = getWindow())
    {
        script::ARGS args(line.c_str());
        args.add(2L);
        window->scriptprc("WriteFightInfo", args);
    }
    return true;
}

// ---- the action child ----

void CGameBody::CollisionEnd(float r, float g, float b)
{
    Item* action = m_pAction.get();
    if (!action || action->isDestroyed())
        return;
    // Held over both calls, because the script behind UpdateShadow could remove the child before
    // SetCustomColor reaches it.
    script::VREFT<Item> hold(action);
    ixprobe::getInstance()->traceLevel(9002, "Action::Shadow enter\n");
    action->fun(script::idOf("UpdateShadow"), script::ARGS(), nullptr);
    ixprobe::getInstance()->traceLevel(9002, "Action::Shadow leave\n");
    ixprobe::getInstance()->traceLevel(9002, "Action::CustomColor enter\n");
    script::ARGS args;
    args.add(double(r));
    args.add(double(g));
    args.add(double(b));
    action->fun(script::idOf("SetCustomColor"), args, nullptr);
    ixprobe::getInstance()->traceLevel(9002, "Action::CustomColor leave\n");
}

bool CGameBody::PlayMedia(const char* name)
{
    if ((m_nUserType != 1 && m_nUserType != 3) || !g_SoundMgr)
        return false;
    // Nothing is inserted between the parts, so the media path must end in its own separator:
    // "snd/" and "hit.wav" give "snd/hit.wav".
    const std::string path = m_strMediaPath + (name ? name : "");
    // Once, as a plain 2D sound.
    if (LM3D_SndParam* param = g_SoundMgr->GetSndParam())
    {
        // The parameters belong to the sound manager and have to be set before PlaySnd is called.
        param->nLoop = 0;
        param->b3D = 0;
    }
    return g_SoundMgr->PlaySnd(path.c_str(), this, nullptr) != 0;
}

// ---- network ----

long CGameBody::netFun(int id, const char* data, IOMSG* msg)
{
    const int length = payloadLength(data, msg);
    // Counted before the id is examined, so messages passed on to the base class are included.
    CGameStatic::FlowStatAdd(uint32_t(length), 2);
    static const int kMydel = script::idOf("Mydel");
    static const int kShwMEff = script::idOf("ShwMEff");
    static const int kSetMemPack = script::idOf("SetMemPack");
    static const int kSetNetDBRow = script::idOf("KSSetNetDBRow");
    if (id == kMydel)
        setVisible(false);
    else if (id == kShwMEff)
    {
        if (length < 4)
        {
            // A short message is traced and then reported as handled, so the base class never sees
            // it.
            ixprobe::getInstance()->trace("CGameBody ShwMEff: payload of %d bytes, 4 needed\n", length);
            return 1;
        }
        int32_t effectId = 0;
        // Copied bytewise because the payload needn't be aligned for a 32-bit read.
        std::memcpy(&effectId, data, 4);
        // Stored before the effect is shown; the handle registered in the constructor points at
        // this field, so it now yields the new id.
        m_EffRecord = effectId;
        ShowMsgEff(effectId);
        save_Fun(kShwMEff, data, 4, 1);
    }
    else if (id == kSetMemPack)
    {
        if (m_pShareDt && length > 0)
            CGameStatic::PackToRows(data, size_t(length), m_pShareDt);
    }
    else if (id == kSetNetDBRow)
    {
        if (length > 0)
            if (CDBSetInterface* set = TBDATA::GetDBSetInterface())
                set->SetRowByDataBuf(data, length, nullptr, 0);
    }
    else
        return LM3D_FModel::netFun(id, data, msg);
    return 1;
}
