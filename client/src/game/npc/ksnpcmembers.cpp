// ksNpc's script members.
#include <cstring>
#include <string>

#include "cs_mapinterface.h"
#include "game/npc/ksnpc.h"
#include "gamestatic/gamestatic.h"
#include "interface/itemarg.h"
#include "ixprobe.h"
#include "physbody.h"

namespace
{
using script::MemberArgs;
using script::Ret;
using M = script::Members<ksNpc>;

// The npcdeftb row of the NPC's kind.
TBDATA::CDBRow definition(const ksNpc& n)
{
    const int32_t id = n.GetObjId();
    return TBDATA::CDBRow(ObjDB::kNpcDb, "npcdeftb", 0, &id, 0);
}
} // namespace

const script::MemberTable& ksNpc::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<ksNpc, KscCharacter>({
        M::method("SelfLeavePVE",
                  [](ksNpc& n, MemberArgs&)
                  {
                      if (!n.m_pPhysics)
                          return Ret::ok();
                      Item* parent = n.getParent();
                      if (Item* body = parent ? parent->find("PhyBody", 5) : nullptr; body && !body->isDestroyed())
                      {
                          script::VREFT<Item> keep(body);
                          body->fun("SetHideState", script::ARGS(1L));
                      }
                      n.m_pPhysics->IPhy_SetG(0.0f);
                      n.m_pPhysics->IPhy_SwitchGrCtrl(false);
                      return Ret::ok();
                  })
            .doc("the NPC leaves the player's instance: its body hides and stops falling"),
        M::method("NPCChgArea",
                  [](ksNpc& n, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      if (!n.NPCChgArea(int32_t(a.toLong(0)), int32_t(a.toLong(1))))
                          return Ret::integer(1);
                      return Ret::ok();
                  })
            .doc("(area, object id) the local player changed area: opens or closes the NPC's AI and physics"),
        M::method("GetNpcObjID", [](ksNpc& n, MemberArgs&) { return Ret::integer(n.GetObjId()); })
            .doc("the NPC's object id (its npcdeftb key)"),
        M::method("GetCamFile",
                  [](ksNpc& n, MemberArgs&)
                  {
                      TBDATA::CDBRow row = definition(n);
                      if (!row.IsValid())
                          return Ret::err();
                      const char* text = row.GetString(13);
                      return Ret::text(text ? text : "");
                  })
            .doc("the camera file of the NPC's definition (npcdeftb column 13)"),
        M::method("GetPathPos",
                  [](ksNpc& n, MemberArgs&)
                  {
                      TBDATA::CDBRow row = definition(n);
                      const char* text = row.IsValid() ? row.GetString(12) : nullptr;
                      if (!text || !*text)
                          return Ret::err();
                      return Ret::text(text);
                  })
            .doc("the path position text of the NPC's definition (npcdeftb column 12)"),
        M::method("GetDropCount", [](ksNpc& n, MemberArgs&) { return Ret::integer(n.m_DropCount); })
            .doc("the NPC's drop count"),
        M::method("setconfigdt",
                  [](ksNpc& n, MemberArgs& a)
                  {
                      script::ScriptObject* o = a.count() > 0 ? a.object(0) : nullptr;
                      VREF asDb = o ? o->QueryInterface("ObjDB") : VREF();
                      n.m_pObjDB = dynamic_cast<ObjDB*>(asDb.get());
                      return Ret::ok();
                  })
            .doc("(ObjDB) the NPC's definition object"),
        M::method("NpcInit",
                  [](ksNpc& n, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      NpcInitData r;
                      r.objectId = int32_t(a.toLong(0));
                      r.roleId = a.count() > 1 ? int32_t(a.toLong(1)) : 0;
                      r.area = a.count() > 2 ? int32_t(a.toLong(2)) : 0;
                      r.dataId = a.count() > 3 ? int16_t(a.toLong(3)) : 0;
                      r.value22 = 100.0f;
                      r.life = 100.0f;
                      r.scale = 1.0f;
                      // Through the record's bytes, as the server's record comes.
                      const std::string bytes = r.Write();
                      NpcInitData record;
                      if (NpcInitData::Read(bytes.data(), int(bytes.size()), &record))
                          n.NpcInit(&record);
                      return Ret::ok();
                  })
            .doc("(object id [, role id, area, data id]) initialises the NPC at the origin with life 100"),
        M::method("SetDropCount",
                  [](ksNpc& n, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          ixprobe::getInstance()->trace("ksNpc::Fun:SetDropCount 参数是NULL\n");
                      else
                          n.m_DropCount = int32_t(a.toLong(0));
                      return Ret::integer(1);
                  })
            .doc("(count) sets the NPC's drop count"),
        M::method("GetSelfThink", [](ksNpc& n, MemberArgs&) { return Ret::integer(n.m_bAgent ? 1 : 0); })
            .doc("1 while this client is the NPC's agent"),
        M::method("SetLogicMap",
                  [](ksNpc& n, MemberArgs& a)
                  {
                      Item* item = a.count() > 0 ? static_cast<Item*>(ksc::ItemArgument(a, 0)) : nullptr;
                      void* out = nullptr;
                      if (item)
                          item->QueryInterface2(CS_MapInterface::kId, &out);
                      n.m_pMapIf = static_cast<CS_MapInterface*>(out);
                      n.m_MapItem = n.m_pMapIf ? item : nullptr;
                      return Ret::ok();
                  })
            .doc("(logic map) the map the NPC reports its agent changes to"),
        M::method("MyChgArea",
                  [](ksNpc& n, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      n.ReceiveChgArea(int32_t(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(player area) opens or closes the NPC's AI and physics for the local player's area"),
        M::method("OnFadeOver", [](ksNpc&, MemberArgs&) { return Ret::ok(); }).doc("nothing"),
        M::method("ReqFixAgent",
                  [](ksNpc& n, MemberArgs&)
                  {
                      n.ReqFixAgent();
                      return Ret::ok();
                  })
            .doc("asks the server to make this client the NPC's agent"),
        M::method("ReqDel",
                  [](ksNpc& n, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      n.ReqDel(int32_t(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(id) asks the server to delete the object (from the agent only)"),
    });
    return t;
}
