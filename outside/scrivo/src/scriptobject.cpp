// The counted script value, hashed texts, argument lists and call results.
#include <cstring>

#include "gmlfront.h"
#include "ixprobe.h"
#include "scriptvalue.h"

namespace script
{
// Counted script values whose base class answers every request with a neutral default, such as 0,
// false or an empty reference, for derived kinds to replace. A text works out its id on demand, so
// names can be looked up by number. Argument lists come in two forms: Argument points at an array
// or holds one string itself, while ARGS builds a list and keeps its objects alive. An object's
// life ends in Release, which hands the last reference to DeleteThis.
CHashString::CHashString(const char* text) : m_text(text ? text : "") {}

CHashString::CHashString(const char* text, int length) : m_text(text ? text : "", text ? length : 0) {}

int CHashString::code() const
{
    // The id is worked out on the first call and kept, so a text never used as a name costs no
    // hash.
    if (!m_hashed)
    {
        m_code = gml::nameId(std::string_view(m_text, static_cast<size_t>(m_text.GetLength())));
        m_hashed = true;
    }
    return m_code;
}

int CHashString::hascord(const char* name, int length)
{
    // A length of -1 means the name ends at its null byte; a null name or a lower length gives 0.
    // With length 3, "window" is hashed as "win".
    if (!name || length < -1)
        return 0;
    return gml::nameId(std::string_view(name, length == -1 ? std::strlen(name) : static_cast<size_t>(length)));
}

Argument::Argument(const char* text) : m_objs(&m_held), m_count(1), m_held(new StringObject(text ? text : ""))
{
    m_held->AddRef();
}

Argument::Argument(const Argument& other) : m_objs(other.m_objs), m_count(other.m_count), m_held(other.m_held)
{
    // When the other list holds its own string, its m_objs points into that object, so the copy
    // must point at its own m_held instead. Otherwise both share an array that neither owns.
    if (m_held)
    {
        m_held->AddRef();
        m_objs = &m_held;
    }
}

Argument& Argument::operator=(const Argument& other)
{
    if (this != &other)
    {
        // The new object gains its reference before the old one loses its own, so nothing is
        // destroyed midway when both are the same object.
        ScriptObject* old = m_held;
        m_held = other.m_held;
        if (m_held)
            m_held->AddRef();
        m_objs = m_held ? &m_held : other.m_objs;
        m_count = other.m_count;
        if (old)
            old->Release();
    }
    return *this;
}

Argument::~Argument()
{
    if (m_held)
        m_held->Release();
}

ARGS::ARGS(ScriptObject* object) { add(object); }
ARGS::ARGS(long value) { add(value); }
ARGS::ARGS(long a, long b)
{
    add(a);
    add(b);
}
ARGS::ARGS(const char* text) { add(text); }
ARGS::ARGS(const ARGS& other) : m_refs(other.m_refs), m_ptrs(other.m_ptrs) {}
ARGS& ARGS::operator=(const ARGS& other)
{
    if (this != &other)
    {
        m_refs = other.m_refs;
        m_ptrs = other.m_ptrs;
    }
    return *this;
}

void ARGS::add(ScriptObject* object)
{
    m_refs.emplace_back(object);
    m_ptrs.push_back(object);
}
void ARGS::add(long value) { add(new LongObject(value)); }
void ARGS::add(double value) { add(new DoubleObject(value)); }
void ARGS::add(const char* text) { add(new StringObject(text)); }

ScriptObject* CFUNRESULT::to_scriptobject() const
{
    // A call that ran without a result gives the null object, while one that did not run gives
    // nullptr, so the two can be told apart.
    if (m_value)
        return m_value.get();
    return IsCall() ? NullObject::instance() : nullptr;
}

ScriptObject::~ScriptObject() = default;

long ScriptObject::GetRef() { return m_ref.load(); }

long ScriptObject::AddRef() { return m_ref.fetch_add(1) + 1; }

long ScriptObject::Release()
{
    // fetch_sub returns the count before the step: from 2 this gives 1 and the object stays, from
    // 1 it gives 0 and the object goes.
    long n = m_ref.fetch_sub(1) - 1;
    if (n > 0)
        return n;
    if (n == 0)
    {
        DeleteThis();
        return 0;
    }
    // Released more often than referenced: the object stays, its count back
    // at 0, and the fault is traced.
    m_ref.fetch_add(1);
    ixprobe::getInstance()->trace("script object released below zero: %s\n",
                                  static_cast<const char*>(type_name()));
    return 0;
}

// Lowers the count without ever deleting, even at 0.
long ScriptObject::_DecRef() { return m_ref.fetch_sub(1) - 1; }

VREF ScriptObject::QueryInterface(const qfx_singlebyte::XString& name)
{
    return name == type_name() ? VREF(this) : VREF();
}

void ScriptObject::DeleteThis() { delete this; }

qfx_singlebyte::XString ScriptObject::type_name() { return "ScriptObject"; }

VREF ScriptObject::new_object(const char*, unsigned) { return VREF(); }

VREF ScriptObject::duplicate(const char*, unsigned) { return VREF(this); }

bool ScriptObject::is_reftype() { return false; }

long ScriptObject::to_long() { return 0; }

double ScriptObject::to_double() { return 0; }

CHashString ScriptObject::to_string() { return CHashString(type_name()); }

VREF ScriptObject::calloperator(int, const Argument&) { return VREF(); }

VREF ScriptObject::invertoperator(int, const Argument&) { return VREF(); }

VREF ScriptObject::callfunc(const CHashString&, const Argument&) { return VREF(); }

VREF ScriptObject::getvalue(const CHashString&) { return VREF(); }

bool ScriptObject::setvalue(const CHashString&, ScriptObject*) { return false; }

VREF ScriptObject::exuviate() { return VREF(this); }

int ScriptObject::QueryInterface2(uint64_t, void** out)
{
    if (out)
        *out = nullptr;
    return 0;
}
} // namespace script
