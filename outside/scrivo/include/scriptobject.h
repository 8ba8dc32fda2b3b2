#pragma once
// The counted script value every object of the engine derives from, the
// counted reference VREF, the hashed text CHashString, argument lists and the
// result of a member call.
//
// Counting rule: a new script object has count 0 and belongs to the first
// VREF that takes it; the Release that brings the count to 0 hands the object
// to its DeleteThis. Objects kept on the stack or inside another object get
// one extra AddRef from their owner, so no Release ever deletes them.
#include <atomic>
#include <cstdint>
#include <vector>

#include "qfxstring.h"
#include "scrivo_api.h"

namespace script
{
class ScriptObject;
class ScrivoObject;

// A counted reference: binding takes a reference, dropping releases it.
template <class T>
class VREFT
{
public:
    constexpr VREFT() noexcept : m_p(nullptr) {}
    VREFT(T* p) noexcept : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    VREFT(const VREFT& other) noexcept : VREFT(other.m_p) {}
    VREFT(VREFT&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    ~VREFT()
    {
        if (m_p)
            m_p->Release();
    }
    // The new object is referenced before the old one goes, so an old object
    // that owns the new one cannot take it down with it.
    VREFT& operator=(T* p) noexcept
    {
        if (p != m_p)
        {
            if (p)
                p->AddRef();
            T* old = m_p;
            m_p = p;
            if (old)
                old->Release();
        }
        return *this;
    }
    VREFT& operator=(const VREFT& other) noexcept { return *this = other.m_p; }
    VREFT& operator=(VREFT&& other) noexcept
    {
        if (this != &other)
        {
            T* old = m_p;
            m_p = other.m_p;
            other.m_p = nullptr;
            if (old)
                old->Release();
        }
        return *this;
    }

    T* get() const noexcept { return m_p; }
    operator T*() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    T& operator*() const noexcept { return *m_p; }
    // Gives up the reference without releasing it.
    T* detach() noexcept
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }

private:
    T* m_p;
};
using VREF = VREFT<ScriptObject>;

// A GBK text and its name id (hascord of its bytes), worked out when first
// asked for.
class SCRIVO_API CHashString
{
public:
    CHashString() = default;
    CHashString(const char* text);
    CHashString(const char* text, int length);
    CHashString(const qfx_singlebyte::XString& text) : m_text(text) {}

    const qfx_singlebyte::XString& str() const { return m_text; }
    operator const char*() const { return m_text; }
    int GetLength() const { return m_text.GetLength(); }
    // The id of the text: the same as ScrivoObject::hascord of its bytes.
    int code() const;

    // The id of a name without interning it (length -1: up to the zero).
    static int hascord(const char* name, int length = -1);

private:
    qfx_singlebyte::XString m_text;
    mutable int m_code = 0;
    mutable bool m_hashed = false;
};

// The arguments of a call: an array of objects and its count. Reading past
// the count answers null.
struct SCRIVO_API Argument
{
    ScriptObject* const* m_objs = nullptr;
    int m_count = 0;
    // The one value a list made from a text holds (a reference).
    ScriptObject* m_held = nullptr;

    Argument() = default;
    Argument(ScriptObject* const* objs, int count) : m_objs(objs), m_count(objs ? count : 0) {}
    // A list of one new string object made from the text (null: an empty
    // text).
    Argument(const char* text);
    Argument(const Argument& other);
    Argument& operator=(const Argument& other);
    ~Argument();
    int size() const { return m_count; }
    int getCount() const { return m_count; }
    ScriptObject* operator[](int i) const { return i >= 0 && i < m_count ? m_objs[i] : nullptr; }
};

// An argument list that holds a reference to each of its values.
class SCRIVO_API ARGS
{
public:
    ARGS() = default;
    explicit ARGS(ScriptObject* object);
    explicit ARGS(long value);
    explicit ARGS(int value) : ARGS(static_cast<long>(value)) {}
    ARGS(long a, long b);
    explicit ARGS(const char* text);
    ARGS(const ARGS& other);
    ARGS& operator=(const ARGS& other);

    void add(ScriptObject* object);
    void add(long value);
    void add(double value);
    void add(const char* text);
    int size() const { return static_cast<int>(m_ptrs.size()); }
    ScriptObject* operator[](int i) const { return Argument(*this)[i]; }
    operator Argument() const { return Argument(m_ptrs.data(), size()); }

private:
    std::vector<VREF> m_refs;
    std::vector<ScriptObject*> m_ptrs;
};

// What a member call answers: not handled, handled (with or without a
// value) or failed. A failed call counts as handled.
class SCRIVO_API CFUNRESULT
{
public:
    enum State : int8_t
    {
        NORUN = 0,
        OK = 1,
        ERR = 2,
        // The engine's own marker: the object has a procedure of that name and
        // the engine's caller runs it (see CLALLFUNEXDATA::deferProcedure).
        DEFER = 3,
    };

    constexpr CFUNRESULT() noexcept : m_state(NORUN) {}
    // 0: not handled; any other number: handled without a value.
    constexpr CFUNRESULT(int ran) noexcept : m_state(ran ? OK : NORUN) {}
    constexpr CFUNRESULT(State state) noexcept : m_state(state) {}
    // Handled; the value (when not null) is the call's answer.
    CFUNRESULT(const VREF& value) noexcept : m_value(value), m_state(OK) {}
    CFUNRESULT(VREF&& value) noexcept : m_value(static_cast<VREF&&>(value)), m_state(OK) {}
    CFUNRESULT(ScriptObject* value) noexcept : m_value(value), m_state(OK) {}

