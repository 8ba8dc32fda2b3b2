#pragma once
// Member tables: how a native class describes its script members once, and
// how calls reach them.
//
// A class lists its methods, property reads and property writes in one
// static table keyed by name ids worked out at compile time. Its dispatchers
// (script_callfunc, script_getvalue, script_setvalue, written by
// SCRIVO_MEMBER_TABLE) look the id up and hand unknown ids to the base
// class, so C++ callers and scripts go through one dispatch order. Scripts
// reach a table entry directly (one call from Lua into C, no value objects
// for number and text arguments) when the object's class is exactly the
// class that declared the table; a class that overrides a dispatcher by
// hand without declaring its own table keeps the general path.
//
//   class Adder : public script::ScrivoObject
//   {
//       SCRIVO_MEMBER_TABLE(Adder, script::ScrivoObject)
//   };
//   const script::MemberTable& Adder::scriptMemberTable()
//   {
//       using M = script::Members<Adder>;
//       static const script::MemberTable t = script::MemberTable::make<Adder, script::ScrivoObject>({
//           M::method("add", [](Adder&, script::MemberArgs& a) { return script::Ret::integer(a.toLong(0) + a.toLong(1)); }),
//       });
//       return t;
//   }
#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "scrivoobject.h"

struct lua_State;
// What of Lua's C interface the inline parts below use on a script's call:
// the argument readers and the answers of the entry functions.
extern "C"
{
    long long lua_tointegerx(lua_State* L, int idx, int* isnum);
    int lua_gettop(lua_State* L);
    void lua_settop(lua_State* L, int idx);
    void* lua_touserdata(lua_State* L, int idx);
    void lua_pushnil(lua_State* L);
    void lua_pushinteger(lua_State* L, long long n);
    void lua_pushnumber(lua_State* L, double n);
    const char* lua_pushlstring(lua_State* L, const char* s, size_t len);
    int lua_error(lua_State* L);
    int lua_type(lua_State* L, int idx);
    const char* lua_tolstring(lua_State* L, int idx, size_t* len);
    const void* lua_topointer(lua_State* L, int idx);
}

