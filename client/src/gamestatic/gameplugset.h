#pragma once
// GamePlugSet: the game plugs of one role. A role is a script object that
// carries up to eleven component items (its table rows, buffs, pack, map,
// body-part counters, state machine ...) as script variables named after
// their slot; the script rules reach the role only through them. A missing
// plug, a method the plug does not know, a method that answers no value and
// a method that fails all read as 0, and the rules rely on that.
//
// A rule builds one set per role it involves, on the stack, for one call.
// The role is not owned (the caller keeps it alive); the plugs found are
// held until the set is cleared or goes, so a plug that a script deletes
// during a rule stays valid memory until then. Main thread only.
#include <cstdint>

#include "scriptobject.h"

namespace script
{
class ScrivoObject;
}
class Item;

class GamePlugSet
{
public:
    static constexpr int PLUG_NUM = 11;
    // Slot indexes; -1 is the role's script object itself.
    enum Slot
    {
        kOwn = -1,
        kUser = 0,
        kRuser,
        kBuff,
        kPack,
        kMap,
        kGameDo,
        kWteam,
        kDtload,
        kPartsmgr,
        kBodyfsm,
        kSkillpoint,
    };

    // Fills the process-wide name-id table on first use, then Clear(role).
    explicit GamePlugSet(script::ScrivoObject* role);
    ~GamePlugSet();
    GamePlugSet(const GamePlugSet&) = delete;
    GamePlugSet& operator=(const GamePlugSet&) = delete;

    // Binds the role; no plug cached, the slot addressed last 0.
    void Clear(script::ScrivoObject* role);
    // The plug of a slot (looked up once, then cached), the role for -1;
    // null when the role has none. An index outside -1..10 fails the range
    // assertion and answers null without reading the cache.
    script::ScrivoObject* GetPlug(int index);
    // A script method of a plug: its value as a whole number, else 0.
    int32_t CallById(int index, int methodId, const script::Argument& args);
    // The same by name (interned on every call).
    int32_t CallByName(int index, const char* name, const script::Argument& args);
    int32_t CallByNameNoArgs(int index, const char* name);
    // CallById on the slot addressed last.
    int32_t CallLast(int methodId, const script::Argument& args);
    // A script procedure of a plug: its value as a whole number, else 0.
    int32_t RunProc(const char* name, int index);
    int32_t RunProcArgs(const char* name, const script::Argument& args, int index);
    // Ours: a procedure's value as a real for the rules that take one;
    // false (out untouched) when there is no plug or no value.
    bool RunProcReal(const char* name, const script::Argument& args, int index, double& out);

    script::ScrivoObject* Role() const { return m_role; }
    int LastIndex() const { return m_last; }

    // The slot's variable name and its interned id ("" and 0 outside 0..10).
    static const char* SlotName(int index);
    static int SlotId(int index);

private:
    // The plug's procedure result; not handled when there is no plug.
    script::CFUNRESULT runProc(const char* name, const script::Argument& args, int index);

    script::ScrivoObject* m_role = nullptr;
    script::VREFT<Item> m_plugs[PLUG_NUM];
    int32_t m_last = 0;
};