    bool IsCall() const { return m_state != NORUN; }
    bool isError() const { return m_state == ERR; }
    bool isDeferred() const { return m_state == DEFER; }
    // Whether the call answered a value; "returned nothing" is handled and
    // holds none.
    bool hasValue() const { return m_value.get() != nullptr; }
    State state() const { return m_state; }
    // The answer. Never null for a handled call: a call that answered
    // nothing gives the shared null object (NullObject, integer 0, empty
    // text). Null when the call was not handled.
    ScriptObject* to_scriptobject() const;
    const VREF& value() const { return m_value; }

private:
    VREF m_value;
    State m_state;
};

constinit inline const CFUNRESULT CFUN_OK{CFUNRESULT::OK};
constinit inline const CFUNRESULT CFUN_ERR{CFUNRESULT::ERR};
constinit inline const CFUNRESULT CFUN_NORUN{CFUNRESULT::NORUN};

// The extra data of a member call: the member's name, the object from whose
// script the call comes, a pointer and a number of the caller's, and what the
// called member may fill in (an object and a number).
struct CLALLFUNEXDATA
{
    const char* name = nullptr;
    ScrivoObject* caller = nullptr;
    void* data = nullptr;
    long number = 0;
    VREF result;
    long resultNumber = 0;
    // Set by the engine when it calls a member from a script: the root
    // dispatcher then answers CFUNRESULT::DEFER for a procedure instead of
    // running it, and the script runs it itself.
    bool deferProcedure = false;
    // The object the engine asked; only its root dispatcher defers. A native
    // member that hands this call data on to another object has that
    // object's procedure run there and then.
    ScrivoObject* deferFor = nullptr;

    CLALLFUNEXDATA() = default;
    CLALLFUNEXDATA(const char* n, ScrivoObject* c, void* d = nullptr, long num = 0)
        : name(n), caller(c), data(d), number(num)
    {
    }
};

// What kind of value an object is; lets the engine convert values to script
// values without asking each object by name.
enum class ValueKind : uint8_t
{
    Object,
    Null,
    Long,
    Double,
    String,
    Vector,
    Array,
    Data,
    Factory,
};

class SCRIVO_API ScriptObject
{
public:
    ScriptObject() noexcept : m_kind(ValueKind::Object) {}
    // A copy is a new object: its count and state start afresh.
    ScriptObject(const ScriptObject& other) noexcept : m_kind(other.m_kind) {}
    ScriptObject& operator=(const ScriptObject&) noexcept { return *this; }
    virtual ~ScriptObject();

    virtual long GetRef();
    virtual long AddRef();
    // Drops one reference; at 0 the object goes to DeleteThis. A release
    // below 0 is traced and leaves the object alone.
    virtual long Release();
    // The object viewed as the named class (exact name), or empty.
    virtual VREF QueryInterface(const qfx_singlebyte::XString& name);
    // Destroys and frees the object; the default deletes it.
    virtual void DeleteThis();
    virtual qfx_singlebyte::XString type_name();
    virtual VREF new_object(const char* text, unsigned number);
    virtual VREF duplicate(const char* text, unsigned number);
    // Whether the object is passed by reference (objects) or by value.
    virtual bool is_reftype();
    virtual long to_long();
    virtual double to_double();
    virtual CHashString to_string();
    // An operator applied to the value; kind 58 (CALL_OPERATOR) is a call
    // of the value with an argument list.
    virtual VREF calloperator(int kind, const Argument& args);
    virtual VREF invertoperator(int kind, const Argument& args);
    // A member call, read and write by name on a value.
    virtual VREF callfunc(const CHashString& name, const Argument& args);
    virtual VREF getvalue(const CHashString& name);
    virtual bool setvalue(const CHashString& name, ScriptObject* value);
    // The value behind a wrapper (the object itself for every other value).
    virtual VREF exuviate();
    // Another interface of the object by 64-bit id; 1 and *out set when found.
    virtual int QueryInterface2(uint64_t id, void** out);

    // Drops one reference without ever destroying the object: a creator
    // that held a new object while building it hands it over at count 0.
    long _DecRef();

    // 0 live, 1 destroyed.
    void _setActive(char state) { m_state = state; }
    char _getActive() const { return m_state; }
    bool isDestroyed() const { return m_state == 1; }
    ValueKind valueKind() const { return m_kind; }

    static constexpr int CALL_OPERATOR = 58;

private:
    // Only the engine's value classes are values: the engine reads them by
    // their kind without asking each by name.
    friend class NullObject;
    friend class LongObject;
    friend class DoubleObject;
    friend class StringObject;
    friend class Vector2Object;
    friend class ArrayObject;
    friend class VARDATA;
    friend class FactoryObject;
    explicit ScriptObject(ValueKind kind) noexcept : m_kind(kind) {}

    std::atomic<long> m_ref{0};
    ValueKind m_kind;
    char m_state = 0;
};

} // namespace script

using script::VREF;
