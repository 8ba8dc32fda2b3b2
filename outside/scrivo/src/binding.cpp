// The Lua binding: engine objects as Lua values, and the runtime table the
// generated code calls.
//
// Values: null is nil, integers and reals are Lua numbers (64-bit
// integers stay integers), texts are Lua strings (bytes); every other object
// is one userdata holding one reference. An object whose class keeps
// mirrored values is a table instead, its handle: the userdata sits at
// integer key 1 (no gml code reads a Lua table raw), the mirrored values
// are its own fields, so that a script's read of one is a plain field read.
// A weak table maps each object to its userdata or handle, so the same
// object is always the same Lua value.
//
// The C functions here are called by Lua. Lua errors are longjmps, so each
// does its C++ work inside guarded(): no C++ object is alive when a Lua
// error is raised or passes by, and no C++ exception reaches Lua.
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine.h"
#include "scrivomembers.h"
#include "scrivomirror.h"

extern "C"
{
#include <lauxlib.h>
#include <lualib.h>
}

namespace script::binding
{
const char kRuntimeKey[] = "scrivo.runtime";

namespace
{
char g_nullMarker;
int g_cacheRef = LUA_NOREF;   // weak table: object pointer -> userdata
int g_metaRef = LUA_NOREF;    // the objects' metatable
int g_plainMetaRef = LUA_NOREF; // the same for objects without variables or procedures: __index GC
int g_runtimeRef = LUA_NOREF; // R
int g_classesRef = LUA_NOREF; // member table pointer -> the class's objects' metatable
int g_generalRef = LUA_NOREF; // G: member name key -> the general path's function
int g_boxMetaRef = LUA_NOREF;  // the metatable of a handle's userdata: __gc alone
int g_handleMetasRef = LUA_NOREF; // member table pointer -> the metatable of its class's handles

// Where a handle keeps its object's userdata.
constexpr int kHandleBox = 1;

// A userdata's content. scrivo is the object as a ScrivoObject (null for
// plain values), worked out once when the userdata is made. Member tables'
// entry functions read it inline.
using Box = detail::ObjectBox;

// No script walks more ancestors than this; a broken tree with a loop in
// its parent links must not hang a script.
constexpr int kMaxAncestors = 4096;

Box* box(lua_State* L, int idx)
{
    switch (lua_type(L, idx))
    {
    case LUA_TUSERDATA: return static_cast<Box*>(lua_touserdata(L, idx));
    case LUA_TTABLE: {
        // Only handles reach gml values as tables.
        Box* b = lua_rawgeti(L, idx, kHandleBox) == LUA_TUSERDATA ? static_cast<Box*>(lua_touserdata(L, -1))
                                                                   : nullptr;
        lua_pop(L, 1);
        return b;
    }
    default: return nullptr;
    }
}

template <class F>
int guarded(lua_State* L, F&& body)
{
    int n;
    try
    {
        n = body();
    }
    catch (const std::exception& e)
    {
        lua_pushfstring(L, "native error: %s", e.what());
        n = -1;
    }
    catch (...)
    {
        lua_pushliteral(L, "native error");
        n = -1;
    }
    if (n < 0)
        return lua_error(L);
    return n;
}

// The arguments of a call from the Lua stack, converted once, each held by
// one reference. Calls of up to kInline arguments need no heap beyond the
// values themselves.
class StackArgs
{
public:
    StackArgs(lua_State* L, int from, int to)
    {
        m_count = to >= from ? to - from + 1 : 0;
        if (m_count > kInline)
        {
            m_more.reset(new ScriptObject*[static_cast<size_t>(m_count)]);
            m_ptrs = m_more.get();
        }
        try
        {
            for (; m_held < m_count; ++m_held)
                m_ptrs[m_held] = toValue(L, from + m_held).detach();
        }
        catch (...)
        {
            release();
            throw;
        }
    }
    ~StackArgs() { release(); }
    StackArgs(const StackArgs&) = delete;
    StackArgs& operator=(const StackArgs&) = delete;
    Argument arg() const { return Argument(m_ptrs, m_count); }

private:
    void release()
    {
        for (int i = 0; i < m_held; ++i)
            if (m_ptrs[i])
                m_ptrs[i]->Release();
        m_held = 0;
    }
    static constexpr int kInline = 8;
    int m_count;
    int m_held = 0;
    ScriptObject* m_inline[kInline];
    ScriptObject** m_ptrs = m_inline;
    std::unique_ptr<ScriptObject*[]> m_more;
};

void traceError(lua_State* L, ScrivoObject* self, const std::string& message)
{
    Engine::report(self, where(L) + message);
}

// The text of a value, as gml joins it.
std::string textOf(lua_State* L, int idx)
{
    switch (lua_type(L, idx))
    {
    case LUA_TNIL:
    case LUA_TNONE: return "null";
    case LUA_TBOOLEAN: return lua_toboolean(L, idx) ? "1" : "0";
    case LUA_TNUMBER:
        if (lua_isinteger(L, idx))
            return std::to_string(lua_tointeger(L, idx));
        else
        {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.14g", lua_tonumber(L, idx));
            return buf;
        }
    case LUA_TSTRING: {
        size_t n;
        const char* s = lua_tolstring(L, idx, &n);
        return std::string(s, n);
    }
    case LUA_TUSERDATA:
    case LUA_TTABLE: {
        Box* b = box(L, idx);
        if (!b || !b->obj)
            return "";
        CHashString s = b->obj->to_string();
        return std::string(s, static_cast<size_t>(s.GetLength()));
    }
    default: return lua_typename(L, lua_type(L, idx));
    }
}

// Pushes the value of a variable or procedure named at nameIdx (procedure
// id) of o; false with the stack unchanged when o has neither.
bool readScriptMember(lua_State* L, ScrivoObject* o, int id, int nameIdx)
{
    Engine& e = Engine::get();
    e.pushVars(o, false);
    if (lua_istable(L, -1))
    {
        lua_pushvalue(L, nameIdx);
        if (lua_rawget(L, -2) != LUA_TNIL)
        {
            if (lua_touserdata(L, -1) == nullMarker())
            {
                lua_pop(L, 1);
                lua_pushnil(L);
            }
            lua_remove(L, -2);
            return true;
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    int top = lua_gettop(L);
    e.pushProcs(o, false);
    if (lua_istable(L, -1) && lua_rawgeti(L, -1, id) == LUA_TFUNCTION)
    {
        // A procedure read as a value: bound to its object.
        lua_remove(L, -2);
        pushValue(L, o);
        lua_pushcclosure(
            L,
            [](lua_State* Ls) -> int
            {
                int n = lua_gettop(Ls);
                lua_pushvalue(Ls, lua_upvalueindex(1));
                lua_pushvalue(Ls, lua_upvalueindex(2));
                lua_rotate(Ls, 1, 2);
                lua_call(Ls, n + 1, 1);
                return 1;
            },
            2);
        return true;
    }
    lua_settop(L, top);
    return false;
}

// A member read of one object: its property, variable or procedure.
bool readMember(lua_State* L, ScrivoObject* o, int id, int nameIdx)
{
    {
        CFUNRESULT r = o->script_getvalue(id);
        if (r.IsCall())
        {
            pushValue(L, r.value().get());
            return true;
        }
    }
    return readScriptMember(L, o, id, nameIdx);
}

void storeVar(lua_State* L, ScrivoObject* o, int nameIdx, int valueIdx)
{
    // A call that answered no value leaves none at valueIdx, where the
    // variables' table is about to go: it stores null, not that table.
    const bool null = lua_isnoneornil(L, valueIdx);
    Engine::get().pushVars(o, true);
    lua_pushvalue(L, nameIdx);
    if (null)
        lua_pushlightuserdata(L, nullMarker());
    else
        lua_pushvalue(L, valueIdx);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// What a member call came to.
enum class CallOutcome
{
    Value,     // the answer is on the stack
    Procedure, // run the object's procedure
    NoRun,     // nobody answered
};

// A member call on a ScrivoObject: its native member, else (deferred) its
// procedure. Arguments lie at first..top.
CallOutcome callMember(lua_State* L, ScrivoObject* caller, ScrivoObject* o, int id, const char* name, int first)
{
    StackArgs args(L, first, lua_gettop(L));
    CLALLFUNEXDATA extra(name, caller);
    extra.deferProcedure = true;
    extra.deferFor = o;
    CFUNRESULT r = o->script_callfunc(id, args.arg(), &extra);
    if (r.isDeferred())
        return CallOutcome::Procedure;
    if (!r.IsCall())
        return CallOutcome::NoRun;
    pushValue(L, r.value().get());
    return CallOutcome::Value;
}

// A member that only takes writes, called like a method: the value (one
// argument) or the argument list (several) as a property write.
bool writeAsCall(lua_State* L, ScrivoObject* caller, ScrivoObject* o, int id, const char* name, int first)
{
    int top = lua_gettop(L);
    if (top < first)
        return false;
    VREF value;
    if (top == first)
        value = toValue(L, first);
    else
    {
        value = VREF(new ArrayObject());
        for (int i = first; i <= top; ++i)
        {
            VREF v = toValue(L, i);
            static_cast<ArrayObject*>(value.get())->push(v.get());
        }
    }
    return o->script_setvalue(id, value.get(), name, caller);
}

// Pushes false, the procedure id of o and o (the Lua wrapper then calls
// it); 0 with the stack unchanged when o has no such procedure.
int pushProcedureCall(lua_State* L, ScrivoObject* o, int id)
{
    int top = lua_gettop(L);
    Engine::get().pushProcs(o, false);
    if (lua_istable(L, -1) && lua_rawgeti(L, -1, id) == LUA_TFUNCTION)
    {
        lua_remove(L, -2);
        lua_pushboolean(L, 0);
        lua_insert(L, -2);
        pushValue(L, o);
        return 3;
    }
    lua_settop(L, top);
    return 0;
}

// A variable of o named at nameIdx that holds something callable (a
// function or an object): pushes nil and it, for the Lua wrapper to call.
int pushCallableVar(lua_State* L, ScrivoObject* o, int nameIdx)
{
    int top = lua_gettop(L);
    Engine::get().pushVars(o, false);
    if (lua_istable(L, -1))
    {
        lua_pushvalue(L, nameIdx);
        int t = lua_rawget(L, -2);
        if (t == LUA_TFUNCTION || t == LUA_TTABLE || (t == LUA_TUSERDATA && lua_touserdata(L, -1) != nullMarker()))
        {
            lua_remove(L, -2);
            lua_pushnil(L);
            lua_insert(L, -2);
            return 2;
        }
    }
    lua_settop(L, top);
    return 0;
}

int answer(lua_State* L, int pushedValues)
{
    // (true, value) with the value already on the stack.
    if (pushedValues == 0)
        lua_pushnil(L);
    lua_pushboolean(L, 1);
    lua_insert(L, -2);
    return 2;
}

// GN(S, id, name): a free name read: property, variable, procedure of the
// object, then of its ancestors.
int l_GN(lua_State* L)
{
    return guarded(L,
                   [&]
                   {
                       int id = static_cast<int>(lua_tointeger(L, 2));
                       int depth = 0;
                       for (ScrivoObject* o = toScrivo(L, 1); o && depth < kMaxAncestors;
                            o = o->node_getParent(), ++depth)
                           if (readMember(L, o, id, 3))
                               return 1;
                       lua_pushnil(L);
                       return 1;
                   });
}

// SN(S, id, name, value): a free name written: the object's property when
// it takes the write, else its variable.
int l_SN(lua_State* L)
{
    return guarded(L,
                   [&]
                   {
                       ScrivoObject* self = toScrivo(L, 1);
                       if (!self)
                           return 0;
                       {
                           VREF v = toValue(L, 4);
                           if (self->script_setvalue(static_cast<int>(lua_tointeger(L, 2)), v.get(),
                                                     lua_tostring(L, 3), self))
                               return 0;
                       }
                       storeVar(L, self, 3, 4);
                       return 0;
                   });
}

// GM(o, id, name): a member of o alone.
int l_GM(lua_State* L)
{
    return guarded(L,
                   [&]
                   {
                       Box* b = box(L, 1);
                       if (b && b->scrivo)
                       {
                           if (!readMember(L, b->scrivo, static_cast<int>(lua_tointeger(L, 2)), 3))
                               lua_pushnil(L);
                           return 1;
                       }
                       if (b && b->obj)
                       {
                           VREF v = b->obj->getvalue(CHashString(lua_tostring(L, 3)));
                           pushValue(L, v.get());
                           return 1;
                       }
                       if (lua_type(L, 1) == LUA_TSTRING && std::strcmp(lua_tostring(L, 3), "length") == 0)
                       {
                           lua_pushinteger(L, static_cast<lua_Integer>(lua_rawlen(L, 1)));
                           return 1;
                       }
                       if (lua_isnil(L, 1))
                           traceError(L, nullptr, std::string("read of ") + lua_tostring(L, 3) + " from null");
                       lua_pushnil(L);
                       return 1;
                   });
}

// SM(S, o, id, name, value).
int l_SM(lua_State* L)
{
    return guarded(L,
                   [&]
                   {
                       ScrivoObject* self = toScrivo(L, 1);
                       Box* b = box(L, 2);
                       const char* name = lua_tostring(L, 4);
                       if (b && b->scrivo)
                       {
                           {
                               VREF v = toValue(L, 5);
                               if (b->scrivo->script_setvalue(static_cast<int>(lua_tointeger(L, 3)), v.get(), name,
                                                              self))
                                   return 0;
                           }
                           storeVar(L, b->scrivo, 4, 5);
                           return 0;
                       }
                       if (b && b->obj)
                       {
                           VREF v = toValue(L, 5);
                           if (!b->obj->setvalue(CHashString(name), v.get()))
                               traceError(L, self, std::string("cannot set ") + name);
                           return 0;
                       }
                       traceError(L, self, std::string("write of ") + name + " to " +
                                               (lua_isnil(L, 2) ? "null" : "a value that has no members"));
                       return 0;
                   });
}

// An integer index of a number key, false for anything else.
bool integerKey(lua_State* L, int idx, lua_Integer& out)
{
    if (lua_type(L, idx) != LUA_TNUMBER)
        return false;
    int isnum = 0;
    out = lua_tointegerx(L, idx, &isnum);
    return isnum != 0;
}

// GI(o, key): an array element, or a member by computed name.
int l_GI(lua_State* L)
{
    if (lua_type(L, 2) == LUA_TSTRING)
    {
        // o, id, name: a member read.
        lua_settop(L, 2);
        size_t n;
        const char* name = lua_tolstring(L, 2, &n);
        lua_pushinteger(L, gml::nameId(std::string_view(name, n)));
        lua_insert(L, 2);
        return l_GM(L);
    }
    return guarded(L,
                   [&]
                   {
                       Box* b = box(L, 1);
                       lua_Integer i;
                       if (b && b->obj && b->obj->valueKind() == ValueKind::Array && integerKey(L, 2, i))
                       {
                           auto* a = static_cast<ArrayObject*>(b->obj);
                           pushValue(L, i >= 0 && i < a->size() ? a->get(static_cast<int>(i)) : nullptr);
                           return 1;
                       }
                       lua_pushnil(L);
                       return 1;
                   });
}

// SI(S, o, key, value).
int l_SI(lua_State* L)
{
    if (lua_type(L, 3) == LUA_TSTRING)
    {
        // S, o, id, name, value: a member write.
        lua_settop(L, 4);
        size_t n;
        const char* name = lua_tolstring(L, 3, &n);
        lua_pushinteger(L, gml::nameId(std::string_view(name, n)));
        lua_insert(L, 3);
        return l_SM(L);
    }
    return guarded(L,
                   [&]
                   {
                       Box* b = box(L, 2);
                       lua_Integer i;
                       if (b && b->obj && b->obj->valueKind() == ValueKind::Array && integerKey(L, 3, i))
                       {
                           VREF v = toValue(L, 4);
                           if (i < 0 || i >= ArrayObject::MAX_LENGTH ||
                               !static_cast<ArrayObject*>(b->obj)->set(static_cast<int>(i), v.get()))
                               traceError(L, toScrivo(L, 1), "array index " + std::to_string(i) + " out of range");
                           return 0;
                       }
                       traceError(L, toScrivo(L, 1), "bad index");
                       return 0;
                   });
}

// What a member call on o does after its native member answered: the name
// at nameIdx (any index Lua takes, an upvalue's too), the arguments from
// first (CMN's stack: 4 and 5); pushes what CMN answers.
int memberTail(lua_State* L, ScrivoObject* self, ScrivoObject* o, int id, const char* name, CallOutcome outcome,
               int nameIdx = 4, int first = 5)
{
    switch (outcome)
    {
    case CallOutcome::Value: return answer(L, 1);
    case CallOutcome::Procedure:
        if (int n = pushProcedureCall(L, o, id))
            return n;
        break;
    case CallOutcome::NoRun:
        if (int n = pushCallableVar(L, o, nameIdx))
            return n;
        if (writeAsCall(L, self, o, id, name, first))
            return answer(L, 0);
        break;
    }
    traceError(L, self, std::string("no function ") + name);
    return answer(L, 0);
}

// A member call by the caller self on the value at objIdx, name at nameIdx,
// arguments from first: what CMN answers.
int callOn(lua_State* L, ScrivoObject* self, int objIdx, int id, const char* name, int nameIdx, int first)
{
    Box* b = box(L, objIdx);
    if (b && b->scrivo)
        return memberTail(L, self, b->scrivo, id, name, callMember(L, self, b->scrivo, id, name, first), nameIdx,
                          first);
    if (b && b->obj)
    {
        StackArgs args(L, first, lua_gettop(L));
        VREF v = b->obj->callfunc(CHashString(name), args.arg());
        pushValue(L, v.get());
        return answer(L, 1);
    }
    traceError(L, self,
               std::string("call of ") + name + " on " +
                   (lua_isnil(L, objIdx) ? "null" : "a value that has no members"));
    return answer(L, 0);
}

// CMN(S, o, id, name, ...): (true, value), (false, procedure, object), or
// (nil, value) for a variable that holds something callable.
int l_CMN(lua_State* L)
{
    return guarded(L,
                   [&]
                   {
                       return callOn(L, toScrivo(L, 1), 2, static_cast<int>(lua_tointeger(L, 3)),
                                     lua_tostring(L, 4), 4, 5);
                   });
}

// A general-path call's member, the first upvalue of its C closure: the
// name's id and the name, which the closure's second upvalue keeps.
struct MemberName
{
    int id;
    const char* name;
};

const MemberName& upName(lua_State* L)
{
    return *static_cast<const MemberName*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// Pushes fn as a C closure over the member MemberName(id at 1, name at 2).
int pushNameClosure(lua_State* L, lua_CFunction fn)
{
    lua_settop(L, 2);
    auto* m = static_cast<MemberName*>(lua_newuserdatauv(L, sizeof(MemberName), 0));
    m->id = static_cast<int>(luaL_checkinteger(L, 1));
    m->name = luaL_checkstring(L, 2);
    lua_insert(L, 2);
    lua_pushcclosure(L, fn, 2);
    return 1;
}

// The general path's call of one member name: q(o, S, ...), answering as
// CMN does. One per name, made by MQ(id, name), so a call passes neither
// and converts neither.
int l_memberQuery(lua_State* L)
{
    return guarded(L,
                   [&]
                   {
                       const MemberName& m = upName(L);
                       return callOn(L, toScrivo(L, 2), 1, m.id, m.name, lua_upvalueindex(2), 3);
                   });
}

// MQ(id, name): the general path's call of that member, l_memberQuery.
int l_MQ(lua_State* L) { return pushNameClosure(L, l_memberQuery); }

// Built-in functions, tried after the object's members and its ancestors'
// procedures, so they never hide a member of the same name.
bool builtin(lua_State* L, ScrivoObject* self, int id, int first)
{
    static const int kLml = gml::nameId("lml"), kTypeof = gml::nameId("typeof"),
                     kToString = gml::nameId("tostring"), kToNumber = gml::nameId("tonumber"),
                     kPrint = gml::nameId("print"), kAlert = gml::nameId("alert"),
                     kLimit = gml::nameId("instructionlimit");
    int top = lua_gettop(L);
    if (id == kTypeof)
    {
        const char* t = "null";
        switch (lua_type(L, first))
        {
        case LUA_TNUMBER: t = "number"; break;
        case LUA_TSTRING: t = "string"; break;
        case LUA_TFUNCTION: t = "function"; break;
        case LUA_TUSERDATA:
        case LUA_TTABLE: {
            Box* b = box(L, first);
            t = b && b->obj && b->obj->valueKind() == ValueKind::Array ? "array" : "object";
            break;
        }
        default: break;
        }
        lua_pushstring(L, t);
        return true;
    }
    if (id == kLimit)
    {
        // instructionlimit(): the limit; instructionlimit(n): sets it (0:
        // the default) for the runs that follow.
        Engine& e = Engine::get();
        if (lua_type(L, first) == LUA_TNUMBER)
            e.setInstructionLimit(static_cast<long long>(lua_tointeger(L, first)));
        lua_pushinteger(L, static_cast<lua_Integer>(e.instructionLimit()));
        return true;
    }
    if (id == kToString)
    {
        std::string s = textOf(L, first);
        lua_pushlstring(L, s.data(), s.size());
        return true;
    }
    if (id == kToNumber)
    {
        if (lua_type(L, first) == LUA_TNUMBER)
            lua_pushvalue(L, first);
        else if (lua_type(L, first) == LUA_TSTRING)
        {
            // Lua's reading of numbers: decimal, 0x hex, reals; null for
            // anything else.
            size_t n;
            const char* s = lua_tolstring(L, first, &n);
            if (std::strlen(s) != n || lua_stringtonumber(L, s) == 0)
                lua_pushnil(L);
        }
        else
            lua_pushnil(L);
        return true;
    }
    if (id == kLml)
    {
        if (!self)
            lua_pushnil(L);
        else
        {
            size_t n = 0;
            const char* text = lua_type(L, first) == LUA_TSTRING ? lua_tolstring(L, first, &n) : "";
            VREF v = self->scripttxt(std::string(text, n).c_str());
            pushValue(L, v.get());
        }
        return true;
    }
    if (id == kPrint || id == kAlert)
    {
        std::string text;
        for (int i = first; i <= top; ++i)
        {
            if (i > first)
                text += ' ';
            text += textOf(L, i);
        }
        if (id == kPrint)
        {
            if (self)
                self->print("%s\n", text.c_str());
            else
                Engine::report(nullptr, text);
        }
        else if (self)
            self->alert("%s", text.c_str());
        lua_pushnil(L);
        return true;
    }
    return false;
}

// What a free call does after the object's native member answered: for the
// stack of CFN (name at 3, arguments from 4), pushes what CFN answers.
int freeTail(lua_State* L, ScrivoObject* self, int id, const char* name, CallOutcome outcome)
{
    if (self)
    {
        switch (outcome)
        {
        case CallOutcome::Value: return answer(L, 1);
        case CallOutcome::Procedure:
            if (int n = pushProcedureCall(L, self, id))
                return n;
            break;
        case CallOutcome::NoRun:
            if (int n = pushCallableVar(L, self, 3))
                return n;
            if (writeAsCall(L, self, self, id, name, 4))
                return answer(L, 0);
            break;
        }
        int depth = 0;
        for (ScrivoObject* p = self->node_getParent(); p && depth < kMaxAncestors; p = p->node_getParent(), ++depth)
            if (Engine::get().hasProcedure(p, id))
                return pushProcedureCall(L, p, id);
    }
    if (builtin(L, self, id, 4))
        return answer(L, 1);
    traceError(L, self, std::string("no function ") + name);
    return answer(L, 0);
}

// CFN(S, id, name, ...): a free call: the object's member, its ancestors'
// procedures, the built-ins.
int l_CFN(lua_State* L)
{
    return guarded(L,
                   [&]
                   {
                       ScrivoObject* self = toScrivo(L, 1);
                       int id = static_cast<int>(lua_tointeger(L, 2));
                       const char* name = lua_tostring(L, 3);
                       return freeTail(L, self, id, name,
                                       self ? callMember(L, self, self, id, name, 4) : CallOutcome::NoRun);
                   });
}

// CXN(S, o, key, ...): a call by computed name; for an array element the
// element itself is called: (nil, element).
int l_CXN(lua_State* L)
{
    if (lua_type(L, 3) == LUA_TSTRING)
    {
        // S, o, id, name, ...: a member call.
        size_t n;
        const char* name = lua_tolstring(L, 3, &n);
        lua_pushinteger(L, gml::nameId(std::string_view(name, n)));
        lua_insert(L, 3);
        return l_CMN(L);
    }
    return guarded(L,
                   [&]
                   {
                       Box* b = box(L, 2);
                       lua_Integer i;
                       if (b && b->obj && b->obj->valueKind() == ValueKind::Array && integerKey(L, 3, i))
                       {
                           auto* a = static_cast<ArrayObject*>(b->obj);
                           lua_pushnil(L);
                           pushValue(L, i >= 0 && i < a->size() ? a->get(static_cast<int>(i)) : nullptr);
                           return 2;
                       }
                       traceError(L, toScrivo(L, 1), "bad member name");
                       return answer(L, 0);
                   });
}

// Members by name. Every value's metatable has __index: G for most (the
// general path: G["name"] is function(o, S, ...) calling CM, G["\1name"]
// function(S, ...) calling CF, G["\2name"] function(o) calling GM), and for
// an object whose class is exactly the class that declared its member table,
// the class's entries: C functions for its methods and property reads, with
// G behind them. Generated code calls o:name(S, ...), S["\1name"](S, ...)
// and o["\2name"](o), so a member of a table class costs one call into C.
// Free calls of names Lua can write are S:__Fname(...), one instruction
// less. Where the compiler knows every argument is a number it calls
// o:__Nname(S, ...), S:__Gname(...) and S["\3name"](S, ...) instead: the
// same members, whose handlers then read each number in one step. An object with a procedure
// whose id names an after-procedure method gets a metatable of its own whose
// entries send that name to G (a handle keeps G's functions for that name
// among its own fields). An object whose class keeps mirrored values is a
// handle, which finds the class's entries through its metatable once and
// then keeps them, bound to its object, as its own fields. An object of no
// such class that has no
// variables or procedures of its own (so no script can make a call of it run
// one) finds G's method names in GC instead: C functions that call the
// native member in one step.
constexpr const char* kFreePrefix = "\1";
constexpr const char* kGetPrefix = "\2";
constexpr const char* kNumFreePrefix = "\3";
constexpr const char* kNumMethodPrefix = "__N";
constexpr const char* kFreeSelfPrefix = "__F";
constexpr const char* kNumFreeSelfPrefix = "__G";
// "\4name": a mirrored read's value, found by table lookups alone. The
// class's entries hold false under it for every property read, and G
// answers false for any name, so that a read that finds no value ends
// there and calls o["\2name"](o).
constexpr const char* kMirrorPrefix = "\4";

inline void pushRet(lua_State* L, const Ret& r)
{
    // Numbers first: what scripts get most.
    if (r.kind() == Ret::Integer)
    {
        lua_pushinteger(L, static_cast<lua_Integer>(r.integerValue()));
        return;
    }
    switch (r.kind())
    {
    case Ret::Integer: lua_pushinteger(L, static_cast<lua_Integer>(r.integerValue())); return;
    case Ret::Real: lua_pushnumber(L, r.realValue()); return;
    case Ret::Text: lua_pushlstring(L, r.textValue().data(), r.textValue().size()); return;
    case Ret::Object:
    case Ret::Result: pushValue(L, r.result().value().get()); return;
    default: lua_pushnil(L); return;
    }
}

const MemberEntry* upEntry(lua_State* L)
{
    return static_cast<const MemberEntry*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// After a fallback answered like CMN or CFN (n values on top: (true,
// value), (nil, callable) or (false, procedure, object)), does what the Lua
// wrappers CM and CF do; the arguments lie at first..argTop.
int finishLikeWrapper(lua_State* L, int n, int first, int argTop)
{
    int k = lua_gettop(L) - n + 1;
    if (lua_toboolean(L, k))
        return 1;
    bool withObject = !lua_isnil(L, k);
    int nargs = argTop - first + 1 + (withObject ? 1 : 0);
    luaL_checkstack(L, nargs + 1, "too many arguments");
    lua_pushvalue(L, k + 1);
    if (withObject)
        lua_pushvalue(L, k + 2);
    for (int i = first; i <= argTop; ++i)
        lua_pushvalue(L, i);
    lua_call(L, nargs, 1);
    return 1;
}

// A method entry the handler did not answer: on to the dispatcher of the
// base class of the table that lists the entry, as the object's own
// dispatcher would go, then to what CMN (free: CFN) does after it. The
// arguments lie at first..argTop (the caller at 2, the object at 1; free:
// both at 1). Answers 1 with the value pushed, or -n with the stack laid out
// as CMN's (CFN's) and n values pushed as they answer them.
[[gnu::noinline]] int methodFallback(lua_State* L, const MemberEntry* e, ScrivoObject* o, int argTop, bool free,
                                    CLALLFUNEXDATA* made)
{
    ScrivoObject* self = toScrivo(L, free ? 1 : 2);
    const char* name = e->name;
    CLALLFUNEXDATA own(name, self);
    own.deferProcedure = true;
    own.deferFor = o;
    CLALLFUNEXDATA& extra = made ? *made : own;
    // The stack takes the general path's layout first.
    int first;
    lua_pushinteger(L, e->id);
    lua_pushstring(L, name);
    if (free)
    {
        // (S, ...) -> (S, id, name, ...)
        lua_rotate(L, 2, 2);
        first = 4;
    }
    else
    {
        // (o, S, ...) -> (S, o, id, name, ...)
        lua_rotate(L, 3, 2);
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 2);
        lua_replace(L, 1);
        lua_replace(L, 2);
        first = 5;
    }
    argTop += 2;
    CFUNRESULT r;
    {
        StackArgs args(L, first, argTop);
        r = e->owner->callBase(*o, e->id, args.arg(), &extra);
    }
    CallOutcome outcome = CallOutcome::NoRun;
    if (r.isDeferred())
        outcome = CallOutcome::Procedure;
    else if (r.IsCall())
    {
        pushValue(L, r.value().get());
        return 1;
    }
    return -(free ? freeTail(L, self, e->id, name, outcome) : memberTail(L, self, o, e->id, name, outcome));
}

// The general path's method call o:name(S, ...) of an object that has no
// variables or procedures of its own, so that only native members answer
// it: one call into C, the name's id and the name its upvalues. An object
// that gains either changes metatable (scriptDataAdded) and calls through
// the Lua wrappers again, which keep a procedure's run off the C stack.
int l_memberCall(lua_State* L)
{
    // The native member's value alone on top: no (true, value) to make.
    constexpr int kValueOnTop = 0;
    int argTop = lua_gettop(L);
    int n = guarded(L,
                    [&]
                    {
                        const MemberName& m = upName(L);
                        ScrivoObject* self = toScrivo(L, 2);
                        Box* b = box(L, 1);
                        if (!b || !b->scrivo)
                            return callOn(L, self, 1, m.id, m.name, lua_upvalueindex(2), 3);
                        CallOutcome outcome = callMember(L, self, b->scrivo, m.id, m.name, 3);
                        if (outcome == CallOutcome::Value)
                            return kValueOnTop;
                        return memberTail(L, self, b->scrivo, m.id, m.name, outcome, lua_upvalueindex(2), 3);
                    });
    return n == kValueOnTop ? 1 : finishLikeWrapper(L, n, 3, argTop);
}

// MC(id, name): l_memberCall of that member.
int l_MC(lua_State* L) { return pushNameClosure(L, l_memberCall); }

// The class of an object as messages name it: the name it was made under
// (its script class or the name its class is registered as), else its
// native class's; a value's type name.
std::string shownClass(ScriptObject* o)
{
    if (auto* s = dynamic_cast<ScrivoObject*>(o))
    {
        const char* made = s->getLmlClassName();
        return made && made[0] ? made : s->getClassName();
    }
    qfx_singlebyte::XString t = o->type_name();
    return std::string(t, static_cast<size_t>(t.GetLength()));
}

// The box the running entry function is bound to, null when it is bound to
// none: a handle's closure keeps it after the function's own upvalues (an
// entry pointer at most), with the handle whose address it keeps after it.
const Box* boundBox(lua_State* L)
{
    for (int up = 1; up <= 2; ++up)
    {
        const int type = lua_type(L, lua_upvalueindex(up));
        if (type == LUA_TLIGHTUSERDATA)
            continue;
        if (type != LUA_TUSERDATA)
            return nullptr;
        const auto* b = static_cast<const Box*>(lua_touserdata(L, lua_upvalueindex(up)));
        return b->handle && lua_topointer(L, lua_upvalueindex(up + 1)) == b->handle ? b : nullptr;
    }
    return nullptr;
}

// The name of the class of a member table, as messages name it: the class
// registered with a prototype of exactly that class, else the C++ name.
std::string tableClass(const MemberTable* t)
{
    for (const auto& [name, prototype] : Engine::get().nativeList())
        if (prototype && typeid(*prototype) == t->type())
            return shownClass(prototype);
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> plain(
        abi::__cxa_demangle(t->type().name(), nullptr, nullptr, &status), std::free);
    return status == 0 && plain ? plain.get() : t->type().name();
}

// Why the entry function of e has no object to run on at argument 1, told
// after "call of <name>" ("read of <name>" for a property read). A
// destroyed object (its box emptied) keeps the
// message scripts and logs know; an object of a class the function does
// not serve is named with the class it does.
std::string noObjectCause(lua_State* L, const MemberEntry* e)
{
    switch (lua_type(L, 1))
    {
    case LUA_TNONE:
    case LUA_TNIL: return " on null";
    case LUA_TNUMBER: return " on a number";
    case LUA_TSTRING: return " on a text";
    case LUA_TUSERDATA:
    case LUA_TTABLE: break;
    default: return " on a value that is no object";
    }
    const Box* other = box(L, 1);
    if (!other)
        return " on a value that is no object";
    const Box* bound = boundBox(L);
    if (!other->obj || (bound && !bound->obj))
        return " on a destroyed object";
    const bool userdata = lua_type(L, 1) == LUA_TUSERDATA;
    if (!bound && !userdata)
        return ", bound to no object, on an object of class " + shownClass(other->obj);
    // The object the call would have run on: a userdata's, or the bound
    // one when argument 1 is its handle.
    const Box* on = !userdata && lua_topointer(L, 1) == bound->handle ? bound : other;
    const bool boundServed = bound && bound != on && detail::entryServes(bound->table, e);
    return " of class " + (boundServed ? shownClass(bound->obj) : tableClass(e->owner)) +
           " on an object of class " + shownClass(on->obj);
}

[[gnu::noinline]] int noObjectCall(lua_State* L, const MemberEntry* e, bool free)
{
    traceError(L, toScrivo(L, free ? 1 : 2), std::string("call of ") + e->name + noObjectCause(L, e));
    lua_pushnil(L);
    return 1;
}

[[gnu::noinline]] int noObjectRead(lua_State* L, const MemberEntry* e)
{
    traceError(L, nullptr, std::string("read of ") + e->name + noObjectCause(L, e));
    lua_pushnil(L);
    return 1;
}

// A method entry called by a script: o:m(S, ...) (free: S["\1m"](S, ...)),
// its handler through the entry's thunk.
// Up: the upvalue where a closure bound to a handle keeps the object's box.
template <bool Free, bool Numbers, int Up> int runEntry(lua_State* L, const MemberEntry* e)
{
    return detail::runMethod<Free, Numbers, Up>(
        L, e,
        [e](ScrivoObject& o, MemberArgs& args) -> Ret
        {
            if (e->plainKind == MemberEntry::Plain::Integer)
                return Ret::integer(
                    reinterpret_cast<MemberEntry::IntegerMethodThunk>(e->plain)(e->fn, o, args));
            return e->thunk(e->fn, o, &args);
        });
}

// o["\2p"](o): o.p. up as for runEntry.
[[gnu::noinline]] int runGetter(lua_State* L, const MemberEntry* e, int up)
{
    return guarded(L,
                   [&]
                   {
                       ScrivoObject* o = detail::entryObject(L, e, up);
                       if (!o)
                           return noObjectRead(L, e);
                       if (e->plainKind == MemberEntry::Plain::Integer)
                       {
                           lua_pushinteger(L, reinterpret_cast<MemberEntry::IntegerThunk>(e->plain)(e->fn, *o));
                           return 1;
                       }
                       if (e->plainKind == MemberEntry::Plain::Real)
                       {
                           lua_pushnumber(L, reinterpret_cast<MemberEntry::RealThunk>(e->plain)(e->fn, *o));
                           return 1;
                       }
                       {
                           Ret r = e->thunk(e->fn, *o, nullptr);
                           if (r.handled())
                           {
                               pushRet(L, r);
                               return 1;
                           }
                       }
                       lua_settop(L, 1);
                       {
                           CFUNRESULT r = e->owner->getBase(*o, e->id);
                           if (r.IsCall())
                           {
                               pushValue(L, r.value().get());
                               return 1;
                           }
                       }
                       lua_pushstring(L, e->name);
                       if (!readScriptMember(L, o, e->id, 2))
                           lua_pushnil(L);
                       return 1;
                   });
}

// The entries' C functions. An entry with a slot of its own gets plain C
// functions that know it from the slot (no upvalue to read on every call);
// past the slots, closures carry it as their upvalue (a handle's bound
// copies then carry the box and the handle after it).
int l_fastMethod(lua_State* L) { return runEntry<false, false, 2>(L, upEntry(L)); }
int l_fastFree(lua_State* L) { return runEntry<true, false, 2>(L, upEntry(L)); }
int l_fastMethodNum(lua_State* L) { return runEntry<false, true, 2>(L, upEntry(L)); }
int l_fastFreeNum(lua_State* L) { return runEntry<true, true, 2>(L, upEntry(L)); }
int l_fastGet(lua_State* L) { return runGetter(L, upEntry(L), 2); }

constexpr size_t kSlots = 1024;
const MemberEntry* g_slot[kSlots];
size_t g_slotsUsed = 0;

template <size_t N, bool Free, bool Numbers>
int slotMethod(lua_State* L)
{
    return runEntry<Free, Numbers, 1>(L, g_slot[N]);
}
template <size_t N>
int slotGet(lua_State* L)
{
    return runGetter(L, g_slot[N], 1);
}

struct SlotFunctions
{
    lua_CFunction method, free, methodNum, freeNum, get;
};

template <size_t... N>
constexpr std::array<SlotFunctions, sizeof...(N)> slotFunctions(std::index_sequence<N...>)
{
    return {SlotFunctions{&slotMethod<N, false, false>, &slotMethod<N, true, false>, &slotMethod<N, false, true>,
                          &slotMethod<N, true, true>, &slotGet<N>}...};
}

constexpr std::array<SlotFunctions, kSlots> kSlotFunctions = slotFunctions(std::make_index_sequence<kSlots>());

// The slot of an entry, -1 when none is left. Slots are never given back:
// metatables made earlier may still hold their functions.
int slotOf(const MemberEntry* e)
{
    static std::unordered_map<const MemberEntry*, size_t> slots;
    auto it = slots.find(e);
    if (it != slots.end())
        return static_cast<int>(it->second);
    if (g_slotsUsed == kSlots)
        return -1;
    g_slot[g_slotsUsed] = e;
    slots.emplace(e, g_slotsUsed);
    return static_cast<int>(g_slotsUsed++);
}

void pushKey(lua_State* L, const char* prefix, const char* name)
{
    std::string key(prefix);
    key += name;
    lua_pushlstring(L, key.data(), key.size());
}

// Pushes a new table with the fields of the table at index src.
void pushTableCopy(lua_State* L, int src)
{
    src = lua_absindex(L, src);
    lua_newtable(L);
    lua_pushnil(L);
    while (lua_next(L, src))
    {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, -4);
    }
}

// Pushes a new table with the fields of the objects' metatable.
void pushObjectsMetaCopy(lua_State* L)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, g_metaRef);
    pushTableCopy(L, -1);
    lua_remove(L, -2);
}

// Mirrored reads: the (class, read id) pairs marked, and for each class
// whose metatable was made, its mirrored entries with their keys.
std::mutex g_markedLock;
std::vector<std::pair<std::type_index, int>>& marked()
{
    static std::vector<std::pair<std::type_index, int>> m;
    return m;
}
bool isMirrored(const std::type_info& cls, int id)
{
    std::lock_guard<std::mutex> guard(g_markedLock);
    for (const auto& [type, markedId] : marked())
        if (markedId == id && type == std::type_index(cls))
            return true;
    return false;
}
struct MirrorEntry
{
    const MemberEntry* entry;
    std::string key;
};
std::unordered_map<const MemberTable*, std::vector<MirrorEntry>>& g_mirrorEntries =
    *new std::unordered_map<const MemberTable*, std::vector<MirrorEntry>>;

// Pushes the current value of a mirrored entry of o.
void pushMirrorValue(lua_State* L, const MemberEntry* e, ScrivoObject& o)
{
    if (e->plainKind == MemberEntry::Plain::Real)
        lua_pushnumber(L, reinterpret_cast<MemberEntry::RealThunk>(e->plain)(e->fn, o));
    else
        lua_pushinteger(L, reinterpret_cast<MemberEntry::IntegerThunk>(e->plain)(e->fn, o));
}

// The fields queued by threads that did not hold the engine lock. Never
// destroyed: objects that static destructors release may still leave it.
std::mutex& g_dirtyLock = *new std::mutex;
std::vector<detail::MirrorBase*>& g_dirty = *new std::vector<detail::MirrorBase*>;

const MemberTable* fastTable(ScrivoObject* o);

// Writes the mirrored values of o into the table at idx (its handle).
void putMirrors(lua_State* L, int idx, const std::vector<MirrorEntry>& mirrors, ScrivoObject& o)
{
    idx = lua_absindex(L, idx);
    for (const MirrorEntry& m : mirrors)
    {
        lua_pushlstring(L, m.key.data(), m.key.size());
        try
        {
            pushMirrorValue(L, m.entry, o);
        }
        catch (...)
        {
            lua_pushboolean(L, 0); // no value: the getter answers
        }
        lua_rawset(L, idx);
    }
}

// Writes o's mirrored values into its handle when it has one (one made
// later takes them when it is made).
void writeMirrors(lua_State* L, ScrivoObject* o)
{
    if (!L || g_cacheRef == LUA_NOREF || !lua_checkstack(L, 6))
        return;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, g_cacheRef);
    if (lua_rawgetp(L, -1, o) == LUA_TTABLE)
    {
        const MemberTable* t = fastTable(o);
        auto found = t ? g_mirrorEntries.find(t) : g_mirrorEntries.end();
        if (found != g_mirrorEntries.end())
            putMirrors(L, -1, found->second, *o);
    }
    lua_settop(L, top);
}
} // namespace

void flushMirrors(lua_State* L)
{
    Engine* e = Engine::peek();
    if (!e)
        return;
    std::lock_guard<std::mutex> guard(g_dirtyLock);
    e->lock().m_pending.store(false, std::memory_order_release);
    for (detail::MirrorBase* f : g_dirty)
    {
        // Off the queue before the value is read: a change made after it
        // queues the field again.
        f->queued().exchange(false, std::memory_order_acq_rel);
        writeMirrors(L, f->owner());
    }
    g_dirty.clear();
}

void markMirroredImpl(const std::type_info& cls, int id)
{
    std::lock_guard<std::mutex> guard(g_markedLock);
    marked().emplace_back(std::type_index(cls), id);
}

void mirrorWrittenImpl(detail::MirrorBase* field)
{
    // The lock held is the engine's, so the engine exists.
    if (Engine* e = Engine::peek())
        writeMirrors(e->L(), field->owner());
}

void mirrorQueueImpl(detail::MirrorBase* field)
{
    Engine* e = Engine::peek();
    if (!e)
    {
        // No engine, no object's userdata: nothing to write, and the field
        // must not stay marked, or its changes once there is one would
        // never be queued.
        field->queued().store(false, std::memory_order_release);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(g_dirtyLock);
        g_dirty.push_back(field);
    }
    e->lock().m_pending.store(true, std::memory_order_release);
}

void mirrorGoneImpl(detail::MirrorBase* field)
{
    // Waits for a flush that may be writing the field's object.
    std::lock_guard<std::mutex> guard(g_dirtyLock);
    std::erase(g_dirty, field);
}

namespace
{
// Pushes the metatable of the objects of a member table's class.
void pushClassMeta(lua_State* L, const MemberTable* t)
{
    luaL_checkstack(L, 12, nullptr);
    lua_rawgeti(L, LUA_REGISTRYINDEX, g_classesRef);
    if (lua_rawgetp(L, -1, t) == LUA_TTABLE)
    {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    std::vector<MirrorEntry> mirrors;
    // A copy of the objects' metatable ...
    pushObjectsMetaCopy(L);
    // ... whose __index is the class's entries, then G.
    lua_newtable(L);
    for (const MemberTable* level = t; level; level = level->base())
        for (const MemberEntry& e : level->entries())
        {
            if (t->findInherited(e.id, e.kind) != &e)
                continue;
            // An entry with its handler built into functions of its own
            // needs no slot: they find their entry where the engine puts it,
            // one entry per handler. A handler that serves several entries
            // (one lambda handed out for several names) keeps its functions
            // for the first; the others take the slots.
            const MemberEntry::Direct* direct = e.direct;
            if (direct)
            {
                const MemberEntry*& claimed = *direct->entry;
                if (!claimed)
                    claimed = &e;
                else if (claimed != &e && !(claimed->id == e.id && claimed->kind == e.kind &&
                                            claimed->owner->type() == e.owner->type()))
                    direct = nullptr;
            }
            const int slot = e.kind == MemberKind::Set || direct ? -1 : slotOf(&e);
            const SlotFunctions* fns = slot >= 0 ? &kSlotFunctions[static_cast<size_t>(slot)] : nullptr;
            SlotFunctions own{};
            if (direct)
            {
                own = SlotFunctions{direct->method, direct->free, direct->methodNum, direct->freeNum,
                                    direct->get};
                fns = &own;
            }
            auto add = [&](const char* prefix, lua_CFunction slotFn, lua_CFunction upFn)
            {
                pushKey(L, prefix, e.name);
                if (fns)
                    lua_pushcfunction(L, slotFn);
                else
                {
                    lua_pushlightuserdata(L, const_cast<MemberEntry*>(&e));
                    lua_pushcclosure(L, upFn, 1);
                }
                lua_rawset(L, -3);
            };
            if (e.kind == MemberKind::Method)
            {
                // Scripts never call a name starting with __ as o:name, and
                // such a key could be another member's free key.
                if (std::strncmp(e.name, "__", 2) != 0)
                {
                    add("", fns ? fns->method : nullptr, l_fastMethod);
                    add(kNumMethodPrefix, fns ? fns->methodNum : nullptr, l_fastMethodNum);
                }
                add(kFreePrefix, fns ? fns->free : nullptr, l_fastFree);
                add(kFreeSelfPrefix, fns ? fns->free : nullptr, l_fastFree);
                add(kNumFreePrefix, fns ? fns->freeNum : nullptr, l_fastFreeNum);
                add(kNumFreeSelfPrefix, fns ? fns->freeNum : nullptr, l_fastFreeNum);
            }
            else if (e.kind == MemberKind::Get)
            {
                add(kGetPrefix, fns ? fns->get : nullptr, l_fastGet);
                pushKey(L, kMirrorPrefix, e.name);
                lua_pushboolean(L, 0);
                lua_rawset(L, -3);
                if (e.plainKind != MemberEntry::Plain::None && isMirrored(e.owner->type(), e.id))
                    mirrors.push_back({&e, std::string(kMirrorPrefix) + e.name});
            }
        }
    g_mirrorEntries[t] = std::move(mirrors);
    lua_newtable(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, g_generalRef);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_setfield(L, -2, "__index");
    lua_pushvalue(L, -1);
    lua_rawsetp(L, -3, t);
    lua_remove(L, -2);
}

// The member table scripts may reach directly for o, null when o takes the
// general path.
const MemberTable* fastTable(ScrivoObject* o)
{
    const MemberTable* t = o->script_memberTable();
    return t && typeid(*o) == t->type() ? t : nullptr;
}

// Sends the after-procedure method id of the object at udIdx to the
// general path: a handle keeps G's functions in its own fields, in place of
// any entry it holds there; a userdata gets a metatable of its own first.
void maskId(lua_State* L, const MemberTable* t, int udIdx, int id)
{
    const MemberEntry* e = t->findInherited(id, MemberKind::Method);
    if (!e || e->tier != MemberTier::AfterProcedure)
        return;
    luaL_checkstack(L, 12, nullptr);
    int top = lua_gettop(L);
    udIdx = lua_absindex(L, udIdx);
    if (lua_istable(L, udIdx))
        lua_pushvalue(L, udIdx);
    else
    {
        pushClassMeta(L, t);
        lua_getmetatable(L, udIdx);
        if (lua_rawequal(L, -1, -2))
        {
            // Still the class's: the object's own, with a mask in front of the
            // class's entries.
            int shared = lua_gettop(L);
            pushTableCopy(L, shared);
            lua_newtable(L); // the mask
            lua_newtable(L);
            lua_getfield(L, shared, "__index");
            lua_setfield(L, -2, "__index");
            lua_setmetatable(L, -2);
            lua_setfield(L, -2, "__index");
            lua_pushvalue(L, -1);
            lua_setmetatable(L, udIdx);
        }
        lua_getfield(L, -1, "__index"); // the mask
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, g_generalRef);
    for (const char* prefix :
         {"", kFreePrefix, kNumMethodPrefix, kNumFreePrefix, kFreeSelfPrefix, kNumFreeSelfPrefix})
    {
        pushKey(L, prefix, e->name);
        lua_pushvalue(L, -1);
        lua_gettable(L, -3); // G makes the general function
        lua_rawset(L, -4);
    }
    lua_settop(L, top);
}

// __index of a handle (H, key), the class's entries at upvalue 1: the entry
// the class's objects find there (or in G behind it), kept in H, so that
// the object's calls cost what a field read costs after their first. An
// entry's C function is kept as a closure bound to the object: its box and
// H after the function's own upvalues, which the entry functions read when
// their first argument is H.
int l_handleIndex(lua_State* L)
{
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    lua_gettable(L, lua_upvalueindex(1));
    if (lua_iscfunction(L, 3) && lua_rawgeti(L, 1, kHandleBox) == LUA_TUSERDATA)
    {
        lua_CFunction fn = lua_tocfunction(L, 3);
        // The functions past the slots carry their entry.
        const int own = lua_getupvalue(L, 3, 1) ? 1 : 0;
        if (own)
            lua_insert(L, -2);
        lua_pushvalue(L, 1);
        lua_pushcclosure(L, fn, own + 2);
        lua_replace(L, 3);
    }
    lua_settop(L, 3);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_rawset(L, 1);
    return 1;
}

// Pushes the metatable of the handles of a member table's class: its
// objects' operators, no __gc (the box in the handle has it), and
// l_handleIndex over the class's entries.
void pushHandleMeta(lua_State* L, const MemberTable* t)
{
    luaL_checkstack(L, 8, nullptr);
    lua_rawgeti(L, LUA_REGISTRYINDEX, g_handleMetasRef);
    if (lua_rawgetp(L, -1, t) == LUA_TTABLE)
    {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    pushClassMeta(L, t);
    int shared = lua_gettop(L);
    pushTableCopy(L, shared);
    lua_pushnil(L);
    lua_setfield(L, -2, "__gc");
    lua_getfield(L, shared, "__index");
    lua_pushcclosure(L, l_handleIndex, 1);
    lua_setfield(L, -2, "__index");
    lua_remove(L, shared);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, -3, t);
    lua_remove(L, -2);
}

// Masks the procedures o already has in its value at idx.
void maskProcedures(lua_State* L, ScrivoObject* o, const MemberTable* t, int idx)
{
    int top = lua_gettop(L);
    Engine::get().pushProcs(o, false);
    if (lua_istable(L, -1))
    {
        int procs = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, procs))
        {
            lua_pop(L, 1);
            if (lua_type(L, -1) == LUA_TNUMBER)
                maskId(L, t, idx, static_cast<int>(lua_tointeger(L, -1)));
        }
    }
    lua_settop(L, top);
}

// The mirrored entries of a class whose metatable was made, null when it
// keeps none.
const std::vector<MirrorEntry>* mirrorsOf(const MemberTable* t)
{
    auto found = g_mirrorEntries.find(t);
    return found != g_mirrorEntries.end() && !found->second.empty() ? &found->second : nullptr;
}

// A new userdata (at -1) of o whose class has a table and keeps no
// mirrored values: its class's metatable, masked for the procedures the
// object already has.
void setClassMeta(lua_State* L, ScrivoObject* o, const MemberTable* t)
{
    luaL_checkstack(L, 16, nullptr);
    int ud = lua_gettop(L);
    pushClassMeta(L, t);
    lua_setmetatable(L, ud);
    maskProcedures(L, o, t, ud);
}

// A procedure id was just given to o.
void procedureAdded(lua_State* L, ScrivoObject* o, int id)
{
    const MemberTable* t = fastTable(o);
    if (!t)
        return;
    luaL_checkstack(L, 4, nullptr);
    int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, g_cacheRef);
    const int kind = lua_rawgetp(L, -1, o);
    if (kind == LUA_TUSERDATA || kind == LUA_TTABLE)
        maskId(L, t, lua_gettop(L), id);
    lua_settop(L, top);
}

