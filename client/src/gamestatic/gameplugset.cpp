// GamePlugSet: finding a role's plugs (its script variable of the slot's
// name, else its script value of the slot's id) and calling their methods
// and procedures, every miss reading as 0.
#include "gameplugset.h"

#include <string>
#include <typeinfo>

#include "item.h"
#include "scrivomembers.h"
#include "scrivoobject.h"
#include "system.h"
#include "xassert.h"

namespace
{
constexpr const char* kSlotNames[GamePlugSet::PLUG_NUM] = {
    "user", "ruser", "buff", "pack", "map", "GameDo", "wteam", "dtload", "partsmgr", "bodyfsm", "skillpoint"};

// The slots' interned ids, filled by the first plug set of the process (empty
// while the first id is 0).
int32_t g_slotIds[GamePlugSet::PLUG_NUM] = {};

void fillSlotIds()
{
    if (g_slotIds[0] != 0)
        return;
    for (int i = 0; i < GamePlugSet::PLUG_NUM; ++i)
    {
        xassert(i >= 0 && i < GamePlugSet::PLUG_NUM, "i>=0 && i<PLUG_NUM", __FILE__, __LINE__);
        const std::string name = kSlotNames[i];
        xassert(!name.empty(), "_str.GetLength()>0", __FILE__, __LINE__);
        g_slotIds[i] = System::hascord(name.c_str(), -1);
    }
}

// The assertion reports a bad index (and answers its mode, not the test).
bool inRange(int index)
{
    if (index >= 0 && index < GamePlugSet::PLUG_NUM)
        return true;
    xassert(false, "i>=0 && i<PLUG_NUM", __FILE__, __LINE__);
    return false;
}

// A call's value as the rules read it: a whole number, 0 without one.
int32_t wholeOf(const script::CFUNRESULT& result)
{
    if (!result.IsCall() || result.isError() || !result.hasValue())
        return 0;
    return static_cast<int32_t>(result.value()->to_long());
}

// A plug whose class is exactly the class of its member table, calling a
// method of whole numbers that answers one: the entry runs here and its
// number is read as it is, with no value object made, as a script reaches
// it. False (nothing run) for every other call, which takes
// script_callfunc.
bool callWholeMember(script::ScrivoObject& plug, int id, const script::Argument& args, int32_t& out)
{
    const script::MemberTable* table = plug.script_memberTable();
    if (!table || typeid(plug) != table->type())
        return false;
    const script::MemberEntry* entry = table->findInherited(id, script::MemberKind::Method);
    if (!entry || entry->plainKind != script::MemberEntry::Plain::Integer)
        return false;
    if (entry->tier == script::MemberTier::AfterProcedure && script::MemberTable::hasProcedure(plug, id))
        return false;
    script::MemberArgs memberArgs(args, nullptr);
    out = static_cast<int32_t>(entry->run(plug, memberArgs).integerValue());
    return true;
}

Item* itemOf(const VREF& value)
{
    if (!value)
        return nullptr;
    VREF inner = value->exuviate();
    if (!inner)
        return nullptr;
    VREF asItem = inner->QueryInterface("Item");
    return asItem ? dynamic_cast<Item*>(asItem.get()) : nullptr;
}
} // namespace

GamePlugSet::GamePlugSet(script::ScrivoObject* role)
{
    fillSlotIds();
    Clear(role);
}

GamePlugSet::~GamePlugSet() = default;

void GamePlugSet::Clear(script::ScrivoObject* role)
{
    m_role = role;
    m_last = 0;
    for (script::VREFT<Item>& plug : m_plugs)
        plug = nullptr;
}

const char* GamePlugSet::SlotName(int index)
{
    return index >= 0 && index < PLUG_NUM ? kSlotNames[index] : "";
}

int GamePlugSet::SlotId(int index)
{
    fillSlotIds();
    return index >= 0 && index < PLUG_NUM ? g_slotIds[index] : 0;
}

script::ScrivoObject* GamePlugSet::GetPlug(int index)
{
    if (index == kOwn)
        return m_role;
    if (!inRange(index))
        return nullptr;
    script::VREFT<Item>& plug = m_plugs[index];
    if (!plug && m_role)
    {
        plug = itemOf(m_role->getVar(kSlotNames[index]));
        if (!plug)
        {
            // Not a variable: a role class may answer the slot as a property.
            script::CFUNRESULT value = m_role->script_getvalue(g_slotIds[index]);
            if (value.IsCall() && !value.isError() && value.hasValue())
                plug = itemOf(value.value());
        }
    }
    return plug.get();
}

int32_t GamePlugSet::CallById(int index, int methodId, const script::Argument& args)
{
    m_last = index;
    script::ScrivoObject* plug = GetPlug(index);
    if (!plug)
        return 0;
    int32_t value = 0;
    if (callWholeMember(*plug, methodId, args, value))
        return value;
    return wholeOf(plug->script_callfunc(methodId, args, nullptr));
}

int32_t GamePlugSet::CallByName(int index, const char* name, const script::Argument& args)
{
    return CallById(index, System::hascord(name, -1), args);
}

int32_t GamePlugSet::CallByNameNoArgs(int index, const char* name)
{
    return CallById(index, System::hascord(name, -1), script::Argument());
}

int32_t GamePlugSet::CallLast(int methodId, const script::Argument& args)
{
    return CallById(m_last, methodId, args);
}

script::CFUNRESULT GamePlugSet::runProc(const char* name, const script::Argument& args, int index)
{
    m_last = index;
    script::ScrivoObject* plug = GetPlug(index);
    if (!plug || !name)
        return script::CFUN_NORUN;
    return plug->scriptprc(name, args);
}

int32_t GamePlugSet::RunProc(const char* name, int index)
{
    return wholeOf(runProc(name, script::Argument(), index));
}

int32_t GamePlugSet::RunProcArgs(const char* name, const script::Argument& args, int index)
{
    return wholeOf(runProc(name, args, index));
}

bool GamePlugSet::RunProcReal(const char* name, const script::Argument& args, int index, double& out)
{
    const script::CFUNRESULT result = runProc(name, args, index);
    if (!result.IsCall() || result.isError() || !result.hasValue())
        return false;
    out = result.value()->to_double();
    return true;
}
