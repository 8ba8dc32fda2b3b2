// AI events and the messages to the server.
#include <cstring>
#include <string>
#include <vector>

#include "aiswitches.h"
#include "brain/newai4.h"
#include "event/aieventobj.h"
#include "event/aieventpacket.h"
#include "flock/aiengeventitem.h"
#include "iaievent.h"
#include "kitlog.h"
#include "window.h"
#include "xevent.h"

namespace
{
using A = script::MemberArgs;
using script::Ret;

// The "AIFun" body: the function and the parameters, each with its zero.
constexpr size_t kAIFunMax = 128;

// Raises the event in one of two ways: with a network it is packed and sent to the server, without
// one an "AIEvent" item is created in the brain's own group. A brain that does not think for
// itself raises nothing and still answers done.
Ret AddAIEvt(NewAI4& b, A& a)
{
    if (a.count() < 6)
        return Ret::err();
    if (!b.data.selfThink)
        return Ret::ok();
    AIEventInfo info;
    info.name = std::string(a.cstr(0));
    for (int i = 0; i < 3; ++i)
        info.pos[i] = float(a.toDouble(1 + i));
    info.radius = float(a.toDouble(4));
    const int32_t life = int32_t(a.toLong(5));
    // Without game data the area and target keep the defaults of AIEventInfo, and the event is
    // raised all the same.
    if (GameData* game = b.Game())
    {
        info.area = game->GetArea();
        info.target = game->GetUid();
    }
    if (NewAI4::HasNet())
    {
        const int32_t n = int32_t(info.name.size());
        std::vector<uint8_t> body(size_t(AIEventPacket::Size(n)), 0);
        AIEventPacket::Fill(body.data(), info);
        // A name shorter than two bytes leaves its mark in the spare bytes.
        if (n < 2)
            body[33] = 1;
        // Fill is given only info, which has no life set, so the life is written after it, into
        // bytes 24 to 27 in the machine's own byte order. Here 0 or a negative life is sent
        // unchanged.
        std::memcpy(body.data() + 24, &life, 4);
        b.SendAIMessage("NewAIEvt", body.data(), int32_t(body.size()));
        return Ret::ok();
    }
    Item* group = b.getGroup();
    Item* made = group ? group->__NEW(__FILE__, __LINE__, "AIEvent", group, true) : nullptr;
    // The cast also covers a missing group and a failed creation: both give null, and the call
    // ends with done but no event.
    if (auto* event = dynamic_cast<AIEventObj*>(made))
    {
        event->info.name = info.name;
        std::copy(info.pos, info.pos + 3, event->info.pos);
        event->info.radius = info.radius;
        event->info.area = info.area;
        event->info.target = info.target;
        // Without a life the event stays until something deletes it.
        if (life > 0)
            event->SetLifetime(life);
    }
    return Ret::ok();
}

Ret DelCreatedEvt(NewAI4& b, A&)
{
    GameData* game = b.Game();
    if (game)
        b.SendAIMessage("DelMyEvt", nullptr, 0);
    // With a network the message above is all that is needed. Without one the events are local
    // items, so the window passes on a delete event carrying this NPC's uid, and then the brain's
    // own list is emptied.
    if (!NewAI4::HasNet())
    {
        if (game)
            if (Window* window = b.getWindow())
            {
                Event e(AIEDelCreatedEventId(), uintptr_t(intptr_t(game->GetUid())), 0);
                window->outEvent(&e, true, true);
            }
        b.createdEvents.Clear();
    }
    return Ret::ok();
}

Ret SvScript(NewAI4& b, A& a)
{
    if (a.count() < 1)
        return Ret::err();
    const std::string function(a.cstr(0));
    const std::string params(a.count() >= 2 ? a.cstr(1) : "");
    // Two zero bytes are counted, one after each text, so function and parameters may have 126
    // characters together. "abc" with "1,2" makes 3 + 3 + 2 = 8 bytes: the name at 0, a zero at 3,
    // the parameters at 4 and a zero at 7.
    const size_t length = function.size() + params.size() + 2;
    if (length > kAIFunMax)
    {
        b.alert("Error! SvScript(%s,%s) params length >128! AIFile: %s", function.c_str(), params.c_str(),
                b.scriptName.c_str());
        return Ret::err();
    }
    // The buffer starts as zeros and the copies below write no terminators of their own, so this
    // clearing is what separates and ends the two texts.
    char body[kAIFunMax] = {};
    std::memcpy(body, function.data(), function.size());
    std::memcpy(body + function.size() + 1, params.data(), params.size());
    b.SendAIMessage("AIFun", body, int32_t(length));
    return Ret::ok();
}

std::vector<std::string> Texts(const A& a)
{
    // The texts are copied, so the list can outlive the call. Order and duplicates are kept, and a
    // call without arguments gives an empty list.
    std::vector<std::string> out;
    for (int i = 0; i < a.count(); ++i)
        out.emplace_back(a.cstr(i));
    return out;
}

// The first pending event of that name not read yet, marked read.
bool TakeUnread(NewAI4& b, const std::string& name)
{
    // Empty slots are skipped and only one event is marked per call. With two unread events of the
    // same name, HasEvent answers 1, 1 and then 0.
    for (int i = 0; i < b.events.GetSlotCount(); ++i)
    {
        AIEventMgr::EventEntry* e = b.events.GetEvent(i);
        if (e && !e->taken && e->info.name == name)
        {
            e->taken = true;
            return true;
        }
    }
    return false;
}

Ret MapFun(NewAI4& b, A& a)
{
    Item* group = b.getGroup();
    if (!b.data.selfThink || !group)
        return Ret::ok();
    Item* mapScript = group->find("MapScript", 0);
    if (!mapScript)
        return Ret::ok();
    script::ARGS args;
    for (int i = 0; i < a.count(); ++i)
    {
        script::VREF v = a.value(i);
        args.add(v.get());
    }
    // This reference keeps the item alive while its script runs, as that script could remove it
    // from the group.
    script::VREFT<Item> hold(mapScript);
    mapScript->fun(script::idOf("runfun"), args);
    return Ret::ok();
}
} // namespace