// ID(name): the name's id.
int l_ID(lua_State* L)
{
    size_t n;
    const char* name = luaL_checklstring(L, 1, &n);
    lua_pushinteger(L, gml::nameId(std::string_view(name, n)));
    return 1;
}

// NEW(S, class, file, line).
int l_NEW(lua_State* L)
{
    return guarded(L,
                   [&]
                   {
                       ScrivoObject* self = toScrivo(L, 1);
                       const char* cls = lua_tostring(L, 2);
                       Engine& e = Engine::get();
                       if (!cls || !e.hasClass(cls))
                       {
                           traceError(L, self, std::string("no class ") + (cls ? cls : ""));
                           lua_pushnil(L);
                           return 1;
                       }
                       ScrivoObject* o = e.create(lua_tostring(L, 3), static_cast<int>(lua_tointeger(L, 4)), cls,
                                                  self, true);
                       pushValue(L, o);
                       return 1;
                   });
}

// CLASS(S, name, base, file, line, body text, body function).
int l_CLASS(lua_State* L)
{
    return guarded(L,
                   [&]
                   {
                       Engine::ScriptClass cls;
                       cls.name = lua_tostring(L, 2);
                       cls.base = lua_tostring(L, 3);
                       cls.file = lua_tostring(L, 4);
                       cls.line = static_cast<int>(lua_tointeger(L, 5));
                       size_t n;
                       const char* body = lua_tolstring(L, 6, &n);
                       cls.body.assign(body, n);
                       lua_pushvalue(L, 7);
                       cls.fnRef = luaL_ref(L, LUA_REGISTRYINDEX);
                       Engine::get().addScriptClass(std::move(cls));
                       return 0;
                   });
}

