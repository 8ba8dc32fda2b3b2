// CKsPVP: the match rows, the collision groups and the match messages
// (kspvp.h).
#include "kspvp.h"

#include <algorithm>
#include <cstring>

#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "gamebodyshare.h"
#include "gamestatic/gamestatic.h"
#include "gamestatic/gamestatic3d.h"
#include "iomsg.h"
#include "ixprobe.h"
#include "window.h"

namespace
{
constexpr int kSetPvpType = script::idOf("_tocSetPVPType");
constexpr int kBalance = script::idOf("PVPBalance");
constexpr int kWaitRival = script::idOf("tocWaitRival");
constexpr int kWaitGameSt = script::idOf("tocWaitGameSt");
constexpr int kUserPvpInfo = script::idOf("tocUserPvpInfo");
constexpr int kIds[] = {kSetPvpType, kBalance, kWaitRival, kWaitGameSt, kUserPvpInfo};

// The columns of the match tables.
constexpr int kColTeam = 3;       // userscp and pvpend_user
constexpr int kColMapMode = 1;    // pvpend_map
// Columns of the role's pvpend_user row that SetBodyId sets back to 0 when it records the team.
constexpr int kClearedCols[] = {4, 5, 7, 8};

// The sides' collision groups and the scene's groups they are kept from.
constexpr long kSideA = 10, kSceneA = 2;
// The side numbers serve twice: as collision groups and as the team number SetMyCollisionGr
// compares with m_nTeam.
constexpr long kSideB = 11, kSceneB = 3;

// Without a message object the payload is taken as a terminated text and measured. Null data or a
// negative length gives 0, so a result above 0 means data may be read.
int payloadLength(const char* data, IOMSG* msg)
{
    if (!data)
        return 0;
    if (!msg)
        return int(std::strlen(data));
    return msg->length > 0 ? msg->length : 0;
}

int32_t i32At(const char* p)
{
    uint32_t v = 0;
    // The lowest byte comes first: 2C 01 00 00 gives 300. Going through uint8_t keeps a byte above
    // 7F from being sign-extended over the higher ones.
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(p[i])) << (8 * i);
    return int32_t(v);
}

// The flag is 0 to switch the pair's collision off and 1 to switch it on again.
void switchPair(Item* system, long a, long b, long on)
{
    script::ARGS args(a, b);
    args.add(on);
    system->fun(script::idOf("setCollisionFlag"), args);
}
} // namespace

CKsPVP::CKsPVP() = default;

CKsPVP::~CKsPVP() = default;

void CKsPVP::OnCreated()
{
    Item::OnCreated();
    setVisible(false);
}

void CKsPVP::update()
{
    xprobescope scope(__FILE__, __LINE__, "CKsPVP::update");
    Item::update();
}

Item* CKsPVP::MovementControl()
{
    // The control is found through the parent character, so this object must still be its child;
    // any missing step gives null.
    Item* character = getParent();
    Item* body = character ? character->find("PhyBody", 2) : nullptr;
    return body ? body->find("MovControl", 2) : nullptr;
}

Item* CKsPVP::CollisionSystem()
{
    Window* window = getWindow();
    return window ? window->find("PhysVaCollisionSys", 10) : nullptr;
}

void CKsPVP::OpenUserEnd()
{
    // The key is taken from m_nRoleId, so the role must be stored before this is called.
    int32_t key = m_nRoleId;
    m_userEnd = xref<TBDATA::CDBRow>(new TBDATA::CDBRow(CGameStatic::kServerDb, "pvpend_user", 0, &key, 1));
}

bool CKsPVP::SetBodyId(int32_t roleId)
{
    LogicMap* map = GetItemLogicMap(this);
    if (!map || map->GetMapType() != kPvpMapType)
        return false;
    // The team is read before anything is written, so that a role without
    // its row leaves the match tables as they were.
    int32_t key = roleId;
    TBDATA::CDBRow user(CGameStatic::kServerDb, "userscp", 1, &key, 0);
    if (!user.IsReady())
        return false;
    // From here on the object belongs to the role. OpenUserEnd reads this member, so the
    // assignment has to come before it.
    m_nRoleId = roleId;
    m_nTeam = user.GetInt(kColTeam);
    OpenUserEnd();
    // The row may fail to open; the team is then kept only in m_nTeam and the remaining steps
    // still run.
    if (m_userEnd->IsValid())
    {
        m_userEnd->SetInt(kColTeam, m_nTeam);
        for (int column : kClearedCols)
            m_userEnd->SetInt(column, 0);
        m_userEnd->Update();
    }
    Item* ui = CGameStatic_3d::GetGameUI();
    Item* character = getParent();
    // Only a character with a "selfcharacter" item below it reports its role to the game UI, so
    // other characters' objects do not overwrite it.
    if (ui && character && character->find("selfcharacter", 5))
        ui->scriptprc("SetPVPGid2", script::ARGS(long(m_nRoleId)));
    // The team number is used directly as the collision group. A character without a movement
    // control is no failure.
    if (Item* control = MovementControl())
        control->fun(script::idOf("setCollisionGr"), script::ARGS(long(m_nTeam)));
    return true;
}

