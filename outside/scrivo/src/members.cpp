// Member tables and the argument reader handlers use on both paths.
#include "scrivomembers.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "engine.h"

// Lets native member handlers read call arguments from either an engine argument list or the Lua
// stack, and looks those handlers up in sorted tables. MemberArgs chooses its source by whether
// m_L is set, and both sources answer a missing argument with zero, an empty text or a null
// object. MemberTable's call, get and set find an entry by id and kind, run it, and report through
// the Ret whether it handled the request. Tables refer to their base tables and to themselves by
// raw pointer, so those tables must stay alive and in place while in use.
extern "C"
{
#include <lauxlib.h>
}

namespace script
{
namespace
{
// No number is built, so a long run of digits cannot overflow: the first non-zero digit decides. "
// -07" passes the space, the sign and the 0, then returns true at 7; "0.5" stops at the point and
// returns false.
bool textFlag(std::string_view s)
{
    // As the runtime's helpers read a truth value: "true", else atoi != 0.
    if (s == "true")
        return true;
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        if (s[i] != '0')
            return true;
    return false;
}

// The order that find() searches by. The constructor sorts with the same function, and a different
// order in either place would make the binary search miss entries.
bool less(const MemberEntry& a, const MemberEntry& b)
{
    return a.id != b.id ? a.id < b.id : a.kind < b.kind;
}
} // namespace

// MemberArgs.

MemberArgs::MemberArgs(const Argument& args, CLALLFUNEXDATA* extra)
    : m_args(&args), m_count(args.size()), m_extra(extra)
{
}

void MemberArgs::dropSide(Side* side)
{
    delete side;
}

// On the Lua path the record is made at the first request and cached in m_extra, so later requests
// get the same one. On the argument-list path it returns what the constructor was given, which may
// be null.
CLALLFUNEXDATA* MemberArgs::extra() const
{
    if (!m_extra && m_L)
    {
        // As the general path hands it to the object's dispatcher.
        CLALLFUNEXDATA& x = side().made.emplace(m_name, caller());
        x.deferProcedure = true;
        x.deferFor = m_target;
        m_extra = &x;
    }
    return m_extra;
}

ScrivoObject* MemberArgs::caller() const
{
    // extra() calls this while m_extra is still null, so the caller then comes from its stack
    // slot. A slot of 0 means there is none.
    if (m_extra)
        return m_extra->caller;
    return m_L && m_callerIdx ? binding::toScrivo(m_L, m_callerIdx) : nullptr;
}

bool MemberArgs::has(int i) const
{
    if (m_L)
    {
        const int idx = index(i);
        // LUA_TNONE and LUA_TNIL are the two type values not above LUA_TNIL, so an absent argument
        // and an explicit nil both count as missing, as a Null object does below.
        return idx && lua_type(m_L, idx) > LUA_TNIL;
    }
    if (i < 0 || i >= m_count)
        return false;
    ScriptObject* o = (*m_args)[i];
    return o && o->valueKind() != ValueKind::Null;
}

long MemberArgs::readLong(int i) const
{
    if (!m_L)
    {
        if (i < 0 || i >= m_count)
            return 0;
        ScriptObject* o = (*m_args)[i];
        return o ? o->to_long() : 0;
    }
    const int idx = index(i);
    return idx ? stackLong(m_L, idx, m_numbers) : 0;
}

// With numbers set, lua_tointegerx takes 3.0 as 3 in one call but refuses 3.7, which then goes on
// to the switch. Without it, only a value stored as an integer takes the short way.
long MemberArgs::stackLong(lua_State* L, int idx, bool numbers)
{
    if (numbers)
    {
        // A number: an integer, or a real that is one, reads in one step.
        int isnum = 0;
        const lua_Integer v = lua_tointegerx(L, idx, &isnum);
        if (isnum)
            return static_cast<long>(v);
    }
    else if (lua_isinteger(L, idx))
        return static_cast<long>(lua_tointeger(L, idx));
    switch (lua_type(L, idx))
    {
    case LUA_TNONE:
    case LUA_TNIL: return 0;
    // A real goes through a DoubleObject, so its fraction is treated as it is for a DoubleObject
    // in an argument list.
    case LUA_TNUMBER: return DoubleObject(lua_tonumber(L, idx)).to_long();
    default: {
        VREF v = binding::toValue(L, idx);
        return v ? v->to_long() : 0;
    }
    }
}

double MemberArgs::toDouble(int i) const
{
    if (!m_L)
    {
        if (i < 0 || i >= m_count)
            return 0;
        ScriptObject* o = (*m_args)[i];
        return o ? o->to_double() : 0;
    }
    const int idx = index(i);
    if (!idx)
        return 0;
    // lua_tonumberx also accepts a string that Lua can convert to a number; what it refuses is
    // sorted out by type below.
    if (m_numbers)
    {
        int isnum = 0;
        const lua_Number v = lua_tonumberx(m_L, idx, &isnum);
        if (isnum)
            return v;
    }
    switch (lua_type(m_L, idx))
    {
    case LUA_TNONE:
    case LUA_TNIL: return 0;
    case LUA_TNUMBER:
        if (lua_isinteger(m_L, idx))
            return static_cast<double>(lua_tointeger(m_L, idx));
        return lua_tonumber(m_L, idx);
    default: {
        VREF v = binding::toValue(m_L, idx);
        return v ? v->to_double() : 0;
    }
    }
}

// The returned view owns nothing. It points into side().texts on the argument-list path and into a
// string held by the Lua stack on the other, so it must not be kept beyond the call.
std::string_view MemberArgs::madeText(int i) const
{
    // Stops the build if kLuaString ever differs from Lua's own type number.
    static_assert(kLuaString == LUA_TSTRING);
    if (!m_L)
    {
        if (i < 0 || i >= m_count)
            return {};
        ScriptObject* o = (*m_args)[i];
        if (!o)
            return {};
        const CHashString& s = side().texts.emplace_back(o->to_string());
        return std::string_view(s, static_cast<size_t>(s.GetLength()));
    }
    // Texts made here go on top of the stack: the arguments' count first.
    if (i < 0 || i >= count())
        return {};
    int idx = m_first + i;
    size_t n = 0;
    switch (lua_type(m_L, idx))
    {
    case LUA_TNIL: return {};
    case LUA_TSTRING: {
        const char* s = lua_tolstring(m_L, idx, &n);
        return std::string_view(s, n);
    }
    // lua_tolstring would turn a number into a string in its own slot, and later reads would see
    // the changed type. So the text is made apart and pushed as a new value, leaving the argument
    // as it was.
    default: {
        // Numbers and objects in their gml text; the text lives on the Lua
        // stack until the call returns.
        CHashString t;
        if (lua_type(m_L, idx) == LUA_TNUMBER && lua_isinteger(m_L, idx))
            t = LongObject(static_cast<long>(lua_tointeger(m_L, idx))).to_string();
        else if (lua_type(m_L, idx) == LUA_TNUMBER)
            t = DoubleObject(lua_tonumber(m_L, idx)).to_string();
        else
        {
            VREF v = binding::toValue(m_L, idx);
            if (v)
                t = v->to_string();
        }
        luaL_checkstack(m_L, 1, nullptr);
        m_pushed = true;
        const char* s = lua_pushlstring(m_L, t, static_cast<size_t>(t.GetLength()));
        return std::string_view(s, static_cast<size_t>(t.GetLength()));
    }
    }
}

bool MemberArgs::flag(int i) const
{
    if (!has(i))
        return false;
    return textFlag(text(i));
}

// Plain values are ScriptObjects too, so the kind is checked and null, integer, real and string
// arguments give nullptr. Use value() to get those as well.
ScriptObject* MemberArgs::object(int i) const
{
    ScriptObject* o = nullptr;
    if (m_L)
    {
        const int idx = index(i);
        o = idx ? binding::toObject(m_L, idx) : nullptr;
    }
    else if (i >= 0 && i < m_count)
        o = (*m_args)[i];
    if (!o)
        return nullptr;
    switch (o->valueKind())
    {
    case ValueKind::Null:
    case ValueKind::Long:
    case ValueKind::Double:
    case ValueKind::String: return nullptr;
    default: return o;
    }
}

VREF MemberArgs::value(int i) const
{
    if (m_L)
    {
        const int idx = index(i);
        return idx ? binding::toValue(m_L, idx) : VREF();
    }
    if (i < 0 || i >= m_count)
        return VREF();
    return VREF((*m_args)[i]);
}

// Ret.

const CFUNRESULT& Ret::noResult()
{
    // Built once at first use and shared, so that a reference can be returned without a result
    // object to own it.
    static const CFUNRESULT none;
    return none;
}

CFUNRESULT Ret::toResult() const
{
    switch (m_kind)
    {
    case NoRun: return CFUN_NORUN;
    case Ok: return CFUN_OK;
    case Err: return CFUN_ERR;
    case Integer: return CFUNRESULT(VREF(new LongObject(m_long)));
    case Real: return CFUNRESULT(VREF(new DoubleObject(m_double)));
    case Text:
        // The length is passed as an int, so a text longer than INT_MAX is cut there and cannot
        // wrap to a negative length.
        return CFUNRESULT(VREF(new StringObject(
            m_text.data(), m_text.size() > INT_MAX ? INT_MAX : static_cast<int>(m_text.size()))));
    case Object:
    case Result: return m_result;
    }
    return CFUN_NORUN;
}

// MemberTable.

MemberTable::MemberTable(std::vector<MemberEntry> entries, const std::type_info& cls,
                         const MemberTable* base, BaseCall baseCall, BaseGet baseGet, const MemberTable* above)
    : m_entries(std::move(entries)), m_type(&cls), m_base(base), m_baseCall(baseCall), m_baseGet(baseGet)
{
    // Without a separate table above, the line continues from the base. above shapes m_line only;
    // findInherited() still follows m_base.
    if (!above)
        above = base;
    if (above)
        m_line = above->m_line;
    // m_line runs from the root to this table, and m_depth is this table's own index in it. Under
    // a root A, table B gets {A, B} and depth 1, and m_near repeats the first kNearLine of them.
    m_line.push_back(this);
    m_depth = static_cast<int>(m_line.size()) - 1;
    for (int d = 0; d <= m_depth && d < kNearLine; ++d)
        m_near[d] = m_line[static_cast<size_t>(d)];
    // Event rows only describe: they leave the dispatching entries.
    auto events = std::stable_partition(m_entries.begin(), m_entries.end(),
                                        [](const MemberEntry& e) { return e.kind != MemberKind::Event; });
    m_events.assign(events, m_entries.end());
    m_entries.erase(events, m_entries.end());
    // The sort must be stable: it keeps equal entries in the order they were listed, and
    // std::unique then keeps the first of them.
    std::stable_sort(m_entries.begin(), m_entries.end(), less);
    // A name listed twice for one kind: the first listing holds.
    m_entries.erase(std::unique(m_entries.begin(), m_entries.end(), [](const MemberEntry& a, const MemberEntry& b)
                                { return a.id == b.id && a.kind == b.kind; }),
                    m_entries.end());
    adopt();
}

// Copied entries, m_line and m_near would still name the other table as owner, so the places that
// stand for the table itself are rewritten. Tables already built on the other one go on pointing
// to it.
MemberTable::MemberTable(const MemberTable& other)
    : m_entries(other.m_entries), m_events(other.m_events), m_type(other.m_type), m_base(other.m_base),
      m_baseCall(other.m_baseCall), m_baseGet(other.m_baseGet), m_line(other.m_line), m_depth(other.m_depth)
{
    m_line.back() = this;
    std::copy(std::begin(other.m_near), std::end(other.m_near), m_near);
    if (m_depth < kNearLine)
        m_near[m_depth] = this;
    adopt();
}

void MemberTable::adopt()
{
    for (MemberEntry& e : m_entries)
    {
        e.owner = this;
        e.ownerSlot = static_cast<uint8_t>(nearSlot());
    }
    for (MemberEntry& e : m_events)
        e.owner = this;
}

// lower_bound gives the first entry not less than the key, which may be a different one or the
// end, hence the check before returning it.
const MemberEntry* MemberTable::find(int id, MemberKind kind) const
{
    MemberEntry key;
    key.id = id;
    key.kind = kind;
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key, less);
    return it != m_entries.end() && it->id == id && it->kind == kind ? &*it : nullptr;
}