// DEFP(S, id, name, function).
int l_DEFP(lua_State* L)
{
    return guarded(L,
                   [&]
                   {
                       ScrivoObject* self = toScrivo(L, 1);
                       if (!self)
                           return 0;
                       Engine::get().pushProcs(self, true);
                       lua_pushvalue(L, 4);
                       lua_rawseti(L, -2, lua_tointeger(L, 2));
                       lua_pop(L, 1);
                       Engine::proceduresChanged();
                       procedureAdded(L, self, static_cast<int>(lua_tointeger(L, 2)));
                       return 0;
                   });
}

// SETVAR(S, name, value).
int l_SETVAR(lua_State* L)
{
    return guarded(L,
                   [&]
                   {
                       if (ScrivoObject* self = toScrivo(L, 1))
                           storeVar(L, self, 2, 3);
                       return 0;
                   });
}

// ARR(...): a new array of the values.
int l_ARR(lua_State* L)
{
    return guarded(L,
                   [&]
                   {
                       int n = lua_gettop(L);
                       VREF a(new ArrayObject());
                       for (int i = 1; i <= n; ++i)
                       {
                           VREF v = toValue(L, i);
                           static_cast<ArrayObject*>(a.get())->push(v.get());
                       }
                       pushValue(L, a.get());
                       return 1;
                   });
}

