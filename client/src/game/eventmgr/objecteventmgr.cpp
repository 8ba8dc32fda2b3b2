// ObjectEventMgr: the contact state 0 idle, 1 in contact, 2 released, 3
// reported, driven by the flags scripts pass in.
#include "game/eventmgr/objecteventmgr.h"

#include <cstring>

#include "gamebodydata.h"
#include "gamestatic/gamestatic.h"
#include "ixprobe.h"

namespace
{
// kAnyHit covers the other two masks, so ground contact alone already counts as a hit, and so does
// a player hit without contact.
constexpr int32_t kContact = 0x1;
constexpr int32_t kPlayerHit = 0x8;
constexpr int32_t kAnyHit = 0xF;
// The landing report's payload.
constexpr int32_t kLandingCode = 9;
} // namespace

void ObjectEventMgr::update()
{
    xprobescope scope(__FILE__, __LINE__, "ObjectEventMgr::update");
    Item::update();
}

// bodyData keeps its 0 when there is no parent, the call fails or it answers no value. The handle
// is asked for just once, here, so the parent must be able to answer GetBodyData by the time this
// item is created.
void ObjectEventMgr::OnCreated()
{
    Item::OnCreated();
    if (Item* parent = getParent())
    {
        const script::CFUNRESULT r = parent->fun(script::idOf("GetBodyData"), script::ARGS(), nullptr);
        if (r.state() == script::CFUNRESULT::OK && r.hasValue())
            bodyData = r.value()->to_long();
    }
}

// The value travels as four bytes, lowest first, whatever the machine's own byte order: 300
// (0x12C) goes out as 2C 01 00 00. Without a parent nothing is sent or counted.
void ObjectEventMgr::SendToServer(const char* name, int32_t value)
{
    Item* parent = getParent();
    if (!parent)
        return;
    unsigned char payload[4];
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        payload[i] = static_cast<unsigned char>(v >> (8 * i));
    parent->tos(name, payload, 4, 0);
    // The traffic count takes the name's length plus the four payload bytes, so "ONOBJEV" adds 11.
    CGameStatic::FlowStatAdd(static_cast<uint32_t>(std::strlen(name) + 4), 0);
}

void ObjectEventMgr::UseBullets(int32_t count)
{
    if (count > 0)
        SendToServer("usebult", count);
}

// True says only that the HitBody item was found; the result of the script call on it is not
// looked at.
bool ObjectEventMgr::SwitchHurtOn()
{
    Item* parent = getParent();
    Item* body = parent ? parent->find("PhyBody", 0) : nullptr;
    Item* hit = body ? body->find("HitBody", 0) : nullptr;
    if (!hit)
        return false;
    hit->fun(script::idOf("enablehurt"), script::ARGS(long(0)), nullptr);
    return true;
}

// State 1 is the only one in which the object is known to be touching something, so the switch is
// made at once there. In the other states the wish is kept in hurtPending, which OnContactFlags
// reads when a hit ends the flight.
void ObjectEventMgr::EnableHurt()
{
    if (hitState == 1)
    {
        SwitchHurtOn();
        ixprobe::getInstance()->trace("1212补上了enablehurt\n");
    }
    else
        hurtPending = 1;
}

// One step of the state machine per event. Flags 1, 0, 1 go from idle to contact, to released,
// then to a landing that ends in idle again within the same call. Flags 1, 0, 8 stop at reported
// after the player hit, and a later event with bit 0 brings back idle. An event for a missing
// record or another kind leaves the state as it was.
void ObjectEventMgr::OnContactFlags(int32_t flags)
{
    const gamebody::BodyData* data = gamebody::ResolveBodyData(bodyData);
    if (!data || data->objKind != kWatchedKind)
        return;
    const bool contact = (flags & kContact) != 0;
    switch (hitState)
    {
    case 0:
        if (contact)
            hitState = 1;
        break;
    case 1:
        if (!contact)
            hitState = 2;
        break;
    case 2:
        // A hit counts only in this state, after a contact has been made and let go, so an object
        // that starts out resting on the ground reports nothing until it has left it.
        if (flags & kAnyHit)
        {
            hitState = 3;
            ixprobe* probe = ixprobe::getInstance();
            if (contact)
                probe->trace("Hit ground\n");
            if (flags & kPlayerHit)
                probe->trace("Hit player\n");
            // The report to the server and the local switch exclude each other: with reportFlag
            // set, a pending enablehurt is not carried out here.
            if (data->reportFlag)
                SendToServer("ONOBJEV", kLandingCode);
            else if (hurtPending)
            {
                SwitchHurtOn();
                probe->trace("补上了enablehurt\n");
            }
            // A landing goes straight back to idle, so state 3 outlasts the call only when the hit
            // came without bit 0, as with a player struck in the air. The next contact after the
            // reset then begins a new round.
            if (contact)
                hitState = 0;
        }
        break;
    case 3:
        if (contact)
            hitState = 0;
        break;
    default:
        break;
    }
}

const script::MemberTable& ObjectEventMgr::scriptMemberTable()
{
    using M = script::Members<ObjectEventMgr>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<ObjectEventMgr, Item>({
        M::method("name",
                  [](ObjectEventMgr& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const std::string name(a.text(0));
                      m.setName(name.c_str());
                      // The parent gets a variable that refers to this item, so scripts on the
                      // body can call it by the name given here.
                      if (Item* parent = m.getParent())
                          parent->setVar(name.c_str(), static_cast<script::ScriptObject*>(&m));
                      return Ret::ok();
                  })
            .doc("(name) names the item and sets the body's variable of that name to it"),
        M::method("ObjEvent",
                  [](ObjectEventMgr& m, MemberArgs& a)
                  {
                      // The number of arguments needed depends on the kind: (1, x, 5) sends a
                      // count of 5 and skips x, while (2, 8) passes on a player hit. Other kinds
                      // are accepted and do nothing.
                      if (a.count() < 1)
                          return Ret::err();
                      const long kind = a.toLong(0);
                      if (kind == 1)
                      {
                          if (a.count() < 3)
                              return Ret::err();
                          m.UseBullets(int32_t(a.toLong(2)));
                      }
                      else if (kind == 2)
                      {
                          if (a.count() < 2)
                              return Ret::err();
                          m.OnContactFlags(int32_t(a.toLong(1)));
                      }
                      return Ret::ok();
                  })
            .doc("(1, any, count) sends usebult with a positive count; (2, flags) one contact of the body: bit 0 contact, bit 3 a player hit"),
        M::method("enablehurt",
                  [](ObjectEventMgr& m, MemberArgs&)
                  {
                      m.EnableHurt();
                      return Ret::ok();
                  })
            .doc("() switches the body's hurting on now while in contact, else at the next reported contact"),
    });
    return t;
}
