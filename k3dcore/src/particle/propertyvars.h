#pragma once
// The editor property sets of the particle classes are built from two
// kinds of variable: a value that travels as text through a getter and a
// setter, and a nested set of a sub-object that is fetched again when the
// sub-object has been replaced. A set is made over one object and reaches
// it through the closures: the object must outlive the set.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "atlcomptr.h"
#include "k3vector.h"
#include "propertyextraction.h"

namespace k3d::particleprops
{
using Text = qfx_singlebyte::XString;

class FnVar final : public PropertyExtractionBase::VariableBase
{
public:
    using Get = std::function<Text()>;
    using Set = std::function<void(const char*)>;

    FnVar(int readOnly, const char* id, const char* name, const char* describe, const char* editor,
          const char* rule, Get get, Set set)
        : VariableBase(readOnly, id, nullptr, name, describe, editor, rule), m_get(std::move(get)),
          m_set(std::move(set))
    {
    }
    int GetValue(Text& value) override
    {
        value = m_get();
        return 1;
    }
    int SetValue(const char* value) override
    {
        if (!value || !m_set || m_readOnly)
            return 0;
        m_set(value);
        return 1;
    }

private:
    Get m_get;
    Set m_set;
};

// A sub-object's own set: the object that answers it now, and its set.
class ChildVar final : public PropertyExtractionBase::VariableBase
{
public:
    using Object = std::function<const void*()>;
    using Make = std::function<ATL::CComPtr<IPropertyExtraction>()>;

    ChildVar(const char* id, const char* name, const char* describe, Object object, Make make)
        : VariableBase(0, id, nullptr, name, describe, nullptr, nullptr), m_object(std::move(object)),
          m_make(std::move(make))
    {
    }
    IPropertyExtraction* GetChild() override
    {
        const void* now = m_object();
        if (now != m_for || !m_child)
        {
            m_for = now;
            m_child = now ? m_make() : ATL::CComPtr<IPropertyExtraction>();
        }
        return m_child;
    }

private:
    Object m_object;
    Make m_make;
    const void* m_for = nullptr;
    ATL::CComPtr<IPropertyExtraction> m_child;
};

class Properties final : public PropertyExtractionBase
{
public:
    explicit Properties(void* object) : PropertyExtractionBase(object) {}
    int GetObjectSize() override { return sizeof(*this); }

    void Add(const char* id, const char* name, FnVar::Get get, FnVar::Set set, const char* describe = nullptr,
             const char* editor = nullptr, const char* rule = nullptr, int readOnly = 0)
    {
        m_values.push_back(std::make_unique<FnVar>(readOnly, id, name, describe, editor, rule, std::move(get),
                                                   std::move(set)));
        RegisterVariable(*m_values.back());
    }
    void AddChild(const char* id, const char* name, ChildVar::Object object, ChildVar::Make make,
                  const char* describe = nullptr)
    {
        m_children.push_back(
            std::make_unique<ChildVar>(id, name, describe, std::move(object), std::move(make)));
        RegisterVariable(*m_children.back());
    }
    // The variables collected; the caller's reference.
    static ATL::CComPtr<IPropertyExtraction> Done(std::unique_ptr<Properties> made)
    {
        made->CollectProperties();
        ATL::CComPtr<IPropertyExtraction> set;
        set.Attach(made.release());
        return set;
    }
    static std::unique_ptr<Properties> Make(void* object)
    {
        return std::unique_ptr<Properties>(new (std::nothrow) Properties(object));
    }

private:
    // Each kind in its own list: variables are not deleted through their base.
    std::vector<std::unique_ptr<FnVar>> m_values;
    std::vector<std::unique_ptr<ChildVar>> m_children;
};

// ---- texts ----

// A number past the float's range becomes an infinity of its sign.
inline float ReadFloat(const char* text)
{
    const double v = std::strtod(text, nullptr);
    if (v > double(FLT_MAX))
        return HUGE_VALF;
    if (v < -double(FLT_MAX))
        return -HUGE_VALF;
    return float(v);
}
inline Text FloatText(float v)
{
    char text[40];
    PropertyGridEditor::__ftoa(text, v);
    return Text(text);
}
inline Text UnsignedText(uint32_t v)
{
    Text t;
    t.Format("%u", v);
    return t;
}
inline Text SignedText(int32_t v)
{
    Text t;
    t.Format("%d", v);
    return t;
}
inline uint32_t ReadUnsigned(const char* text)
{
    return uint32_t(std::strtoul(text, nullptr, 10));
}
// "x; y" and "x; y; z" out, "%f;%f" and "%f;%f;%f" in: components that are
// not given keep their value.
inline Text VectorText(const K3Vector2& v)
{
    return FloatText(v.x) + "; " + FloatText(v.y);
}
inline Text VectorText(const K3Vector3& v)
{
    return FloatText(v.x) + "; " + FloatText(v.y) + "; " + FloatText(v.z);
}
inline void ReadVector(const char* text, K3Vector2& v)
{
    std::sscanf(text, "%f;%f", &v.x, &v.y);
}
inline void ReadVector(const char* text, K3Vector3& v)
{
    std::sscanf(text, "%f;%f;%f", &v.x, &v.y, &v.z);
}
// "True" or "False" out; "true", "false" or a decimal in.
inline Text BoolText(bool v)
{
    return Text(v ? "True" : "False");
}
bool ReadBool(const char* text);

constexpr float kToDegrees = 57.295776f;
constexpr float kToRadians = 0.017453292f;
} // namespace k3d::particleprops