// ARRT(n, t): a new array of t[1..n] (a long literal).
int l_ARRT(lua_State* L)
{
    return guarded(L,
                   [&]
                   {
                       lua_Integer n = lua_tointeger(L, 1);
                       VREF a(new ArrayObject());
                       for (lua_Integer i = 1; i <= n; ++i)
                       {
                           lua_rawgeti(L, 2, i);
                           VREF v = toValue(L, -1);
                           lua_pop(L, 1);
                           static_cast<ArrayObject*>(a.get())->push(v.get());
                       }
                       pushValue(L, a.get());
                       return 1;
                   });
}

// OSTR(o): an object's text.
int l_OSTR(lua_State* L)
{
    return guarded(L,
                   [&]
                   {
                       std::string s = textOf(L, 1);
                       lua_pushlstring(L, s.data(), s.size());
                       return 1;
                   });
}

// The userdata's own: a handle has none.
int l_gc(lua_State* L)
{
    Box* b = lua_type(L, 1) == LUA_TUSERDATA ? static_cast<Box*>(lua_touserdata(L, 1)) : nullptr;
    if (b && b->obj)
    {
        ScriptObject* o = b->obj;
        b->obj = nullptr;
        b->scrivo = nullptr;
        b->table = nullptr;
        o->Release();
    }
    return 0;
}