void NewAI4::AddEventMembers(MemberRows& rows)
{
    using M = script::Members<NewAI4>;
    MemberRows mine{
        M::method("AddAIEvt", &AddAIEvt)
            .doc(
                "(name, x, y, z, radius, life) raises an AI event: to the server, or as a local \"AIEvent\""),
        M::method("DelCreatedEvt", &DelCreatedEvt).doc("withdraws the AI events this NPC created"),
        M::method("SvScript", &SvScript)
            .doc("(function, [parameters]) asks the server to run a script function; at most 128 bytes"),
        M::method("RecvEvts",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      // The new names replace the earlier list and do not add to it, so a script
                      // has to give all the names it wants in one call.
                      b.receivedNames = Texts(a);
                      b.filterOn = true;
                      return Ret::ok();
                  })
            .doc("(name, ...) the only event names the brain takes from then on"),
        M::method("postevt",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const std::string name(a.cstr(0));
                      b.RaiseEventByName(name.c_str());
                      return Ret::ok();
                  })
            .doc("(name) posts a named event to the brain itself"),
        M::method("EvtFilter",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      // This list belongs to the event manager and is separate from the names set
                      // by RecvEvts; changing one leaves the other as it was.
                      b.events.SetFilter(Texts(a));
                      return Ret::ok();
                  })
            .doc("(name, ...) the filter list of the brain's AI event manager"),
        M::method("GetEvent",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      TakeUnread(b, std::string(a.cstr(0)));
                      b.alert("ai GetEvent not implement yet!");
                      return Ret::ok();
                  })
            .doc("(name) marks a pending event read (not implemented further)"),
        M::method("HasEvent",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      return Ret::integer(TakeUnread(b, std::string(a.cstr(0))) ? 1 : 0);
                  })
            .doc("(name) 1 when an unread pending event of that name exists, which is then read"),
        M::method("AIEvtTo",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      script::ScriptObject* value = a.object(0);
                      script::VREF inner = value ? value->exuviate() : script::VREF();
                      if (Item* character = inner ? dynamic_cast<Item*>(inner.get()) : nullptr)
                      {
                          // A character without the interface clears the brain's listener, while a
                          // value that is no Item leaves the present one in place. The result
                          // passes through a void pointer, so the cast below is right only for the
                          // id asked for here.
                          void* listener = nullptr;
                          if (!character->QueryInterface2(IAIEvent::kId, &listener))
                              listener = nullptr;
                          b.stateListener = static_cast<IAIEvent*>(listener);
                      }
                      return Ret::ok();
                  })
            .doc("(character) the character's AI-state listener hears the brain's state"),
        M::method("MapFun", &MapFun)
            .doc("(...) calls \"runfun\" of the map's \"MapScript\" with the arguments"),
        M::method("COnDead",
                  [](NewAI4& b, A&) -> Ret
                  {
                      // The attacking mark is cleared before the death handling runs. OnDead is
                      // called even when there is no engine record.
                      if (AINpcInfo* npc = b.EngineRecord())
                          npc->attacking = false;
                      b.OnDead();
                      return Ret::ok();
                  })
            .doc("runs the brain's death handling"),
        M::method("SetHasFight",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // The mark can only be set here: calling with 0 changes nothing and does not
                      // take back an earlier fight.
                      if (a.toLong(0) != 0)
                      {
                          b.data.hasFightEvent = 1;
                          IfLog(AISwitches().DebugPlan, "脚本设置 m_bHasFightEvent = true");
                      }
                      return Ret::ok();
                  })
            .doc("(on) marks that a fight happened"),
    };
    // The rows are moved out of the local list in order, behind those already present, so mine
    // must not be used after this loop.
    for (script::MemberEntry& row : mine)
        rows.push_back(std::move(row));
}
