// The engine's value classes.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "scriptvalue.h"

namespace script
{
namespace
{
using XString = qfx_singlebyte::XString;

// Numbers and texts are made and dropped at every call between scripts and
// native members, so each thread keeps a few freed blocks of each size for
// the next one. Sanitizer builds allocate plainly, so that they see every
// use of a freed value.
#if defined(__SANITIZE_ADDRESS__)
#define SCRIVO_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SCRIVO_POOL 0
#endif
#endif
#ifndef SCRIVO_POOL
#define SCRIVO_POOL 1
#endif

// The pool is keyed by size alone, so two classes of equal size share one list in each thread.
// Blocks come from the plain operator new whether pooled or not, so a block may be taken on one
// thread and put back on another: it joins the list of the thread that frees it.
template <size_t Size>
class BlockPool
{
public:
    static void* get()
    {
#if SCRIVO_POOL
        // The count is also the index one past the last block, so the most recently freed block is
        // handed out first. An empty or absent list falls through to a plain allocation.
        if (List* l = list(); l && l->count > 0)
            return l->blocks[--l->count];
#endif
        return ::operator new(Size);
    }
    static void put(void* p)
    {
#if SCRIVO_POOL
        // At 256 kept blocks the list is full and further ones go back to the heap, which bounds
        // what an idle thread holds for each size.
        if (List* l = list(); l && l->count < kKeep)
        {
            l->blocks[l->count++] = p;
            return;
        }
#endif
        ::operator delete(p);
    }

private:
    static constexpr size_t kKeep = 256;
    struct List
    {
        void* blocks[kKeep];
        size_t count = 0;
    };
    // Owns the thread's list: made on the thread's first use, its blocks
    // freed when the thread ends. Values dropped after that are freed
    // plainly.
    struct Owner
    {
        List list;
        Owner() { t_list = &list; }
        ~Owner()
        {
            // The pointer is cleared before the blocks are freed, so a later get or put on this
            // thread cannot reach the dying list.
            t_list = nullptr;
            t_gone = true;
            for (size_t i = 0; i < list.count; ++i)
                ::operator delete(list.blocks[i]);
        }
    };
    // A plain pointer in the static TLS block, read without a call: the
    // pool sits on every call between scripts and native members.
    [[gnu::tls_model("initial-exec")]] static inline thread_local List* t_list = nullptr;
    // Tells "not made yet" from "already destroyed", as t_list is null in both states. Without it,
    // a value dropped late in thread exit would try to use the owner again.
    [[gnu::tls_model("initial-exec")]] static inline thread_local bool t_gone = false;
    static List* list()
    {
        if (List* l = t_list) [[likely]]
            return l;
        return firstUse();
    }
    [[gnu::noinline]] static List* firstUse()
    {
        if (t_gone)
            return nullptr;
        // On the heap: the library's thread-local block must stay small, as
        // it is taken from the static TLS space left when it is loaded.
        thread_local std::unique_ptr<Owner> owner(new Owner);
        // Constructing the owner has set t_list, so from now on list() answers without coming
        // here.
        return t_list;
    }
};

// A derived class inherits its base's operator new, so the size can be larger than T. Such a
// request goes to the plain heap, and poolDelete must make the same test, or a block of the wrong
// size would enter the pool.
template <class T>
void* poolNew(size_t size)
{
    return size == sizeof(T) ? BlockPool<sizeof(T)>::get() : ::operator new(size);
}

template <class T>
void poolDelete(void* p, size_t size)
{
    if (size == sizeof(T))
        BlockPool<sizeof(T)>::put(p);
    else
        ::operator delete(p);
}

CHashString formatDouble(double v)
{
    char buf[64];
    // Fourteen significant digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3. The g
    // format also drops trailing zeros, so 3.0 prints as 3, and 1e20 as 1e+20.
    std::snprintf(buf, sizeof buf, "%.14g", v);
    return CHashString(buf);
}

// The number a text starts with, by C's rules: white space, a sign, then
// 0x and hex digits or decimal digits; clamped at the 64-bit limits.
long leadingInteger(const char* s)
{
    while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n')
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    int base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
    {
        base = 16;
        s += 2;
    }
    // The magnitude is gathered unsigned, and the sign is applied at the end. "-0x10" gives -16,
    // "12abc" gives 12, and a text without leading digits gives 0.
    unsigned long v = 0;
    bool overflow = false;
    for (;; ++s)
    {
        int d;
        if (*s >= '0' && *s <= '9')
            d = *s - '0';
        else if (base == 16 && *s >= 'a' && *s <= 'f')
            d = *s - 'a' + 10;
        else if (base == 16 && *s >= 'A' && *s <= 'F')
            d = *s - 'A' + 10;
        else
            break;
        // Tests v * base + d against the unsigned limit without computing it, since the product
        // itself would wrap. After an overflow the remaining digits are still scanned, but the
        // flag decides the result.
        if (v > (ULONG_MAX - static_cast<unsigned long>(d)) / static_cast<unsigned long>(base))
            overflow = true;
        else
            v = v * static_cast<unsigned long>(base) + static_cast<unsigned long>(d);
    }
    // The negative range reaches one further than the positive: a magnitude of LONG_MAX + 1 is
    // exactly LONG_MIN and is no overflow. Subtracting from zero in unsigned arithmetic avoids
    // negating a signed value that has no positive counterpart.
    if (negative)
        return overflow || v > static_cast<unsigned long>(LONG_MAX) + 1 ? LONG_MIN
                                                                         : static_cast<long>(0 - v);
    return overflow || v > static_cast<unsigned long>(LONG_MAX) ? LONG_MAX : static_cast<long>(v);
}

// The answer to a type query for a class with no parent to ask: a reference to the object when the
// name matches, otherwise an empty one. Derived classes test their own name first and then pass
// the query to their base.
VREF self(ScriptObject* o, const XString& name, const char* own)
{
    return name == own ? VREF(o) : VREF();
}
} // namespace

NullObject* NullObject::instance()
{
    // Never freed: results hand it out from any library until the end.
    static NullObject* const null = []
    {
        auto* n = new NullObject();
        // This extra reference is never released, so callers dropping theirs cannot bring the
        // count to zero.
        n->AddRef();
        return n;
    }();
    return null;
}

XString NullObject::type_name() { return "NullObject"; }

// LongObject.
XString LongObject::type_name() { return "LongObject"; }
VREF LongObject::QueryInterface(const XString& name) { return self(this, name, "LongObject"); }
VREF LongObject::new_object(const char*, unsigned) { return VREF(new LongObject()); }
CHashString LongObject::to_string()
{
    // The longest result, the 64-bit minimum, takes 20 characters and a terminator.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld", m_value);
    return CHashString(buf);
}
void* LongObject::operator new(size_t size) { return poolNew<LongObject>(size); }
void LongObject::operator delete(void* block, size_t size) { poolDelete<LongObject>(block, size); }

XString Long64Object::type_name() { return "Long64Object"; }
VREF Long64Object::QueryInterface(const XString& name)
{
    return name == "Long64Object" ? VREF(this) : LongObject::QueryInterface(name);
}
VREF Long64Object::new_object(const char*, unsigned) { return VREF(new Long64Object()); }

// DoubleObject.
XString DoubleObject::type_name() { return "DoubleObject"; }
VREF DoubleObject::QueryInterface(const XString& name) { return self(this, name, "DoubleObject"); }
VREF DoubleObject::new_object(const char*, unsigned) { return VREF(new DoubleObject()); }
long DoubleObject::to_long()
{
    // NaN fails both range tests below and would reach the cast, whose result is undefined for it.
    if (std::isnan(m_value))
        return 0;
    // The literal is not representable as a double and rounds up to 2^63, so the test must include
    // equality: 2^63 itself no longer fits a long. Values inside the limits are truncated toward
    // zero, -2.9 to -2.
    if (m_value >= 9223372036854775807.0)
        return LONG_MAX;
    if (m_value <= -9223372036854775808.0)
        return LONG_MIN;
    return static_cast<long>(m_value);
}
CHashString DoubleObject::to_string() { return formatDouble(m_value); }
void* DoubleObject::operator new(size_t size) { return poolNew<DoubleObject>(size); }
void DoubleObject::operator delete(void* block, size_t size) { poolDelete<DoubleObject>(block, size); }

// StringObject.
XString StringObject::type_name() { return "StringObject"; }
VREF StringObject::QueryInterface(const XString& name) { return self(this, name, "StringObject"); }
VREF StringObject::new_object(const char*, unsigned) { return VREF(new StringObject()); }
long StringObject::to_long() { return leadingInteger(m_text); }
double StringObject::to_double()
{
    const char* s = m_text;
    // Hex texts take the integer path, so they give the same number as to_long, clamping included.
    // "0x1.8" gives 1 here, where strtod would read a hex fraction and give 1.5.
    if (std::strstr(s, "0x") || std::strstr(s, "0X"))
        return static_cast<double>(leadingInteger(s));
    return std::strtod(s, nullptr);
}
void* StringObject::operator new(size_t size) { return poolNew<StringObject>(size); }
void StringObject::operator delete(void* block, size_t size) { poolDelete<StringObject>(block, size); }

// Vectors.
namespace
{
// A null value counts as zero, which the constructors, setvalue and the factory all rely on.
float componentValue(ScriptObject* v) { return v ? static_cast<float>(v->to_double()) : 0.0f; }
} // namespace

Vector2Object::Vector2Object(ScriptObject* x, ScriptObject* y)
    : Vector2Object(componentValue(x), componentValue(y))
{
}
Vector3Object::Vector3Object(ScriptObject* x, ScriptObject* y, ScriptObject* z)
    : Vector3Object(componentValue(x), componentValue(y), componentValue(z))
{
}
Vector4Object::Vector4Object(ScriptObject* x, ScriptObject* y, ScriptObject* z, ScriptObject* w)
    : Vector4Object(componentValue(x), componentValue(y), componentValue(z), componentValue(w))
{
}

int Vector2Object::componentOf(const char* name) const
{
    // Only one-letter names are components; null, empty and longer names are refused before the
    // letter is looked at.
    if (!name || !name[0] || name[1])
        return -1;
    int i = name[0] == 'x' ? 0 : name[0] == 'y' ? 1 : name[0] == 'z' ? 2 : name[0] == 'w' ? 3 : -1;
    // The bound comes from components(), so "z" maps to 2 and is refused on a vector with two
    // components but accepted on one with three.
    return i < components() ? i : -1;
}

XString Vector2Object::type_name() { return "Vector2Object"; }
VREF Vector2Object::QueryInterface(const XString& name) { return self(this, name, "Vector2Object"); }
VREF Vector2Object::new_object(const char*, unsigned) { return VREF(new Vector2Object()); }
CHashString Vector2Object::to_string()
{
    std::string s;
    // Going by components() lets longer vectors use the same loop. Two components 1 and 2.5 print
    // as "1,2.5", each with at most six significant digits.
    for (int i = 0; i < components(); ++i)
    {
        char buf[32];
        std::snprintf(buf, sizeof buf, i ? ",%g" : "%g", static_cast<double>(data()[i]));
        s += buf;
    }
    return CHashString(s.c_str());
}
VREF Vector2Object::getvalue(const CHashString& name)
{
    int i = componentOf(name);
    // The result is a new number object, so changing it leaves the vector alone; writing goes
    // through setvalue.
    return i < 0 ? VREF() : VREF(new DoubleObject(data()[i]));
}
bool Vector2Object::setvalue(const CHashString& name, ScriptObject* value)
{
    int i = componentOf(name);
    if (i < 0)
        return false;
    data()[i] = componentValue(value);
    return true;
}

XString Vector3Object::type_name() { return "Vector3Object"; }
VREF Vector3Object::QueryInterface(const XString& name)
{
    return name == "Vector3Object" ? VREF(this) : Vector2Object::QueryInterface(name);
}
VREF Vector3Object::new_object(const char*, unsigned) { return VREF(new Vector3Object()); }

XString Vector4Object::type_name() { return "Vector4Object"; }
VREF Vector4Object::QueryInterface(const XString& name)
{
    return name == "Vector4Object" ? VREF(this) : Vector3Object::QueryInterface(name);
}
VREF Vector4Object::new_object(const char*, unsigned) { return VREF(new Vector4Object()); }

// ArrayObject.
ScriptObject* ArrayObject::get(int index) const
{
    // Null means either an index out of range or an empty slot. The pointer is borrowed from the
    // array's reference, so a caller that changes the array must first take its own.
    return index >= 0 && index < size() ? m_items[static_cast<size_t>(index)].get() : nullptr;
}

bool ArrayObject::set(int index, ScriptObject* value)
{
    if (index < 0 || index >= MAX_LENGTH)
        return false;
    // Writing past the end grows the array and leaves the gap empty: setting index 5 in an array
    // of two gives length 6, with slots 2 to 4 empty.
    if (index >= size())
        m_items.resize(static_cast<size_t>(index) + 1);
    m_items[static_cast<size_t>(index)] = value;
    return true;
}

void ArrayObject::push(ScriptObject* value)
{
    // A full array ignores the value without reporting it; scripts can tell from the size that
    // push returns.
    if (size() < MAX_LENGTH)
        m_items.emplace_back(value);
}

XString ArrayObject::type_name() { return "ArrayObject"; }
VREF ArrayObject::QueryInterface(const XString& name) { return self(this, name, "ArrayObject"); }
VREF ArrayObject::new_object(const char*, unsigned) { return VREF(new ArrayObject()); }

CHashString ArrayObject::to_string()
{
    XString s;
    for (int i = 0; i < size(); ++i)
    {
        if (i)
            s += ",";
        // An empty slot adds nothing but keeps its comma, so 1, empty, 3 prints as "1,,3".
        if (ScriptObject* v = get(i))
            s += v->to_string().str();
    }
    return CHashString(s);
}

// Names are compared with case significant. An unknown name gives an empty reference, as do the
// calls that have no result.
VREF ArrayObject::callfunc(const CHashString& name, const Argument& args)
{
    const char* n = name;
    if (std::strcmp(n, "push") == 0 || std::strcmp(n, "add") == 0)
    {
        for (int i = 0; i < args.size(); ++i)
            push(args[i]);
        return VREF(new LongObject(size()));
    }
    if (std::strcmp(n, "pop") == 0)
    {
        if (m_items.empty())
            return VREF();
        // Taking a reference first keeps the object alive when the array drops its own.
        VREF last = m_items.back();
        m_items.pop_back();
        return last;
    }
    if (std::strcmp(n, "size") == 0)
        return VREF(new LongObject(size()));
    if (std::strcmp(n, "clear") == 0)
    {
        clear();
        return VREF();
    }
    // A missing or null first argument becomes -1, which the range checks of get, set, insert and
    // remove all refuse.
    int index = args.size() > 0 && args[0] ? static_cast<int>(args[0]->to_long()) : -1;
    if (std::strcmp(n, "get") == 0)
        return VREF(get(index));
    if (std::strcmp(n, "set") == 0)
    {
        set(index, args[1]);
        return VREF();
    }
    if (std::strcmp(n, "insert") == 0)
    {
        // An index equal to the size is allowed and appends. Unlike set, insert never leaves a
        // gap: anything beyond the end is ignored.
        if (index >= 0 && index <= size() && size() < MAX_LENGTH)
            m_items.insert(m_items.begin() + index, VREF(args[1]));
        return VREF();
    }
    if (std::strcmp(n, "remove") == 0)
    {
        if (index < 0 || index >= size())
            return VREF();
        VREF gone = m_items[static_cast<size_t>(index)];
        m_items.erase(m_items.begin() + index);
        return gone;
    }
    return VREF();
}

VREF ArrayObject::getvalue(const CHashString& name)
{
    if (std::strcmp(name, "length") == 0)
        return VREF(new LongObject(size()));
    return VREF();
}

// VARDATA.
void VARDATA::setInt(long value)
{
    // The type decides which member is read. The setters leave the members of other types as they
    // were, so the type must change together with the value.
    m_type = INT;
    m_int = value;
}
void VARDATA::setFloat(float value)
{
    m_type = FLOAT;
    m_float = value;
}
void VARDATA::copyStr(const char* text, int length)
{
    m_type = STRING;
    if (!text)
        m_bytes.Empty();
    else
        m_bytes = length < 0 ? XString(text) : XString(text, length);
}
void VARDATA::copyVoid(const void* data, int length)
{
    m_type = BYTES;
    m_bytes = data && length > 0 ? XString(static_cast<const char*>(data), length) : XString();
}
XString VARDATA::type_name() { return "VARDATA"; }
VREF VARDATA::QueryInterface(const XString& name) { return self(this, name, "VARDATA"); }
VREF VARDATA::new_object(const char*, unsigned) { return VREF(new VARDATA()); }
long VARDATA::to_long()
{
    switch (m_type)
    {
    case INT: return m_int;
    // Going through DoubleObject reuses its handling of NaN and its clamping, so a float of 1e30
    // gives LONG_MAX.
    case FLOAT: return DoubleObject(m_float).to_long();
    case STRING:
    case BYTES: return leadingInteger(m_bytes);
    default: return 0;
    }
}
double VARDATA::to_double()
{
    switch (m_type)
    {
    case INT: return static_cast<double>(m_int);
    case FLOAT: return m_float;
    case STRING:
    case BYTES: return std::strtod(m_bytes, nullptr);
    default: return 0;
    }
}
CHashString VARDATA::to_string()
{
    switch (m_type)
    {
    case INT: return LongObject(m_int).to_string();
    // The float is widened before printing, so its own rounding shows: 0.1f prints as
    // 0.10000000149012.
    case FLOAT: return formatDouble(m_float);
    case STRING:
    case BYTES: return CHashString(m_bytes);
    default: return CHashString();
    }
}

// FactoryObject.
XString FactoryObject::type_name() { return "FactoryObject"; }

// Calling a factory like a function makes an object with new_object and then fills it by its value
// kind. Objects of other kinds are returned as made, with the arguments unused.
VREF FactoryObject::calloperator(int kind, const Argument& args)
{
    if (kind != CALL_OPERATOR)
        return VREF();
    VREF made = new_object("", 0);
    if (!made)
        return made;
    if (made->valueKind() == ValueKind::Vector)
    {
        auto* v = static_cast<Vector2Object*>(made.get());
        // Stops at the shorter of the two: surplus arguments are ignored, and components without
        // one keep what new_object gave them. The cast to the two-component class serves longer
        // vectors too, as they derive from it.
        for (int i = 0; i < args.size() && i < v->components(); ++i)
            v->data()[i] = componentValue(args[i]);
    }
    else if (made->valueKind() == ValueKind::Array)
    {
        for (int i = 0; i < args.size(); ++i)
            static_cast<ArrayObject*>(made.get())->push(args[i]);
    }
    return made;
}
} // namespace script
