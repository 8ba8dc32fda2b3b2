/*
 * Records what a hit rule does to the objects around it, so that a test can compare the calls
 * afterwards. The doubles for an interface derive from Item and from that interface, and share one
 * helper that hands out the interface part or passes the question on to Item. Calls of interest
 * are appended to public vectors in the order they arrive, while the other methods do nothing or
 * give a fixed answer. The projectile has no interface and is reached through script calls. The
 * registration function has to run before a script can create these classes by name.
 */
#pragma once
// The stand-ins the hit rule page wires: the character that sends (and
// keeps what it sent), its action item with a model, the effect and sound
// managers, an NPC brain and a projectile. Each answers its interface id
// through QueryInterface2 and keeps its calls as texts.
#include <cstring>
#include <string>
#include <vector>

#include "actioninterface.h"
#include "aicontrolinterface.h"
#include "effectmanagerinterface.h"
#include "ihitbody.h"
#include "item.h"
#include "msgsendinterface.h"
#include "qfxnativeobjects.h"
#include "scriptvalue.h"
#include "soundmanagerinterface.h"
#include "xmem.h"

namespace hitdoubles
{
template <class I> int Answer(Item* self, I* part, uint64_t id, uint64_t want, void** out)
{
    if (id == want)
    {
        *out = part;
        return 1;
    }
    // The qualified call skips virtual dispatch; a plain one would land in the override that
    // called this helper and recurse without end.
    return self->Item::QueryInterface2(id, out);
}

struct Sent
{
    std::string name;
    // Filled with an explicit length, so zero bytes inside the message are kept.
    std::string bytes;
    int target = 0;
    int second = 0;
};

class HitTestChar : public Item, public MsgSendInterface
{
    LUMO_SCRIPT_CLASS(HitTestChar, "HitTestChar", Item, Item)

public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        return Answer<MsgSendInterface>(this, this, id, MsgSendInterface::kId, out);
    }
    void SendBeHitMsg(const char* name, xmem* buffer, int target, int second) override
    {
        // Copies the bytes before anything is forwarded, so the entry stays valid whatever later
        // happens to the buffer, and is there even when the character has no parent. Target and
        // second are kept here alone; the forwarded message carries just name and bytes.
        sent.push_back({name, std::string(buffer->getBuf(), buffer->getSize()), target, second});
        // Through the connection the character stands under, when it does.
        if (viaTos && getParent())
            getParent()->tos(name, buffer->getBuf(), int(buffer->getSize()), 0);
    }
    std::vector<Sent> sent;
    // Off by default, so a test sees messages in the list without a connection having to take
    // them.
    bool viaTos = false;
};

class HitTestAction : public Item, public ActionInterface
{
    LUMO_SCRIPT_CLASS(HitTestAction, "HitTestAction", Item, Item)

public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        return Answer<ActionInterface>(this, this, id, ActionInterface::kId, out);
    }
    void UpdateAct(float) override {}
    uint8_t HasModel() override { return 1; }
};

class HitTestEff : public Item, public EffectManagerInterface
{
    LUMO_SCRIPT_CLASS(HitTestEff, "HitTestEff", Item, Item)

public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        return Answer<EffectManagerInterface>(this, this, id, EffectManagerInterface::kId, out);
    }
    bool SetEnvironment(int) override { return true; }
    bool SetPosmgr(Item*) override { return true; }
    bool SetBindObj(LM3D_RenderAble*) override { return true; }
    // Keeps the three integers and drops places and floats: action 5, type 2, filter 1 reads "eff
    // 5 2 1".
    const char* CreateEff(int action, int type, int filter, const D3DXVECTOR3*, const D3DXVECTOR3*, float, float,
                          float) override
    {
        calls.push_back("eff " + std::to_string(action) + " " + std::to_string(type) + " " + std::to_string(filter));
        return "";
    }
    void CreateEffById(int, const D3DXVECTOR3*, const D3DXVECTOR3*) override {}
    // The flags are uint8_t but promote to int in to_string, so they print as digits. Attacker 3
    // with weak set, the other flags 0 and action 12 reads "attacked 3 0 1 0 0 12"; the action
    // comes last, after bounce.
    void CreateAttackedEff(int attacker, uint8_t projectile, uint8_t weak, uint8_t defended, const D3DXVECTOR3*,
                           const D3DXVECTOR3*, uint8_t bounce, int action) override
    {
        calls.push_back("attacked " + std::to_string(attacker) + " " + std::to_string(projectile) + " " +
                        std::to_string(weak) + " " + std::to_string(defended) + " " + std::to_string(bounce) + " " +
                        std::to_string(action));
    }
    void CreateFlyEndEff(int, const D3DXVECTOR3*, const D3DXVECTOR3*) override {}
    bool DelEff(int, int) override { return true; }
    void SetTDAnger(int) override {}
    void SetMonsterAnger(int) override {}
    void SetMonsterEye(int, int) override {}
    void DoNothing(int, int, int) override {}
    void PrepareChangeWeapon() override {}
    void SetAreaCode(int) override {}
    void SetAlpha(float) override {}
    void SetBladeOn(int) override {}
    std::vector<std::string> calls;
};