void CKsPVP::SetMapIndex(int32_t mapIndex, int32_t mode, int32_t pvpType)
{
    m_nMapIndex = mapIndex;
    m_nMode = mode;
    m_nPvpType = pvpType;
    int32_t key = mapIndex;
    m_mapEnd = xref<TBDATA::CDBRow>(new TBDATA::CDBRow(CGameStatic::kServerDb, "pvpend_map", 0, &key, 1));
    // Mode 60002, for example, is recorded as 3. An unlisted mode gives -1 and leaves the column
    // as it is.
    const int32_t value = mode == 60001 ? 2 : mode == 60002 ? 3 : mode == 60003 ? 1 : -1;
    if (value >= 0 && m_mapEnd->IsValid())
        m_mapEnd->SetInt(kColMapMode, value);
    if (Item* ui = CGameStatic_3d::GetGameUI())
        ui->scriptprc("SetPVPGid", script::ARGS(long(m_nMapIndex), long(m_nPvpType)));
}

void CKsPVP::SetMyCollisionGr()
{
    Item* system = CollisionSystem();
    if (!system)
        return;
    // Every team other than 10 is handled as 11, including the initial 0 before SetBodyId has
    // succeeded.
    if (m_nTeam == kSideA)
        switchPair(system, kSideA, kSceneA, 0);
    else
        switchPair(system, kSideB, kSceneB, 0);
}

bool CKsPVP::OnDelete()
{
    // Done before Item::OnDelete, while the parent through which the control is found can still be
    // reached.
    if (Item* control = MovementControl())
        control->fun(script::idOf("setCollisionGr"), script::ARGS(long(kGroupAfter)));
    // Only the player's own match switched the scene's groups for this
    // client.
    if (m_nRoleId != 0 && m_nRoleId == ownbody::RoleId())
        if (Item* system = CollisionSystem())
        {
            // Both pairs are switched on again, whichever of them SetMyCollisionGr had switched
            // off, so the team need not be known here.
            switchPair(system, kSideA, kSceneA, 1);
            switchPair(system, kSideB, kSceneB, 1);
        }
    m_userEnd = xref<TBDATA::CDBRow>();
    m_mapEnd = xref<TBDATA::CDBRow>();
    return Item::OnDelete();
}

// ---- messages ----

std::span<const int> CKsPVP::netFunIds()
{
    return kIds;
}

long CKsPVP::netFun(int id, const char* data, IOMSG* msg)
{
    // Ids outside the list go to the base class; listed ones always end in the return of 1 below.
    if (std::find(std::begin(kIds), std::end(kIds), id) == std::end(kIds))
        return Item::netFun(id, data, msg);
    const int length = payloadLength(data, msg);
    // The window's script called below may delete this object; the reference keeps it alive until
    // the function returns.
    script::VREFT<CKsPVP> hold(this);
    if (id == kSetPvpType)
    {
        // A longer payload is accepted and only its first four bytes are read. An empty one is
        // ignored without a trace.
        if (length >= 4)
            m_nPvpType = i32At(data);
        else if (length > 0)
            ixprobe::getInstance()->traceLevel(444, "CKsPVP::netFun _tocSetPVPType: %d bytes, 4 needed: ignored\n",
                                               length);
    }
    else if (id == kBalance)
    {
        // Passes the index from the last SetMapIndex, or 0 when there was none; the message's own
        // payload is not used.
        if (Window* window = getWindow())
            window->scriptprc("PVPGameBlance", script::ARGS(long(m_nMapIndex)));
    }
    else if (id == kUserPvpInfo && length > 0)
    {
        // The role's row is opened first, and created if missing. The payload then goes whole to
        // the database interface, not through m_userEnd.
        if (!m_userEnd || !m_userEnd->IsValid())
            OpenUserEnd();
        if (CDBSetInterface* set = TBDATA::GetDBSetInterface())
            set->SetRowByDataBuf(data, length, nullptr, 0);
    }
    // The two waiting messages have no branch: they are accepted here without effect and do not
    // reach the base class.
    return 1;
}

// ---- scripts ----

const script::MemberTable& CKsPVP::scriptMemberTable()
{
    using M = script::Members<CKsPVP>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<CKsPVP, Item>({
        M::method("SETBODYID",
                  [](CKsPVP& p, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      return p.SetBodyId(int32_t(a.toLong(0))) ? Ret::ok() : Ret::err();
                  })
            .doc("(role id) in a PvP map: records the role's team in pvpend_user and puts the character's "
                 "movement control into the team's collision group"),
        M::method("SetMapIndex",
                  [](CKsPVP& p, MemberArgs& a)
                  {
                      // All three arguments are needed; with fewer, nothing is stored and the UI
                      // is not told.
                      if (a.count() < 3)
                          return Ret::err();
                      p.SetMapIndex(int32_t(a.toLong(0)), int32_t(a.toLong(1)), int32_t(a.toLong(2)));
                      return Ret::ok();
                  })
            .doc("(map index, mode, PvP type) records the match's mode in pvpend_map (60001: 2, 60002: 3, "
                 "60003: 1) and tells the game UI"),
        M::method("setMyCollisionGr",
                  [](CKsPVP& p, MemberArgs&)
                  {
                      p.SetMyCollisionGr();
                      return Ret::ok();
                  })
            .doc("() switches off the collision of team 10 with group 2, or of any other team's 11 with 3"),
    });
    return t;
}