// A call of an object value: its call operator.
int l_call(lua_State* L)
{
    return guarded(L,
                   [&]
                   {
                       Box* b = box(L, 1);
                       if (!b || !b->obj)
                       {
                           lua_pushnil(L);
                           return 1;
                       }
                       StackArgs args(L, 2, lua_gettop(L));
                       VREF v = b->obj->calloperator(ScriptObject::CALL_OPERATOR, args.arg());
                       pushValue(L, v.get());
                       return 1;
                   });
}

int l_len(lua_State* L)
{
    Box* b = box(L, 1);
    lua_pushinteger(L, b && b->obj && b->obj->valueKind() == ValueKind::Array
                           ? static_cast<ArrayObject*>(b->obj)->size()
                           : 0);
    return 1;
}

// The runtime's Lua half: truth, equality, C's integer division and
// remainder, joining texts with +, ordering across numbers and texts, and
// the wrappers that run procedures in Lua (so that a script calling a
// script costs no C stack). Errors carry no position here; the message
// handler adds the gml one.
const char kRuntimeLua[] = R"LUA(
local C, smt, nmt, bmt, omt = ...
local type, tonumber, tostring, mtype, fmod, format, error =
      type, tonumber, tostring, math.type, math.fmod, string.format, error
local OSTR, CMN, CFN, CXN, NEW = C.OSTR, C.CMN, C.CFN, C.CXN, C.NEW