// The nearest table wins: an entry here hides one with the same id and kind in a base.
const MemberEntry* MemberTable::findInherited(int id, MemberKind kind) const
{
    for (const MemberTable* t = this; t; t = t->m_base)
        if (const MemberEntry* e = t->find(id, kind))
            return e;
    return nullptr;
}

bool MemberTable::hasProcedure(ScrivoObject& obj, int id)
{
    Engine& e = Engine::get();
    // The lock covers only this question and is released before call() runs the handler.
    std::lock_guard<EngineLock> guard(e.lock());
    return e.hasProcedure(&obj, id);
}

// Searches this table only, not its bases. On false, out is left untouched, whether the entry is
// missing, the object's own procedure goes first or the handler declined.
bool MemberTable::call(ScrivoObject& obj, int id, const Argument& args, CLALLFUNEXDATA* extra,
                       CFUNRESULT& out) const
{
    const MemberEntry* e = find(id, MemberKind::Method);
    if (!e)
        return false;
    if (e->tier == MemberTier::AfterProcedure && hasProcedure(obj, id))
        return false;
    MemberArgs a(args, extra);
    Ret r = e->run(obj, a);
    if (!r.handled())
        return false;
    out = r.toResult();
    return true;
}

bool MemberTable::get(ScrivoObject& obj, int id, CFUNRESULT& out) const
{
    const MemberEntry* e = find(id, MemberKind::Get);
    if (!e)
        return false;
    Ret r = e->thunk(e->fn, obj, nullptr);
    if (!r.handled())
        return false;
    out = r.toResult();
    return true;
}

// The value is presented as a one-argument call, so a setter reads it as argument 0. The argument
// list and extra live in this frame, so the handler must not keep pointers to them.
bool MemberTable::set(ScrivoObject& obj, int id, ScriptObject* value, const char* name, ScrivoObject* owner) const
{
    const MemberEntry* e = find(id, MemberKind::Set);
    if (!e)
        return false;
    ScriptObject* one[1] = {value};
    Argument args(one, 1);
    CLALLFUNEXDATA extra(name, owner);
    MemberArgs a(args, &extra);
    return e->thunk(e->fn, obj, &a).handled();
}

} // namespace script