class HitTestSnd : public Item, public SoundManagerInterface
{
    LUMO_SCRIPT_CLASS(HitTestSnd, "HitTestSnd", Item, Item)

public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        return Answer<SoundManagerInterface>(this, this, id, SoundManagerInterface::kId, out);
    }
    bool SetBags(const char*) override { return true; }
    bool SetShoe(const char*) override { return true; }
    bool SetSubWeapon(const char*) override { return true; }
    bool SetBindObj(LM3D_RenderAble*) override { return true; }
    // A null bone is written as "-", so the text keeps its number of fields; the name is appended
    // unchecked and must not be null. Kind 2, name "hit", no bone, part 0 and follow set reads
    // "sound 2 hit - 0 1".
    void PlaySound(int kind, const char* name, const char* bone, int part, bool follow, float, float,
                   float) override
    {
        calls.push_back("sound " + std::to_string(kind) + " " + name + " " + (bone ? bone : "-") + " " +
                        std::to_string(part) + " " + (follow ? "1" : "0"));
    }
    void PlayEffSound(const char*, const char*, SubEffectInterface*) override {}
    void DelSound(int, const char*) override {}
    void SetScene(int) override {}
    int GetScene() override { return 0; }
    int GetTest() override { return 0; }
    void BossFighting(int, bool) override {}
    void PrepareChangeWeapon() override {}
    bool SetEnvironment(unsigned) override { return true; }
    std::vector<std::string> calls;
};

class HitTestAI : public Item, public IAIControl
{
    LUMO_SCRIPT_CLASS(HitTestAI, "HitTestAI", Item, Item)

public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        return Answer<IAIControl>(this, this, id, IAIControl::kId, out);
    }
    void OnBeHit(int attacker) override { calls.push_back("BeHit " + std::to_string(attacker)); }
    // Shares the list with OnBeHit, so a test can also check which of the two came first. The info
    // must not be null; a missing or unnamed sender becomes "-".
    void PostEvent(const AIEventInfo* info, Item* sender) override
    {
        calls.push_back("event " + info->name + " " + std::to_string(info->id) + " " +
                        std::to_string(info->target) + " " + (sender && sender->getName() ? sender->getName() : "-"));
    }
    std::vector<std::string> calls;
};

// A projectile: "OnHit" resolves the report's handle while the call runs and
// answers hitAnswer; the other methods answer the fields.
class HitTestProjectile : public Item
{
    LUMO_SCRIPT_CLASS(HitTestProjectile, "HitTestProjectile", Item, Item)

public:
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        auto integer = [](long v) { return script::CFUNRESULT(VREF(new script::LongObject(v))); };
        if (id == script::idOf("OnHit") && args.size() == 1)
        {
            // Looked up now because the handle is meaningful during the call. The vector owns
            // nothing: an entry shows what the handle resolved to, and may be read through only
            // while the sender keeps the report alive.
            reports.push_back(static_cast<const HitReport*>(
                qfx::NativeObjectTable::instance().find(args[0]->to_long(), kHitReportHandleType)));
            // Pushed together with the report, so the same index in both vectors belongs to one
            // call.
            handles.push_back(args[0]->to_long());
            return integer(hitAnswer);
        }
        if (id == script::idOf("GetOwner"))
            return integer(owner);
        if (id == script::idOf("GetType"))
            return integer(type);
        if (id == script::idOf("GetArea"))
            return integer(area);
        if (id == script::idOf("GetAge"))
            return integer(age);
        if (id == script::idOf("GetIfPhys"))
            return integer(phys);
        // Other names, and "OnHit" with a different number of arguments, get Item's own handling.
        return Item::script_callfunc(id, args, extra);
    }
    // Read at the moment of each call, so a test can change an answer between two blows.
    long hitAnswer = 1, owner = 0, type = 0, area = 0, age = 0, phys = 0;
    std::vector<const HitReport*> reports;
    std::vector<long> handles;
};

inline void registerClasses()
{
    auto add = [](const char* name, Item* (*make)())
    {
        // Makes repeated registration harmless: for a known name make() is not run, so no second
        // object is created and the first stays in place.
        if (!script::ScrivoObject::hasClass(name))
            script::ScrivoObject::addClass(name, make());
    };
    // The cast gives the lambda the return type Item*; without it the lambda would return the
    // derived pointer and not convert to the function pointer that add takes.
    add("HitTestChar", [] { return static_cast<Item*>(new HitTestChar()); });
    add("HitTestAction", [] { return static_cast<Item*>(new HitTestAction()); });
    add("HitTestEff", [] { return static_cast<Item*>(new HitTestEff()); });
    add("HitTestSnd", [] { return static_cast<Item*>(new HitTestSnd()); });
    add("HitTestAI", [] { return static_cast<Item*>(new HitTestAI()); });
    add("HitTestProjectile", [] { return static_cast<Item*>(new HitTestProjectile()); });
}
} // namespace hitdoubles