local function T(x) return x ~= nil and x ~= false and x ~= 0 and x ~= "" end

local function NUM(x)
  local t = type(x)
  if t == "number" then return x end
  if t == "string" then return tonumber(x) end
  if x == nil or x == false then return 0 end
  if x == true then return 1 end
  return nil
end

local function STR(v)
  local t = type(v)
  if t == "string" then return v end
  if t == "number" then
    if mtype(v) == "integer" then return tostring(v) end
    return format("%.14g", v)
  end
  if v == nil then return "null" end
  if t == "boolean" then return v and "1" or "0" end
  if t == "userdata" or t == "table" then return OSTR(v) end
  return t
end

-- Objects are userdata, or tables (handles) for classes that keep
-- mirrored values; no other table reaches gml values.
local KIND = { string = "a text", userdata = "an object", ["function"] = "a function", table = "an object" }
local function operands(a, b, what)
  local x, y = NUM(a), NUM(b)
  if x == nil or y == nil then
    local bad = x == nil and a or b
    error("cannot " .. what .. " " .. (KIND[type(bad)] or "this value"), 0)
  end
  return x, y
end

local function ADD(a, b)
  local ta, tb = type(a), type(b)
  if ta == "string" or tb == "string" or ta == "userdata" or tb == "userdata" or ta == "table" or
     tb == "table" then
    return STR(a) .. STR(b)
  end
  local x, y = operands(a, b, "add")
  return x + y
end
local function SUB(a, b) local x, y = operands(a, b, "subtract"); return x - y end
local function MUL(a, b) local x, y = operands(a, b, "multiply"); return x * y end
local function UNM(a) local x = operands(a, 0, "negate"); return -x end

local function ORD(a, b)
  local x, y = NUM(a), NUM(b)
  if x ~= nil and y ~= nil then return x, y end
  return STR(a), STR(b)
end
local function LT(a, b) local x, y = ORD(a, b); return x < y end
local function LE(a, b) local x, y = ORD(a, b); return x <= y end

local function EQ(a, b)
  if a == b then return true end
  local ta, tb = type(a), type(b)
  if ta == tb then return false end
  if ta == "boolean" then a = a and 1 or 0; ta = "number" end
  if tb == "boolean" then b = b and 1 or 0; tb = "number" end
  if ta == "number" and tb == "string" then return a == tonumber(b) end
  if ta == "string" and tb == "number" then return tonumber(a) == b end
  return a == b
end

local function DIV(a, b)
  if mtype(a) ~= "integer" or mtype(b) ~= "integer" then
    a, b = operands(a, b, "divide")
    if mtype(a) ~= "integer" or mtype(b) ~= "integer" then return a / b end
  end
  if b == 0 then error("division by zero", 0) end
  local q = a // b
  if q < 0 and q * b ~= a then q = q + 1 end
  return q
end

local function MOD(a, b)
  if mtype(a) ~= "integer" or mtype(b) ~= "integer" then
    a, b = operands(a, b, "divide")
    if mtype(a) ~= "integer" or mtype(b) ~= "integer" then return fmod(a, b) end
  end
  if b == 0 then error("remainder by zero", 0) end
  return fmod(a, b)
end

local function SHR(a, b)
  if a >= 0 then return a >> b end
  return ~((~a) >> b)
end

local function CM(S, o, id, name, ...)
  local k, v, s = CMN(S, o, id, name, ...)
  if k then return v end
  if k == nil then return (v(...)) end
  return (v(s, ...))
end
local function CF(S, id, name, ...)
  local k, v, s = CFN(S, id, name, ...)
  if k then return v end
  if k == nil then return (v(...)) end
  return (v(s, ...))
end
local function CX(S, o, key, ...)
  local k, v, s = CXN(S, o, key, ...)
  if k then return v end
  if k == nil then return (v(...)) end
  return (v(s, ...))