namespace script
{
// The name id of a literal: the same 32-bit FNV-1a as ScrivoObject::hascord,
// so dispatchers can switch on ids and tables need no start-up work.
constexpr int idOf(std::string_view name)
{
    uint32_t h = 2166136261u;
    for (char c : name)
    {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return static_cast<int>(h);
}

// A member call's arguments, read without making value objects: over a
// script::Argument (C++ callers) or over the Lua stack (scripts). Missing
// arguments read as null: 0, 0.0, "", false, no object.
class SCRIVO_API MemberArgs
{
public:
    MemberArgs(const Argument& args, CLALLFUNEXDATA* extra);
    // The engine's: a script's call with its arguments from first to the top
    // of the Lua stack, the calling object at callerIdx (0: none), the
    // member's name and the object asked. The count, the caller and the call
    // data are worked out only when a handler asks for them.
    // numbers: the script's compiler knows every argument is a number.
    MemberArgs(lua_State* L, int first, int callerIdx, const char* name, ScrivoObject* target, bool numbers = false)
        : m_L(L), m_first(first), m_count(-1), m_callerIdx(callerIdx), m_name(name), m_target(target),
          m_numbers(numbers)
    {
    }
    [[gnu::always_inline]] ~MemberArgs()
    {
        if (m_side) [[unlikely]]
            dropSide(m_side);
    }
    MemberArgs(const MemberArgs&) = delete;
    MemberArgs& operator=(const MemberArgs&) = delete;

    [[gnu::always_inline]] int count() const
    {
        if (m_count < 0)
        {
            const int n = lua_gettop(m_L) - m_first + 1;
            m_count = n < 0 ? 0 : n;
        }
        return m_count;
    }
    // Whether argument i is given and not null.
    bool has(int i) const;
    // to_long of the argument.
    [[gnu::always_inline]] long toLong(int i) const
    {
        // A number from a script call whose arguments are all numbers: read
        // straight from the stack.
        // The rest of a number-only call goes on without this object's
        // address, so that the compiler keeps a call's reading in registers.
        if (m_numbers)
        {
            if (const int idx = index(i))
            {
                int isnum = 0;
                const long long v = lua_tointegerx(m_L, idx, &isnum);
                if (isnum)
                    return static_cast<long>(v);
                return stackLong(m_L, idx, true);
            }
            return 0; // missing: null
        }
        return readLong(i);
    }
    double toDouble(int i) const;
    // toLong of the value at a script call's stack index idx (numbers: the
    // compiler knows it is a number).
    static long stackLong(lua_State* L, int idx, bool numbers);
    // The bytes of to_string of the argument ("" for null); they stay valid
    // until the call returns, and a zero follows them.
    std::string_view text(int i) const
    {
        // A script's text argument is read where it lies.
        if (m_L && i >= 0 && i < count() && lua_type(m_L, m_first + i) == kLuaString)
        {
            size_t n = 0;
            const char* p = lua_tolstring(m_L, m_first + i, &n);
            return std::string_view(p, n);
        }
        return madeText(i);
    }
    // The same as a zero-terminated text (it ends at an embedded zero).
    const char* cstr(int i) const
    {
        const std::string_view t = text(i);
        return t.data() ? t.data() : "";
    }
    // The text read as a truth value: false for null, true for exactly
    // "true", else whether it reads as a non-zero decimal integer.
    bool flag(int i) const;
    // The argument when it is an object (not a number or a text), else null.
    ScriptObject* object(int i) const;
    // The argument as a counted value, for a handler that keeps it beyond
    // the call.
    VREF value(int i) const;
    // The extra call data (member name, caller); null when a C++ caller gave
    // none.
    CLALLFUNEXDATA* extra() const;
    const char* name() const { return m_extra ? m_extra->name : m_name; }
    ScrivoObject* caller() const;

    // The engine's: whether text() left texts on the Lua stack, the call data
    // when a handler asked for it (else null).
    bool pushedTexts() const { return m_pushed; }
    CLALLFUNEXDATA* madeExtra() const { return m_extra; }

private:
    // The stack index of argument i, 0 when it is missing. Indices up to
    // kLazyTop are valid to read before the count is known (Lua keeps that
    // many slots for a C function), and read as none past the top.
    [[gnu::always_inline]] int index(int i) const
    {
        if (i < 0)
            return 0;
        if (m_count < 0 && m_first + i <= kLazyTop)
            return m_first + i;
        return i < count() ? m_first + i : 0;
    }
    long readLong(int i) const;
    static constexpr int kLazyTop = 20;
    // Lua's type tag of a string (LUA_TSTRING).
    static constexpr int kLuaString = 4;
    // text() of any other argument: made, or left on the Lua stack.
    std::string_view madeText(int i) const;

    const Argument* m_args = nullptr;
    lua_State* m_L = nullptr;
    int m_first = 0;
    // -1 until worked out on the script path.
    mutable int m_count = 0;
    int m_callerIdx = 0;
    const char* m_name = nullptr;
    ScrivoObject* m_target = nullptr;
    bool m_numbers = false;
    mutable CLALLFUNEXDATA* m_extra = nullptr;
    // What few calls need, made when first needed: the call data made for a
    // script's call when a handler asks for it, and the texts made for C++
    // callers' arguments, kept until the call returns.
    struct Side
    {
        std::optional<CLALLFUNEXDATA> made;
        std::vector<CHashString> texts;
    };
    // Takes the record, not the arguments, so that their address stays
    // with the caller.
    static void dropSide(Side* side);
    Side& side() const
    {
        if (!m_side)
            m_side = new Side();
        return *m_side;
    }
    // Owned; a plain pointer, so that a call that never needed it has
    // nothing to destroy out of line.
    mutable Side* m_side = nullptr;
    // Whether text() left texts on the Lua stack.
    mutable bool m_pushed = false;
};

// What a member handler answers. Numbers and texts become values only when a
// C++ caller needs a CFUNRESULT.
class SCRIVO_API Ret
{
public:
    enum Kind : uint8_t
    {
        NoRun,   // not handled: the base class's dispatcher goes on
        Ok,      // handled, no value
        Err,     // failed (counts as handled)
        Integer, // handled with a number
        Real,
        Text,
        Object,
        Result, // a CFUNRESULT passed on
    };
    // Handled, no value.
    Ret() {}
    Ret(const CFUNRESULT& r) : m_kind(Result) { new (&m_result) CFUNRESULT(r); }
    Ret(const Ret& other) { copyFrom(other); }
    Ret(Ret&& other) noexcept { moveFrom(other); }
    Ret& operator=(const Ret& other)
    {
        if (this != &other)
        {
            destroy();
            copyFrom(other);
        }
        return *this;
    }
    Ret& operator=(Ret&& other) noexcept
    {
        if (this != &other)
        {
            destroy();
            moveFrom(other);
        }
        return *this;
    }
    ~Ret() { destroy(); }

    static Ret ok() { return Ret(); }
    static Ret err() { return Ret(Err); }
    static Ret norun() { return Ret(NoRun); }
    static Ret integer(long v)
    {
        Ret r(Integer);
        r.m_long = v;
        return r;
    }
    static Ret real(double v)
    {
        Ret r(Real);
        r.m_double = v;
        return r;
    }
    static Ret text(std::string_view s)
    {
        Ret r(Text);
        new (&r.m_text) std::string(s);
        return r;
    }
    static Ret object(ScriptObject* o)
    {
        Ret r(Object);
        new (&r.m_result) CFUNRESULT(o);
        return r;
    }

    Kind kind() const { return m_kind; }
    bool handled() const { return m_kind == Result ? m_result.IsCall() : m_kind != NoRun; }
    long integerValue() const { return m_kind == Integer ? m_long : 0; }
    double realValue() const { return m_kind == Real ? m_double : 0; }
    std::string_view textValue() const { return m_kind == Text ? std::string_view(m_text) : std::string_view(); }
    // The object or passed-on result (no value for other kinds).
    const CFUNRESULT& result() const { return hasResult() ? m_result : noResult(); }
    // The answer as C++ callers see it.
    CFUNRESULT toResult() const;

private:
    explicit Ret(Kind k) : m_kind(k) {}
    bool hasResult() const { return m_kind == Object || m_kind == Result; }
    static const CFUNRESULT& noResult();
    void destroy()
    {
        if (m_kind == Text)
            m_text.~basic_string();
        else if (hasResult())
            m_result.~CFUNRESULT();
    }
    void copyFrom(const Ret& o)
    {
        m_kind = o.m_kind;
        if (m_kind == Real)
            m_double = o.m_double;
        else
            m_long = o.m_long;
        if (m_kind == Text)
            new (&m_text) std::string(o.m_text);
        else if (hasResult())
            new (&m_result) CFUNRESULT(o.m_result);
    }
    void moveFrom(Ret& o)
    {
        m_kind = o.m_kind;
        if (m_kind == Real)
            m_double = o.m_double;
        else
            m_long = o.m_long;
        if (m_kind == Text)
            new (&m_text) std::string(std::move(o.m_text));
        else if (hasResult())
            new (&m_result) CFUNRESULT(o.m_result);
    }

    Kind m_kind = Ok;
    // The number, of the kind's type (a real's bits when Real).
    union
    {
        long m_long = 0;
        double m_double;
    };
    // Only the kind's member lives: no text or result to make or free for
    // the numbers scripts pass around most.
    union
    {
        std::string m_text;
        CFUNRESULT m_result;
    };
};

enum class MemberKind : uint8_t
{
    Method,
    Get,
    Set,
    // An event the class raises (a procedure it runs on its objects): listed
    // for the class reference only, never dispatched.
    Event,
};

// Where a method stands against the object's procedure of the same id:
// before it (the member answers even when the object has such a procedure)
// or after it (the procedure, when the object has one, runs instead).
enum class MemberTier : uint8_t
{
    BeforeProcedure,
    AfterProcedure,
};

class MemberTable;

struct MemberEntry
{
    using Fn = void (*)();
    // Calls fn (the handler, as its own type) on the object.
    using Thunk = Ret (*)(Fn fn, ScrivoObject& obj, MemberArgs* args);

    // A property read or a method that answers a plain number: scripts push
    // it as it is, with no Ret in between.
    enum class Plain : uint8_t
    {
        None,
        Integer, // plain: long (*)(Fn, ScrivoObject&)
        Real,    // plain: double (*)(Fn, ScrivoObject&)
    };
    using IntegerThunk = long (*)(Fn fn, ScrivoObject& obj);
    using RealThunk = double (*)(Fn fn, ScrivoObject& obj);
    // A method of integers answering an integer (always handled).
    using IntegerMethodThunk = long (*)(Fn fn, ScrivoObject& obj, MemberArgs& args);

    int id = 0;
    MemberKind kind = MemberKind::Method;
    MemberTier tier = MemberTier::BeforeProcedure;
    Plain plainKind = Plain::None;
    const char* name = nullptr;
    Fn fn = nullptr;
    // Calls fn; for a plain method (plainKind set, kind Method) plain does.
    Thunk thunk = nullptr;
    Fn plain = nullptr;
    // The answer of a method entry: plain methods' through plain.
    Ret run(ScrivoObject& obj, MemberArgs& args) const
    {
        if (plainKind == Plain::Integer)
            return Ret::integer(reinterpret_cast<IntegerMethodThunk>(plain)(fn, obj, args));
        return thunk(fn, obj, &args);
    }
    // The C functions scripts call for the entry with its handler built in
    // (one call from Lua straight into the handler), by the way the
    // script calls it: o:m(S, ...), S["\1m"](S, ...), their number-only
    // forms, and o["\2m"](o), and where they find their entry (set by the
    // engine when it hands them out). Null: the engine's own entry
    // functions serve it (handlers given as function pointers).
    using LuaFn = int (*)(lua_State*);
    struct Direct
    {
        LuaFn method, free, methodNum, freeNum, get;
        const MemberEntry** entry;
    };
    const Direct* direct = nullptr;
    // The table that lists the entry, and where its class stands in the
    // near line of the tables below it (set by the table).
    const MemberTable* owner = nullptr;
    uint8_t ownerSlot = 0;
    // What the member does, for designers (the class reference prints it):
    // "(arguments) what it does", the arguments part left out when there
    // are none. Null when undescribed.
    const char* help = nullptr;

    // The row with its description, written beside the row in its table.
    MemberEntry doc(const char* text) const
    {
        MemberEntry e = *this;
        e.help = text;
        return e;
    }
};

namespace detail
{
// A script object's userdata (the engine's binding makes them; a handle
// holds one): the object, the same as a ScrivoObject when it is one, the
// address of its handle (null when it has none), and the member table of
// its class (the nearest class with one; null when none), which entry
// functions compare with their own entry's.
struct ObjectBox
{
    ScriptObject* obj;
    ScrivoObject* scrivo;
    const void* handle;
    const MemberTable* table;
};

// Whether an object whose class's member table is t is an object of the
// class of e's table, or of a class below it (defined below MemberTable).
[[gnu::always_inline]] inline bool entryServes(const MemberTable* t, const MemberEntry* e);

// The engine's side of the entry functions below: their rare paths, each
// for its entry e.
// A call with no object of the entry's class at argument 1 (a destroyed
// object, an object of another class, or no object at all): traced with
// its cause, answers null.
SCRIVO_API int entryOnNoObject(lua_State* L, const MemberEntry* e, bool free);
// The same for the property read of e: traced, answers null.
SCRIVO_API int getOnNoObject(lua_State* L, const MemberEntry* e);
// A handler that did not answer: the base class's dispatcher, then the
// general path; answers n > 0 values pushed, or -n for entryFinish.
SCRIVO_API int entryFallback(lua_State* L, const MemberEntry* e, ScrivoObject* o, int argTop, bool free,
                             CLALLFUNEXDATA* made);
// What the general path's Lua wrapper does with the n values the fallback
// answered.
SCRIVO_API int entryFinish(lua_State* L, int n, bool free, int argTop);
// Pushes "native error: " and what (null: none) for the Lua error that
// follows.
SCRIVO_API void entryFailed(lua_State* L, const char* what);
// A property read the getter did not answer.
SCRIVO_API int getFallback(lua_State* L, const MemberEntry* e, ScrivoObject* o);
// Pushes an object or a passed-on result.
SCRIVO_API void pushResult(lua_State* L, const Ret& r);

// Lua's index of the first upvalue of the running C function,
// lua_upvalueindex(1) (the engine checks that it is).
inline constexpr int kFirstUpvalueIndex = -1000000 - 1000 - 1;

// Argument 1 of an entry function of e that entryObject did not take: the
// object when it is one of e's class after all (a table met through a copy
// of its class's table), or a handle of such an object, not the one the
// closure is bound to; else null.
SCRIVO_API ScrivoObject* entryOtherObject(lua_State* L, const MemberEntry* e, int up);

// The object the entry function of e runs on, null when argument 1 is no
// object of e's class or a class below it. Scripts find the entries through
// their object's own metatable, so the class always matches; C++ code may
// call an entry function with anything. A userdata at argument 1 is an
// object's: its box names its class's table, compared with e's. An object
// whose class keeps mirrored values is a table, its handle, which holds its
// entries as closures bound to it: the object's box at upvalue up (the
// handle at up + 1 keeps the handle's address its own while the closure
// lives). Argument 1 is that handle whenever a script calls such a
// closure; anything else is resolved as a value.
[[gnu::always_inline]] inline ScrivoObject* entryObject(lua_State* L, const MemberEntry* e, int up = 1)
{
    if (void* ud = lua_touserdata(L, 1)) [[likely]]
    {
        const auto* b = static_cast<const ObjectBox*>(ud);
        if (entryServes(b->table, e)) [[likely]]
            return b->scrivo;
        return entryOtherObject(L, e, up);
    }
    const auto* bound = static_cast<const ObjectBox*>(lua_touserdata(L, kFirstUpvalueIndex - (up - 1)));
    if (bound && lua_topointer(L, 1) == bound->handle && entryServes(bound->table, e))
        return bound->scrivo;
    return entryOtherObject(L, e, up);
}

[[gnu::always_inline]] inline void pushRet(lua_State* L, const Ret& r)
{
    switch (r.kind())
    {
    case Ret::Integer: lua_pushinteger(L, static_cast<long long>(r.integerValue())); return;
    case Ret::Real: lua_pushnumber(L, r.realValue()); return;
    case Ret::Text: lua_pushlstring(L, r.textValue().data(), r.textValue().size()); return;
    case Ret::Object:
    case Ret::Result: pushResult(L, r); return;
    default: lua_pushnil(L); return;
    }
}

// Runs body, the C++ part of an entry function; true when it threw, with
// the message pushed for the Lua error the caller raises once nothing of
// body is alive.
template <class Body> [[gnu::always_inline]] inline bool entryFails(lua_State* L, Body&& body)
{
    try
    {
        body();
        return false;
    }
    catch (const std::exception& x)
    {
        entryFailed(L, x.what());
    }
    catch (...)
    {
        entryFailed(L, nullptr);
    }
    return true;
}

// A method entry called by a script, o:m(S, ...) (Free: S:m(...)): the
// handler invoke(args) answers a Ret, or a long for a method of integers.
// The arguments are read straight from the stack; the count, the caller
// and the call data are made only when the handler asks for them. No C++
// object is alive when it raises a Lua error. e: the entry.
template <bool Free, bool Numbers, int Up = 1, class Invoke>
[[gnu::always_inline]] inline int runMethod(lua_State* L, const MemberEntry* e, Invoke&& invoke)
{
    ScrivoObject* const o = entryObject(L, e, Up);
    if (!o)
        return entryOnNoObject(L, e, Free);
    constexpr int first = Free ? 2 : 3;
    int n = 0;
    int argTop = 0;
    const bool failed = entryFails(L,
                                   [&]
                                   {
                                       MemberArgs args(L, first, Free ? 1 : 2, e->name, o, Numbers);
                                       if constexpr (std::is_same_v<decltype(invoke(*o, args)), long>)
                                       {
                                           const long v = invoke(*o, args);
                                           if (args.pushedTexts())
                                               lua_settop(L, first + args.count() - 1);
                                           lua_pushinteger(L, static_cast<long long>(v));
                                           n = 1;
                                       }
                                       else
                                       {
                                           Ret r = invoke(*o, args);
                                           if (args.pushedTexts())
                                               lua_settop(L, first + args.count() - 1);
                                           if (r.kind() == Ret::Ok || r.kind() == Ret::Err)
                                               n = 0x10000; // no value
                                           else if (r.handled())
                                           {
                                               pushRet(L, r);
                                               n = 1;
                                           }
                                           else
                                           {
                                               argTop = first + args.count() - 1;
                                               n = entryFallback(L, e, o, argTop, Free, args.madeExtra());
                                           }
                                       }
                                   });
    if (failed)
        return lua_error(L);
    // An answer without a value is no result: the compiler keeps every call
    // whose value is used to exactly one value (parentheses), which then
    // reads as null, as a pushed nil would.
    if (n == 0x10000)
        return 0;
    return n > 0 ? n : entryFinish(L, -n, Free, argTop);
}

// The entry of the functions with the handler Call built in: one entry per
// handler, as every handler is a lambda of its own. Set by the engine.
template <class Call> inline const MemberEntry* g_entryOf = nullptr;

// The numbers of a script call, read as MemberArgs::toLong reads them but
// with nothing made for the call: what methods of integers take.
template <bool Numbers> struct StackLongs
{
    lua_State* L;
    int first;
    [[gnu::always_inline]] int count() const
    {
        const int n = lua_gettop(L) - first + 1;
        return n > 0 ? n : 0;
    }
    [[gnu::always_inline]] long toLong(int i) const
    {
        // Methods of a fixed few arguments read within the slots a C
        // function may always read (past the top they read as none);
        // methods of any number read below count().
        if constexpr (Numbers)
        {
            int isnum = 0;
            const long long v = lua_tointegerx(L, first + i, &isnum);
            if (isnum)
                return static_cast<long>(v);
        }
        return MemberArgs::stackLong(L, first + i, Numbers);
    }
};

// The entry function with the handler Call (a thunk without state, called
// as Call{}(nullptr, object, args)) built in. A method of integers reads
// its numbers straight from the stack.
template <class Call, bool Free, bool Numbers> int entryMethod(lua_State* L)
{
    if constexpr (std::is_invocable_r_v<long, Call, MemberEntry::Fn, ScrivoObject&, StackLongs<Numbers>&>)
    {
        const MemberEntry* const e = g_entryOf<Call>;
        ScrivoObject* const o = entryObject(L, e);
        if (!o)
            return entryOnNoObject(L, e, Free);
        const bool failed =
            entryFails(L,
                       [&]
                       {
                           StackLongs<Numbers> args{L, Free ? 2 : 3};
                           lua_pushinteger(L, static_cast<long long>(Call{}(nullptr, *o, args)));
                       });
        return failed ? lua_error(L) : 1;
    }
    else
        return runMethod<Free, Numbers>(
            L, g_entryOf<Call>,
            [](ScrivoObject& o, MemberArgs& args)
            {
                if constexpr (std::is_invocable_v<Call, MemberEntry::Fn, ScrivoObject&, MemberArgs&>)
                    return Call{}(nullptr, o, args);
                else
                    return Call{}(nullptr, o, &args);
            });
}

// o["\2p"](o): the property read p of o, Call{}(nullptr, object) built in.
template <class Call> int entryGet(lua_State* L)
{
    const MemberEntry* const e = g_entryOf<Call>;
    ScrivoObject* const o = entryObject(L, e);
    if (!o)
        return getOnNoObject(L, e);
    bool answered = false;
    const bool failed = entryFails(
        L,
        [&]
        {
            if constexpr (std::is_invocable_r_v<Ret, Call, MemberEntry::Fn, ScrivoObject&, MemberArgs*>)
            {
                Ret r = Call{}(nullptr, *o, nullptr);
                if (r.handled())
                {
                    pushRet(L, r);
                    answered = true;
                }
            }
            else if constexpr (std::is_floating_point_v<
                                   std::invoke_result_t<Call, MemberEntry::Fn, ScrivoObject&>>)
            {
                lua_pushnumber(L, Call{}(nullptr, *o));
                answered = true;
            }
            else
            {
                lua_pushinteger(L, static_cast<long long>(Call{}(nullptr, *o)));
                answered = true;
            }
        });
    if (failed)
        return lua_error(L);
    return answered ? 1 : getFallback(L, e, o);
}

template <class Call>
inline constexpr MemberEntry::Direct kDirectMethod = {&entryMethod<Call, false, false>,
                                                      &entryMethod<Call, true, false>,
                                                      &entryMethod<Call, false, true>,
                                                      &entryMethod<Call, true, true>,
                                                      nullptr,
                                                      &g_entryOf<Call>};
template <class Call>
inline constexpr MemberEntry::Direct kDirectGet = {nullptr, nullptr,         nullptr,
                                                   nullptr, &entryGet<Call>, &g_entryOf<Call>};
} // namespace detail

// The handler forms of a class Self.
template <class Self>
struct Members
{
    using Method = Ret (*)(Self&, MemberArgs&);
    using Getter = Ret (*)(Self&);
    // A property write: the value is argument 0; false leaves the write to
    // the base class (and, at the root, to a script variable).
    using Setter = bool (*)(Self&, MemberArgs&);

    // A handler written as a lambda without captures is built into its
    // entry's call (no second call through a pointer); function pointers
    // take the forms below.
    template <class F>
    static constexpr bool kStateless = std::is_empty_v<F> && std::is_default_constructible_v<F>;

    // Each of these also builds the handler into the entry's own C
    // functions for scripts (MemberEntry::direct).
    template <class F>
        requires kStateless<F> && std::is_invocable_r_v<Ret, F, Self&, MemberArgs&>
    static MemberEntry method(std::string_view name, F, MemberTier tier = MemberTier::BeforeProcedure)
    {
        constexpr auto call = [](MemberEntry::Fn, ScrivoObject& o, MemberArgs* a) -> Ret
        { return F{}(static_cast<Self&>(o), *a); };
        MemberEntry e = entry(name, MemberKind::Method, tier, nullptr, call);
        e.direct = &detail::kDirectMethod<decltype(call)>;
        return e;
    }
    template <class F>
        requires kStateless<F> && std::is_invocable_r_v<Ret, F, Self&>
    static MemberEntry getter(std::string_view name, F)
    {
        constexpr auto call = [](MemberEntry::Fn, ScrivoObject& o, MemberArgs*) -> Ret
        { return F{}(static_cast<Self&>(o)); };
        MemberEntry e = entry(name, MemberKind::Get, MemberTier::BeforeProcedure, nullptr, call);
        e.direct = &detail::kDirectGet<decltype(call)>;
        return e;
    }
    template <class F>
        requires kStateless<F> && (!std::is_invocable_r_v<Ret, F, Self&>) && std::is_invocable_r_v<long, F, Self&> &&
                 std::is_integral_v<std::invoke_result_t<F, Self&>>
    static MemberEntry getter(std::string_view name, F)
    {
        MemberEntry e = entry(name, MemberKind::Get, MemberTier::BeforeProcedure, nullptr,
                              [](MemberEntry::Fn, ScrivoObject& o, MemberArgs*) -> Ret
                              { return Ret::integer(F{}(static_cast<Self&>(o))); });
        constexpr auto plain = [](MemberEntry::Fn, ScrivoObject& o) -> long
        { return F{}(static_cast<Self&>(o)); };
        e.plainKind = MemberEntry::Plain::Integer;
        e.plain = reinterpret_cast<MemberEntry::Fn>(static_cast<MemberEntry::IntegerThunk>(plain));
        e.direct = &detail::kDirectGet<decltype(plain)>;
        return e;
    }
    template <class F>
        requires kStateless<F> && std::is_floating_point_v<std::invoke_result_t<F, Self&>>
    static MemberEntry getter(std::string_view name, F)
    {
        MemberEntry e = entry(name, MemberKind::Get, MemberTier::BeforeProcedure, nullptr,
                              [](MemberEntry::Fn, ScrivoObject& o, MemberArgs*) -> Ret
                              { return Ret::real(F{}(static_cast<Self&>(o))); });
        constexpr auto plain = [](MemberEntry::Fn, ScrivoObject& o) -> double
        { return F{}(static_cast<Self&>(o)); };
        e.plainKind = MemberEntry::Plain::Real;
        e.plain = reinterpret_cast<MemberEntry::Fn>(static_cast<MemberEntry::RealThunk>(plain));
        e.direct = &detail::kDirectGet<decltype(plain)>;
        return e;
    }
    template <class F>
        requires kStateless<F> && std::is_integral_v<std::invoke_result_t<F, Self&, long, long>>
    static MemberEntry method(std::string_view name, F, MemberTier tier = MemberTier::BeforeProcedure)
    {
        constexpr auto plain = [](MemberEntry::Fn, ScrivoObject& o, auto& a) -> long
        {
            const long first = a.toLong(0);
            return F{}(static_cast<Self&>(o), first, a.toLong(1));
        };
        MemberEntry e = integerMethod(name, nullptr, tier, plain);
        e.direct = &detail::kDirectMethod<decltype(plain)>;
        return e;
    }
    template <class F>
        requires kStateless<F> && std::is_integral_v<std::invoke_result_t<F, Self&, long>>
    static MemberEntry method(std::string_view name, F, MemberTier tier = MemberTier::BeforeProcedure)
    {
        constexpr auto plain = [](MemberEntry::Fn, ScrivoObject& o, auto& a) -> long
        { return F{}(static_cast<Self&>(o), a.toLong(0)); };
        MemberEntry e = integerMethod(name, nullptr, tier, plain);
        e.direct = &detail::kDirectMethod<decltype(plain)>;
        return e;
    }
    template <class F>
        requires kStateless<F> && std::is_integral_v<std::invoke_result_t<F, Self&>>
    static MemberEntry method(std::string_view name, F, MemberTier tier = MemberTier::BeforeProcedure)
    {
        constexpr auto plain = [](MemberEntry::Fn, ScrivoObject& o, auto&) -> long
        { return F{}(static_cast<Self&>(o)); };
        MemberEntry e = integerMethod(name, nullptr, tier, plain);
        e.direct = &detail::kDirectMethod<decltype(plain)>;
        return e;
    }
    // A method of integers with any number of arguments answering an
    // integer, F(object, args) with args.count() and args.toLong(i): args
    // is a MemberArgs for C++ callers, and for scripts the numbers straight
    // from the Lua stack (detail::StackLongs), with no argument or answer
    // object in between.
    template <class F>
        requires kStateless<F> && std::is_integral_v<std::invoke_result_t<F, Self&, MemberArgs&>> &&
                 std::is_invocable_v<F, Self&, detail::StackLongs<false>&> &&
                 std::is_invocable_v<F, Self&, detail::StackLongs<true>&>
    static MemberEntry method(std::string_view name, F, MemberTier tier = MemberTier::BeforeProcedure)
    {
        constexpr auto plain = [](MemberEntry::Fn, ScrivoObject& o, auto& a) -> long
        { return F{}(static_cast<Self&>(o), a); };
        MemberEntry e = integerMethod(name, nullptr, tier, plain);
        e.direct = &detail::kDirectMethod<decltype(plain)>;
        return e;
    }

    static MemberEntry method(std::string_view name, Method fn, MemberTier tier = MemberTier::BeforeProcedure)
    {
        return entry(name, MemberKind::Method, tier, reinterpret_cast<MemberEntry::Fn>(fn),
                     [](MemberEntry::Fn f, ScrivoObject& o, MemberArgs* a) -> Ret
                     { return reinterpret_cast<Method>(f)(static_cast<Self&>(o), *a); });
    }
    static MemberEntry getter(std::string_view name, Getter fn)
    {
        return entry(name, MemberKind::Get, MemberTier::BeforeProcedure, reinterpret_cast<MemberEntry::Fn>(fn),
                     [](MemberEntry::Fn f, ScrivoObject& o, MemberArgs*) -> Ret
                     { return reinterpret_cast<Getter>(f)(static_cast<Self&>(o)); });
    }
    // Methods of up to two integers answering an integer: their arguments
    // read as toLong reads them, the same to C++ callers, and to scripts
    // the number itself.
    using IntegerMethod0 = long (*)(Self&);
    using IntegerMethod1 = long (*)(Self&, long);
    using IntegerMethod2 = long (*)(Self&, long, long);
    static MemberEntry method(std::string_view name, IntegerMethod0 fn, MemberTier tier = MemberTier::BeforeProcedure)
    {
        return integerMethod(name, reinterpret_cast<MemberEntry::Fn>(fn), tier, [](MemberEntry::Fn f, ScrivoObject& o, MemberArgs&) -> long
                             { return reinterpret_cast<IntegerMethod0>(f)(static_cast<Self&>(o)); });
    }
    static MemberEntry method(std::string_view name, IntegerMethod1 fn, MemberTier tier = MemberTier::BeforeProcedure)
    {
        return integerMethod(name, reinterpret_cast<MemberEntry::Fn>(fn), tier, [](MemberEntry::Fn f, ScrivoObject& o, MemberArgs& a) -> long
                             { return reinterpret_cast<IntegerMethod1>(f)(static_cast<Self&>(o), a.toLong(0)); });
    }
    static MemberEntry method(std::string_view name, IntegerMethod2 fn, MemberTier tier = MemberTier::BeforeProcedure)
    {
        return integerMethod(name, reinterpret_cast<MemberEntry::Fn>(fn), tier,
                             [](MemberEntry::Fn f, ScrivoObject& o, MemberArgs& a) -> long
                             {
                                 const long first = a.toLong(0);
                                 return reinterpret_cast<IntegerMethod2>(f)(static_cast<Self&>(o), first, a.toLong(1));
                             });
    }

    // Property reads of plain numbers: the same to C++ callers, and to
    // scripts the number itself.
    using IntegerGetter = long (*)(Self&);
    using RealGetter = double (*)(Self&);
    static MemberEntry getter(std::string_view name, IntegerGetter fn)
    {
        MemberEntry e = entry(name, MemberKind::Get, MemberTier::BeforeProcedure, reinterpret_cast<MemberEntry::Fn>(fn),
                              [](MemberEntry::Fn f, ScrivoObject& o, MemberArgs*) -> Ret
                              { return Ret::integer(reinterpret_cast<IntegerGetter>(f)(static_cast<Self&>(o))); });
        e.plainKind = MemberEntry::Plain::Integer;
        e.plain = reinterpret_cast<MemberEntry::Fn>(static_cast<MemberEntry::IntegerThunk>(
            [](MemberEntry::Fn f, ScrivoObject& o) -> long
            { return reinterpret_cast<IntegerGetter>(f)(static_cast<Self&>(o)); }));
        return e;
    }
    static MemberEntry getter(std::string_view name, RealGetter fn)
    {
        MemberEntry e = entry(name, MemberKind::Get, MemberTier::BeforeProcedure, reinterpret_cast<MemberEntry::Fn>(fn),
                              [](MemberEntry::Fn f, ScrivoObject& o, MemberArgs*) -> Ret
                              { return Ret::real(reinterpret_cast<RealGetter>(f)(static_cast<Self&>(o))); });
        e.plainKind = MemberEntry::Plain::Real;
        e.plain = reinterpret_cast<MemberEntry::Fn>(static_cast<MemberEntry::RealThunk>(
            [](MemberEntry::Fn f, ScrivoObject& o) -> double
            { return reinterpret_cast<RealGetter>(f)(static_cast<Self&>(o)); }));
        return e;
    }
    // An event the class raises on its objects (the procedure of that name,
    // OnClick and the like), described for the class reference.
    static MemberEntry event(std::string_view name, const char* text)
    {
        MemberEntry e = entry(name, MemberKind::Event, MemberTier::BeforeProcedure, nullptr, nullptr);
        e.help = text;
        return e;
    }
    static MemberEntry setter(std::string_view name, Setter fn)
    {
        return entry(name, MemberKind::Set, MemberTier::BeforeProcedure, reinterpret_cast<MemberEntry::Fn>(fn),
                     [](MemberEntry::Fn f, ScrivoObject& o, MemberArgs* a) -> Ret
                     { return reinterpret_cast<Setter>(f)(static_cast<Self&>(o), *a) ? Ret::ok() : Ret::norun(); });
    }

private:
    static MemberEntry integerMethod(std::string_view name, MemberEntry::Fn fn, MemberTier tier,
                                     MemberEntry::IntegerMethodThunk plain)
    {
        MemberEntry e = entry(name, MemberKind::Method, tier, fn, nullptr);
        e.plainKind = MemberEntry::Plain::Integer;
        e.plain = reinterpret_cast<MemberEntry::Fn>(plain);
        // Called through plain, by the table and by the engine alike.
        e.thunk = [](MemberEntry::Fn, ScrivoObject&, MemberArgs*) -> Ret { return Ret::norun(); };
        return e;
    }
    static MemberEntry entry(std::string_view name, MemberKind kind, MemberTier tier, MemberEntry::Fn fn,
                             MemberEntry::Thunk thunk)
    {
        MemberEntry e;
        e.id = idOf(name);
        e.kind = kind;
        e.tier = tier;
        e.name = name.data();
        e.fn = fn;
        e.thunk = thunk;
        return e;
    }
};

// One class's members, sorted by id, with the way to its base class's
// dispatchers.
class SCRIVO_API MemberTable
{
public:
    // The base class's dispatchers, called non-virtually.
    using BaseCall = CFUNRESULT (*)(ScrivoObject& obj, int id, const Argument& args, CLALLFUNEXDATA* extra);
    using BaseGet = CFUNRESULT (*)(ScrivoObject& obj, int id);

    template <class Cls, class Base>
    static MemberTable make(std::initializer_list<MemberEntry> entries)
    {
        return make<Cls, Base>(std::vector<MemberEntry>(entries));
    }
    // The same from rows gathered elsewhere (a class whose members several
    // sources contribute).
    template <class Cls, class Base>
    static MemberTable make(std::vector<MemberEntry> entries)
    {
        const MemberTable* base = nullptr;
        bool baseDeclared = false;
        if constexpr (requires { typename Base::ScrivoTableClass; })
        {
            base = &Base::scriptMemberTable();
            baseDeclared = std::is_same_v<typename Base::ScrivoTableClass, Base>;
        }
        return MemberTable(
            std::move(entries), typeid(Cls), baseDeclared ? base : nullptr,
            [](ScrivoObject& o, int id, const Argument& a, CLALLFUNEXDATA* x)
            { return static_cast<Cls&>(o).Base::script_callfunc(id, a, x); },
            [](ScrivoObject& o, int id) { return static_cast<Cls&>(o).Base::script_getvalue(id); }, base);
    }

    // above: the table of the nearest base class with one, declared there or
    // above it (null: base).
    MemberTable(std::vector<MemberEntry> entries, const std::type_info& cls, const MemberTable* base,
                BaseCall baseCall, BaseGet baseGet, const MemberTable* above = nullptr);
    MemberTable(const MemberTable& other);
    MemberTable& operator=(const MemberTable&) = delete;

    // This table's own entry, null when it has none.
    const MemberEntry* find(int id, MemberKind kind) const;
    // The entry scripts reach: this table's, else its base class's when the
    // base class declared its own table (and so on up).
    const MemberEntry* findInherited(int id, MemberKind kind) const;
    const std::type_info& type() const { return *m_type; }
    // The base class's table when the base class declared its own, else null.
    const MemberTable* base() const { return m_base; }
    const std::vector<MemberEntry>& entries() const { return m_entries; }
    // The events the class raises, in the order written (kept apart from the
    // entries, which dispatch).
    const std::vector<MemberEntry>& events() const { return m_events; }

    // The dispatchers' work: true with out set when an entry answered.
    bool call(ScrivoObject& obj, int id, const Argument& args, CLALLFUNEXDATA* extra, CFUNRESULT& out) const;
    bool get(ScrivoObject& obj, int id, CFUNRESULT& out) const;
    bool set(ScrivoObject& obj, int id, ScriptObject* value, const char* name, ScrivoObject* owner) const;
    // The base class's dispatchers (past this table).
    CFUNRESULT callBase(ScrivoObject& obj, int id, const Argument& args, CLALLFUNEXDATA* extra) const
    {
        return m_baseCall(obj, id, args, extra);
    }
    CFUNRESULT getBase(ScrivoObject& obj, int id) const { return m_baseGet(obj, id); }

    // Whether the object has a procedure of that id (engine lock taken).
    static bool hasProcedure(ScrivoObject& obj, int id);

    // The tables of the classes this one's class derives from, its own
    // among them: line()[d] for d up to depth(), the root's first, this one
    // last.
    int depth() const { return m_depth; }
    const MemberTable* const* line() const { return m_line.data(); }
    // The first kNearLine of them, null past this one. Whether an object's
    // class is below a class whose table stands that near the root is then
    // one comparison at the slot of that table, with no bound to check; a
    // table deeper than that takes the last slot, which holds a table above
    // it, so that its classes are compared through line().
    static constexpr int kNearLine = 16;
    const MemberTable* const* nearLine() const { return m_near; }
    int nearSlot() const { return m_depth < kNearLine ? m_depth : kNearLine - 1; }

private:
    void adopt();
    std::vector<MemberEntry> m_entries;
    std::vector<MemberEntry> m_events;
    const std::type_info* m_type;
    const MemberTable* m_base;
    BaseCall m_baseCall;
    BaseGet m_baseGet;
    std::vector<const MemberTable*> m_line;
    int m_depth = 0;
    const MemberTable* m_near[kNearLine] = {};
};

namespace detail
{
[[gnu::always_inline]] inline bool entryServes(const MemberTable* t, const MemberEntry* e)
{
    return t == e->owner || (t && t->nearLine()[e->ownerSlot] == e->owner);
}
} // namespace detail

} // namespace script

// Declares a class's member table and the dispatchers that use it, in front
// of Base's. Define Cls::scriptMemberTable() with MemberTable::make<Cls, Base>.
#define SCRIVO_MEMBER_TABLE(Cls, Base)                                                                              \
public:                                                                                                             \
    using ScrivoTableClass = Cls;                                                                                   \
    static const ::script::MemberTable& scriptMemberTable();                                                        \
    const ::script::MemberTable* script_memberTable() override { return &Cls::scriptMemberTable(); }              \
    ::script::CFUNRESULT script_callfunc(int id_, const ::script::Argument& args_, ::script::CLALLFUNEXDATA* extra_) \
        override                                                                                                    \
    {                                                                                                               \
        ::script::CFUNRESULT r_;                                                                                    \
        if (Cls::scriptMemberTable().call(*this, id_, args_, extra_, r_))                                           \
            return r_;                                                                                              \
        return Base::script_callfunc(id_, args_, extra_);                                                           \
    }                                                                                                               \
    ::script::CFUNRESULT script_getvalue(int id_) override                                                          \
    {                                                                                                               \
        ::script::CFUNRESULT r_;                                                                                    \
        if (Cls::scriptMemberTable().get(*this, id_, r_))                                                           \
            return r_;                                                                                              \
        return Base::script_getvalue(id_);                                                                          \
    }                                                                                                               \
    bool script_setvalue(int id_, ::script::ScriptObject* value_, const char* name_, ::script::ScrivoObject* owner_) \
        override                                                                                                    \
    {                                                                                                               \
        return Cls::scriptMemberTable().set(*this, id_, value_, name_, owner_) ||                                   \
               Base::script_setvalue(id_, value_, name_, owner_);                                                   \
    }
