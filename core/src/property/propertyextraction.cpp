// Property sets for editors and the float text of their values.
#include "propertyextraction.h"

#include <cmath>
#include <cstring>

#include "qfxformat.h"

PropertyExtractionBase::VariableBase::VariableBase(int readOnly, const char* id, const char* group,
                                                   const char* name, const char* describe, const char* editor,
                                                   const char* rule)
    : m_readOnly(readOnly), m_id(id), m_group(group ? group : ""), m_name(name), m_describe(describe),
      m_editor(editor), m_rule(rule)
{
}

// The base versions of GetValue and SetValue report 0 and leave their argument untouched.
int PropertyExtractionBase::VariableBase::GetValue(qfx_singlebyte::XString&)
{
    return 0;
}

int PropertyExtractionBase::VariableBase::SetValue(const char*)
{
    return 0;
}

PropertyExtractionBase::PropertyExtractionBase(void* object) : m_object(object) {}

PropertyExtractionBase::~PropertyExtractionBase() = default;

HRESULT PropertyExtractionBase::QueryInterface(REFIID riid, void** ppvObject)
{
    if (!ppvObject)
        return E_POINTER;
    if (!IsEqualGUID(riid, IID_IUnknown))
        return E_NOINTERFACE;
    *ppvObject = static_cast<IUnknown*>(this);
    // The pointer handed out carries its own reference, which the caller must give back with
    // Release.
    AddRef();
    return S_OK;
}

ULONG PropertyExtractionBase::AddRef()
{
    return static_cast<ULONG>(m_refs.fetch_add(1, std::memory_order_relaxed) + 1);
}

ULONG PropertyExtractionBase::Release()
{
    // The count is kept in a local because the object no longer exists after the delete.
    // Acquire-release ordering makes other threads' last writes visible before destruction.
    const int32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

int PropertyExtractionBase::GetObjectSize()
{
    return static_cast<int>(sizeof(PropertyExtractionBase));
}

void PropertyExtractionBase::AddProperty(const char* group, PropertyDescribe* property)
{
    // A null group is filed under the empty name. The set holds the bare pointer, so the property
    // must outlive its entry.
    m_set[group ? group : ""].push_back(property);
}

void PropertyExtractionBase::RegisterVariable(VariableBase& variable)
{
    m_variables.push_back(&variable);
}

void PropertyExtractionBase::CollectProperties()
{
    // Starting from an empty set lets this run repeatedly without listing a variable twice.
    m_set.clear();
    for (VariableBase* v : m_variables)
    {
        v->m_owner = this;
        AddProperty(v->m_group, v);
    }
}

// Writes the value into buffer, which needs room for 20 characters, and returns a pointer to the
// terminating zero, so a caller can go on appending there.
char* PropertyGridEditor::__ftoa(char* buffer, float value)
{
    constexpr int kSize = 20;
    const double v = value;
    int n = _qfxFormatA(buffer, kSize, "%f", v);
    if (n < 0 || n >= kSize)
    {
        // Too long for fixed point (about 10^12 and above): the exponent form
        // keeps the value readable, and its zeros are not trailing decimals.
        n = _qfxFormatA(buffer, kSize, "%.7g", v);
        if (n < 0)
            n = 0;
        if (n >= kSize)
            n = kSize - 1;
        return buffer + n;
    }
    int i = n - 1;
    // Strips trailing zeros but keeps one digit after the point: "3.500000" becomes "3.5", and
    // "2.000000" stops at "2.0" because the next character to the left is the point.
    while (i > 0 && buffer[i] == '0' && buffer[i - 1] != '.')
    {
        buffer[i] = 0;
        --i;
    }
    return buffer + i + 1;
}