end
-- G: the general path's function for each member name key, made once.
-- "\1name", "\3name", "__Fname" and "__Gname": free calls; "\2name": a
-- read; "__Nname" and "name": method calls (the compiler never calls a gml
-- name that starts with __ as a method this way).
local byte, sub, rawset, ID, GM, MQ, MC = string.byte, string.sub, rawset, C.ID, C.GM, C.MQ, C.MC
-- The member name of a method key, nil for any other key.
local function METHOD(k)
  local c, p = byte(k, 1), sub(k, 1, 3)
  if c == 1 or c == 2 or c == 3 or c == 4 or p == "__F" or p == "__G" then return nil end
  return p == "__N" and sub(k, 4) or k
end
local G = setmetatable({}, {__index = function(t, k)
  local f
  local c = byte(k, 1)
  -- "\4name": the general path keeps no mirrored values.
  if c == 4 then rawset(t, k, false); return false end
  local n = METHOD(k)
  if c == 1 or c == 3 or (not n and c ~= 2) then
    local n = sub(k, (c == 1 or c == 3) and 2 or 4); local id = ID(n)
    f = function(S, ...) return CF(S, id, n, ...) end
  elseif c == 2 then
    local n = sub(k, 2); local id = ID(n)
    f = function(o) return GM(o, id, n) end
  else
    local q = MQ(ID(n), n)
    f = function(o, S, ...)
      local k, v, s = q(o, S, ...)
      if k then return v end
      if k == nil then return (v(...)) end
      return (v(s, ...))
    end
  end
  rawset(t, k, f)
  return f
end})
for _, mt in ipairs({smt, nmt, bmt, omt}) do mt.__index = G end
-- GC: G for objects that have no variables or procedures of their own,
-- whose method calls only native members can answer: each a C function.
local GC = setmetatable({}, {__index = function(t, k)
  local n = METHOD(k)
  local f = n and MC(ID(n), n) or G[k]
  rawset(t, k, f)
  return f
end})

local function NEWB(S, cls, file, line, block)
  local o = NEW(S, cls, file, line)
  if o ~= nil then block(o) end
  return o
end

local function INT(a, b, what)
  local x, y = operands(a, b, what)
  local i, j = math.tointeger(x), math.tointeger(y)
  if i == nil or j == nil then error("cannot " .. what .. " a real number", 0) end
  return i, j
end
local function BAND(a, b) local x, y = INT(a, b, "combine bits of"); return x & y end
local function BOR(a, b) local x, y = INT(a, b, "combine bits of"); return x | y end
local function BXOR(a, b) local x, y = INT(a, b, "combine bits of"); return x ~ y end
local function SHL(a, b) local x, y = INT(a, b, "shift"); return x << y end
local function BSHR(a, b) local x, y = INT(a, b, "shift"); return x >> y end
local function BNOT(a) local x = INT(a, 0, "invert"); return ~x end
local function NOTNUM(what) return function() error("cannot " .. what, 0) end end

-- Every value takes part in gml's arithmetic through these, so that no
-- error is ever told in Lua's words.
for _, mt in ipairs({smt, nmt, bmt, omt}) do
  mt.__add, mt.__sub, mt.__mul, mt.__unm, mt.__lt, mt.__le = ADD, SUB, MUL, UNM, LT, LE
  mt.__band, mt.__bor, mt.__bxor, mt.__shl, mt.__shr, mt.__bnot = BAND, BOR, BXOR, SHL, BSHR, BNOT
  mt.__div, mt.__idiv, mt.__mod, mt.__pow = NOTNUM("divide"), NOTNUM("divide"), NOTNUM("divide"), NOTNUM("raise")
end

-- FLIM(e, k, a, by): for a counted gml loop from integer a by integer step
-- by, "i < e" (k 0), "i <= e" (1), "i > e" (2), "i >= e" (3): the limit of
-- Lua's numeric for, whether the loop must test the condition in every
-- round instead (e compares as text, or has no integer limit), and i's value
-- after the last round. Numbers, numeric texts, null and truth values
-- compare as numbers, so their limit is exact.
local MAXI, MINI, mtype, ceil, floor, ult = math.maxinteger, math.mininteger, math.type, math.ceil, math.floor, math.ult
local function UDIV(d, s)
  if d >= 0 then return d // s end
  local q = ((d >> 1) // s) << 1
  local r = d - q * s
  while not ult(r, s) do q = q + 1; r = r - s end
  return q
end
local function FLIM(e, k, a, by)
  local x = e
  if mtype(x) ~= "integer" then
    x = NUM(e)
    if x == nil or x ~= x then return 0, true, 0 end
    if mtype(x) == "float" then
      if k == 0 or k == 3 then x = ceil(x) else x = floor(x) end
      if mtype(x) ~= "integer" then return 0, true, 0 end
    end
  end
  local lim = x
  if k == 0 then
    if x == MINI then return 0, true, 0 end
    lim = x - 1
  elseif k == 2 then
    if x == MAXI then return 0, true, 0 end
    lim = x + 1
  end
  if by > 0 then
    if lim < a then return lim, false, a end
    return lim, false, a + (UDIV(lim - a, by) + 1) * by
  end
  if lim > a then return lim, false, a end
  return lim, false, a + (UDIV(a - lim, -by) + 1) * by
end

return {
  T = T, EQ = EQ, DIV = DIV, MOD = MOD, SHR = SHR,
  GN = C.GN, SN = C.SN, CF = CF, GM = C.GM, SM = C.SM, CM = CM, GI = C.GI, SI = C.SI, CX = CX,
  NEW = NEW, NEWB = NEWB, CLASS = C.CLASS, DEFP = C.DEFP, SETVAR = C.SETVAR, ARR = C.ARR, ARGS = C.ARR,
  ARRT = C.ARRT, UNPACK = table.unpack, G = G, GC = GC, FLIM = FLIM,
}
)LUA";
} // namespace

void* nullMarker() { return &g_nullMarker; }

void open(lua_State* L)
{
    // The identity table: weak values, so an object's userdata goes when
    // scripts drop it (and with it the reference it holds).
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    g_cacheRef = luaL_ref(L, LUA_REGISTRYINDEX);

    lua_newtable(L);
    g_classesRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    g_handleMetasRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    lua_pushcfunction(L, l_gc);
    lua_setfield(L, -2, "__gc");
    g_boxMetaRef = luaL_ref(L, LUA_REGISTRYINDEX);

    lua_newtable(L); // objects' metatable
    lua_pushcfunction(L, l_gc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, l_call);
    lua_setfield(L, -2, "__call");
    lua_pushcfunction(L, l_OSTR);
    lua_setfield(L, -2, "__tostring");
    lua_pushcfunction(L, l_len);
    lua_setfield(L, -2, "__len");
    lua_pushliteral(L, "object");
    lua_setfield(L, -2, "__name");
    lua_pushvalue(L, -1);
    g_metaRef = luaL_ref(L, LUA_REGISTRYINDEX);
    int omt = lua_gettop(L);

    if (luaL_loadbuffer(L, kRuntimeLua, sizeof kRuntimeLua - 1, "=[scrivo]") != LUA_OK)
        lua_error(L);

    static const luaL_Reg cfuncs[] = {
        {"GN", l_GN},       {"SN", l_SN},         {"GM", l_GM},   {"SM", l_SM},   {"GI", l_GI},
        {"SI", l_SI},       {"CMN", l_CMN},       {"CFN", l_CFN}, {"CXN", l_CXN}, {"NEW", l_NEW},
        {"CLASS", l_CLASS}, {"DEFP", l_DEFP},     {"SETVAR", l_SETVAR},           {"ARR", l_ARR},
        {"ARRT", l_ARRT},
        {"OSTR", l_OSTR},   {"ID", l_ID},         {"MQ", l_MQ},   {"MC", l_MC},
        {nullptr, nullptr}};
    luaL_newlib(L, cfuncs);

    lua_pushliteral(L, "");
    lua_getmetatable(L, -1); // the strings' metatable
    lua_remove(L, -2);

    // Metatables for nil and booleans, so that null and truth values take
    // part in arithmetic and ordering as gml wants.
    lua_newtable(L);
    lua_pushnil(L);
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushboolean(L, 0);
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
    lua_pushvalue(L, omt);
    lua_call(L, 5, 1); // fn(C, smt, nmt, bmt, omt) -> R, in fn's place
    lua_remove(L, omt);
    // The objects' metatable for objects without variables or procedures:
    // the same fields, GC for __index. Made after R's chunk, which sets the
    // objects' operators.
    pushObjectsMetaCopy(L);
    lua_getfield(L, -2, "GC");
    lua_setfield(L, -2, "__index");
    g_plainMetaRef = luaL_ref(L, LUA_REGISTRYINDEX);
    // G, and numbers and functions finding members through it too.
    lua_getfield(L, -1, "G");
    lua_pushvalue(L, -1);
    g_generalRef = luaL_ref(L, LUA_REGISTRYINDEX);
    for (int kind = 0; kind < 2; ++kind)
    {
        if (kind == 0)
            lua_pushinteger(L, 0);
        else
            lua_pushcfunction(L, l_ID);
        lua_newtable(L);
        lua_pushvalue(L, -3);
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    lua_pushvalue(L, -1);
    g_runtimeRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

void scriptDataAdded(lua_State* L, ScriptObject* obj)
{
    if (!L || g_cacheRef == LUA_NOREF)
        return;
    luaL_checkstack(L, 4, nullptr);
    int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, g_cacheRef);
    if (lua_rawgetp(L, -1, obj) == LUA_TUSERDATA && lua_getmetatable(L, -1))
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, g_plainMetaRef);
        if (lua_rawequal(L, -1, -2))
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, g_metaRef);
            lua_setmetatable(L, -4);
        }
    }
    lua_settop(L, top);
}

void forgetClass(lua_State* L, const MemberTable* table)
{
    if (!L || g_classesRef == LUA_NOREF)
        return;
    for (int ref : {g_classesRef, g_handleMetasRef})
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushnil(L);
        lua_rawsetp(L, -2, table);
        lua_pop(L, 1);
    }
}

void pushRuntime(lua_State* L) { lua_rawgeti(L, LUA_REGISTRYINDEX, g_runtimeRef); }

void pushValue(lua_State* L, ScriptObject* o)
{
    if (!o)
    {
        lua_pushnil(L);
        return;
    }
    switch (o->valueKind())
    {
    case ValueKind::Null: lua_pushnil(L); return;
    case ValueKind::Long: lua_pushinteger(L, static_cast<LongObject*>(o)->get()); return;
    case ValueKind::Double: lua_pushnumber(L, static_cast<DoubleObject*>(o)->get()); return;
    case ValueKind::String: {
        const CHashString& s = static_cast<StringObject*>(o)->get();
        lua_pushlstring(L, s, static_cast<size_t>(s.GetLength()));
        return;
    }
    case ValueKind::Data: {
        auto* d = static_cast<VARDATA*>(o);
        switch (d->type())
        {
        case VARDATA::INT: lua_pushinteger(L, d->getInt()); return;
        case VARDATA::FLOAT: lua_pushnumber(L, d->getFloat()); return;
        case VARDATA::STRING:
        case VARDATA::BYTES:
            lua_pushlstring(L, d->getBytes(), static_cast<size_t>(d->getBytes().GetLength()));
            return;
        default: lua_pushnil(L); return;
        }
    }
    default: break;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, g_cacheRef);
    const int cached = lua_rawgetp(L, -1, o);
    if (cached == LUA_TUSERDATA || cached == LUA_TTABLE)
    {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    luaL_checkstack(L, 16, nullptr);
    ScrivoObject* scrivo = dynamic_cast<ScrivoObject*>(o);
    const MemberTable* own = scrivo ? scrivo->script_memberTable() : nullptr;
    const MemberTable* table = own && typeid(*scrivo) == own->type() ? own : nullptr;
    const std::vector<MirrorEntry>* mirrors = nullptr;
    if (table)
    {
        // Made first: it lists the class's mirrored entries.
        pushClassMeta(L, table);
        lua_pop(L, 1);
        mirrors = mirrorsOf(table);
    }
    if (mirrors)
    {
        lua_createtable(L, 1, static_cast<int>(mirrors->size()) + 4);
        const int h = lua_gettop(L);
        auto* b = static_cast<Box*>(lua_newuserdatauv(L, sizeof(Box), 0));
        b->obj = o;
        b->scrivo = scrivo;
        b->handle = lua_topointer(L, h);
        b->table = own;
        o->AddRef();
        lua_rawgeti(L, LUA_REGISTRYINDEX, g_boxMetaRef);
        lua_setmetatable(L, -2);
        lua_rawseti(L, h, kHandleBox);
        putMirrors(L, h, *mirrors, *scrivo);
        pushHandleMeta(L, table);
        lua_setmetatable(L, h);
        maskProcedures(L, scrivo, table, h);
        lua_pushvalue(L, h);
        lua_rawsetp(L, -3, o);
        lua_remove(L, -2);
        return;
    }
    auto* b = static_cast<Box*>(lua_newuserdatauv(L, sizeof(Box), 0));
    b->obj = o;
    b->scrivo = scrivo;
    b->handle = nullptr;
    b->table = own;
    o->AddRef();
    if (table)
        setClassMeta(L, b->scrivo, table);
    else
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX,
                    b->scrivo && Engine::hasScriptData(b->scrivo) ? g_metaRef : g_plainMetaRef);
        lua_setmetatable(L, -2);
    }
    lua_pushvalue(L, -1);
    lua_rawsetp(L, -3, o);
    lua_remove(L, -2);
}

ScriptObject* toObject(lua_State* L, int idx)
{
    Box* b = box(L, idx);
    return b ? b->obj : nullptr;
}

ScrivoObject* toScrivo(lua_State* L, int idx)
{
    Box* b = box(L, idx);
    return b ? b->scrivo : nullptr;
}

VREF toValue(lua_State* L, int idx)
{
    // Integers first: what calls pass most.
    if (lua_isinteger(L, idx))
        return VREF(new LongObject(static_cast<long>(lua_tointeger(L, idx))));
    switch (lua_type(L, idx))
    {
    case LUA_TBOOLEAN: return VREF(new LongObject(lua_toboolean(L, idx) ? 1L : 0L));
    case LUA_TNUMBER:
        if (lua_isinteger(L, idx))
            return VREF(new LongObject(static_cast<long>(lua_tointeger(L, idx))));
        return VREF(new DoubleObject(lua_tonumber(L, idx)));
    case LUA_TSTRING: {
        size_t n;
        const char* s = lua_tolstring(L, idx, &n);
        return VREF(new StringObject(s, n > INT_MAX ? INT_MAX : static_cast<int>(n)));
    }
    case LUA_TUSERDATA:
    case LUA_TTABLE: {
        Box* b = box(L, idx);
        return VREF(b ? b->obj : nullptr);
    }
    default: return VREF();
    }
}

std::string where(lua_State* L)
{
    lua_Debug ar;
    for (int level = 1; level < 100 && lua_getstack(L, level, &ar); ++level)
    {
        if (!lua_getinfo(L, "Sl", &ar) || ar.currentline <= 0 || ar.source[0] != '=' ||
            std::strcmp(ar.source, "=[scrivo]") == 0)
            continue;
        return std::string(ar.short_src) + ":" + std::to_string(ar.currentline) + ": ";
    }
    return "";
}

namespace
{
// The few errors only Lua itself can raise, told as gml tells its own.
std::string gmlWords(const std::string& message)
{
    static const struct
    {
        const char* lua;
        const char* gml;
    } words[] = {
        {"attempt to call a nil value", "call of null"},
        {"attempt to call a number value", "call of a number"},
        {"attempt to call a string value", "call of a text"},
        {"attempt to call a", "call of a value that is no function"},
        {"attempt to compare", "cannot compare these values"},
        {"attempt to perform arithmetic", "cannot compute with this value"},
        {"attempt to perform bitwise", "cannot combine bits of this value"},
        {"attempt to concatenate", "cannot join these values"},
        {"attempt to index", "cannot read a member of this value"},
        {"number has no integer representation", "a real number where a whole number is needed"},
        {"stack overflow", "too many nested calls"},
    };
    for (const auto& w : words)
    {
        size_t at = message.find(w.lua);
        if (at != std::string::npos)
            return message.substr(0, at) + w.gml;
    }
    return message;
}
} // namespace

int messageHandler(lua_State* L)
{
    std::string message;
    {
        if (const char* s = lua_tostring(L, 1))
            message = s;
        else
            message = std::string("(error object is a ") + luaL_typename(L, 1) + " value)";
        // A position inside the runtime's own Lua means nothing to a designer.
        static const char kRuntimePrefix[] = "[scrivo]:";
        if (message.compare(0, sizeof kRuntimePrefix - 1, kRuntimePrefix) == 0)
        {
            size_t colon = message.find(": ");
            message = colon == std::string::npos ? message : message.substr(colon + 2);
        }
        message = gmlWords(message);
        std::string pos = where(L);
        if (!pos.empty() && message.compare(0, pos.size(), pos) != 0)
            message = pos + message;
    }
    lua_pushlstring(L, message.data(), message.size());
    return 1;
}
} // namespace script::binding

namespace script::detail
{
static_assert(kFirstUpvalueIndex == lua_upvalueindex(1));

// The rare paths of the entry functions built into handlers
// (scrivomembers.h).
namespace
{
// Whether an object whose class's table is t is of the class of table a or
// below it, tables compared by their class: a copy of a class's table
// stands for the class as the table does.
bool classIsOrBelow(const MemberTable* t, const MemberTable* a)
{
    if (!t || !a)
        return false;
    for (int d = t->depth(); d >= 0; --d)
        if (t->line()[d]->type() == a->type())
            return true;
    return false;
}

ScrivoObject* servedObject(const ObjectBox* b, const MemberEntry* e)
{
    return b && b->scrivo && classIsOrBelow(b->table, e->owner) ? b->scrivo : nullptr;
}
} // namespace

ScrivoObject* entryOtherObject(lua_State* L, const MemberEntry* e, int up)
{
    if (lua_type(L, 1) == LUA_TUSERDATA)
        return servedObject(static_cast<const ObjectBox*>(lua_touserdata(L, 1)), e);
    // A handle: the one the closure is bound to, or another one of an
    // object of the entry's class. Anything else (null, a number, another
    // class's handle, or a closure bound to nothing) has no object to run
    // on.
    if (lua_type(L, 1) != LUA_TTABLE || lua_type(L, lua_upvalueindex(up)) != LUA_TUSERDATA)
        return nullptr;
    const auto* bound = static_cast<const ObjectBox*>(lua_touserdata(L, lua_upvalueindex(up)));
    if (!servedObject(bound, e))
        return nullptr;
    return servedObject(binding::box(L, 1), e);
}

int entryOnNoObject(lua_State* L, const MemberEntry* e, bool free)
{
    int n = 0;
    binding::guarded(L,
                     [&]
                     {
                         n = binding::noObjectCall(L, e, free);
                         return 0;
                     });
    return n;
}

int getOnNoObject(lua_State* L, const MemberEntry* e)
{
    int n = 0;
    binding::guarded(L,
                     [&]
                     {
                         n = binding::noObjectRead(L, e);
                         return 0;
                     });
    return n;
}

int entryFallback(lua_State* L, const MemberEntry* e, ScrivoObject* o, int argTop, bool free,
                  CLALLFUNEXDATA* made)
{
    return binding::methodFallback(L, e, o, argTop, free, made);
}

int entryFinish(lua_State* L, int n, bool free, int argTop)
{
    return binding::finishLikeWrapper(L, n, free ? 4 : 5, argTop + 2);
}

void entryFailed(lua_State* L, const char* what)
{
    if (what)
        lua_pushfstring(L, "native error: %s", what);
    else
        lua_pushliteral(L, "native error");
}

int getFallback(lua_State* L, const MemberEntry* e, ScrivoObject* o)
{
    return binding::guarded(L,
                            [&]
                            {
                                lua_settop(L, 1);
                                {
                                    CFUNRESULT r = e->owner->getBase(*o, e->id);
                                    if (r.IsCall())
                                    {
                                        binding::pushValue(L, r.value().get());
                                        return 1;
                                    }
                                }
                                lua_pushstring(L, e->name);
                                if (!binding::readScriptMember(L, o, e->id, 2))
                                    lua_pushnil(L);
                                return 1;
                            });
}

void pushResult(lua_State* L, const Ret& r)
{
    binding::pushValue(L, r.result().value().get());
}
} // namespace script::detail

namespace script::detail
{
void markMirrored(const std::type_info& cls, int id) { binding::markMirroredImpl(cls, id); }
void mirrorWritten(MirrorBase* field) { binding::mirrorWrittenImpl(field); }
void mirrorQueue(MirrorBase* field) { binding::mirrorQueueImpl(field); }
void mirrorGone(MirrorBase* field) { binding::mirrorGoneImpl(field); }
void markMirroredName(const char* name) { gml::addMirroredName(name); }
} // namespace script::detail
