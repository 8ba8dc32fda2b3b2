#pragma once
// Property descriptions for editors. An engine object whose values an editor
// may change hands out a property set: an object derived from
// PropertyExtractionBase that lists the object's editable properties by
// group. Each property is a VariableBase member of the set that knows its
// identifier, display name, description, editor kind and rule, and converts
// the value to and from text.
//
// A derived set constructs its variables, registers each one in declaration
// order (RegisterVariable / RegisterVariables) and then calls
// CollectProperties once:
//
//     struct MySet : PropertyExtractionBase
//     {
//         MyVar a{0, "TimeOut", nullptr, "超时", nullptr, "Slider", "Min=0,Max=15"};
//         MyVar b{...};
//         explicit MySet(void* obj) : PropertyExtractionBase(obj)
//         {
//             RegisterVariables(a, b);
//             CollectProperties();
//         }
//     };
//
// Texts are the caller's constant texts; nothing is copied.
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "comtypes.h"
#include "orvanecore_api.h"
#include "qfxstring.h"

class IPropertyExtraction;

// One property as an editor sees it. Properties belong to their set and are
// never deleted through this interface.
class PropertyDescribe
{
public:
    // A nested property set for a compound property (the variable keeps it;
    // no reference is added), or null.
    virtual IPropertyExtraction* GetChild() = 0;
    virtual int IsRealloc() = 0;
    virtual int IsReadOnly() = 0;
    virtual const char* GetEditor() = 0;
    virtual const char* GetName() = 0;
    virtual const char* GetDescribe() = 0;
    virtual const char* GetRule() = 0;
    // The value as text into value; 1 on success.
    virtual int GetValue(qfx_singlebyte::XString& value) = 0;
    // The value from text; 1 on success.
    virtual int SetValue(const char* value) = 0;

protected:
    ~PropertyDescribe() = default;
};

class IPropertyExtraction : public IUnknown
{
public:
    // Group name to its properties in registration order; groups ordered by
    // name as unsigned bytes.
    using PropertySet = std::map<std::string, std::vector<PropertyDescribe*>>;

    virtual PropertySet* GetPropertySet() = 0;

protected:
    ~IPropertyExtraction() = default;
};

class ORVANECORE_API PropertyExtractionBase : public IPropertyExtraction
{
public:
    class ORVANECORE_API VariableBase : public PropertyDescribe
    {
    public:
        // group null: the empty group. description, editor and rule may be null.
        VariableBase(int readOnly, const char* id, const char* group, const char* name, const char* describe,
                     const char* editor, const char* rule);
        VariableBase(const VariableBase&) = delete;
        VariableBase& operator=(const VariableBase&) = delete;

        IPropertyExtraction* GetChild() override { return nullptr; }
        int IsRealloc() override { return m_realloc; }
        int IsReadOnly() override { return m_readOnly; }
        const char* GetEditor() override { return m_editor; }
        const char* GetName() override { return m_name; }
        const char* GetDescribe() override { return m_describe; }
        const char* GetRule() override { return m_rule; }
        // The base converts nothing: 0.
        int GetValue(qfx_singlebyte::XString& value) override;
        int SetValue(const char* value) override;

        const char* GetId() const { return m_id; }
        const char* GetGroup() const { return m_group; }
        // The set that collected this variable, or null before.
        PropertyExtractionBase* GetOwner() const { return m_owner; }

    protected:
        friend class PropertyExtractionBase;

        PropertyExtractionBase* m_owner = nullptr;
        int m_readOnly;
        const char* m_id;
        const char* m_group;
        const char* m_name;
        const char* m_describe;
        const char* m_editor;
        const char* m_rule;
        int m_realloc = 0;
    };

    // object: the described object, which the derived set's variables reach
    // through GetObject. The count starts at 1, owned by the creator.
    explicit PropertyExtractionBase(void* object);
    PropertyExtractionBase(const PropertyExtractionBase&) = delete;
    PropertyExtractionBase& operator=(const PropertyExtractionBase&) = delete;

    // Answers only IUnknown's identifier; E_NOINTERFACE (out left alone)
    // for every other, E_POINTER for a null out.
    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override;
    // The last one deletes the set.
    ULONG Release() override;
    PropertySet* GetPropertySet() override { return &m_set; }

    virtual ~PropertyExtractionBase();
    // The size of the complete object. Kept for the interface; variables are
    // found by registration, not by size.
    virtual int GetObjectSize();

    // Appends a property to its group's list, making the group as needed;
    // the same property added twice is listed twice.
    void AddProperty(const char* group, PropertyDescribe* property);
    // Rebuilds the property set from the registered variables, in
    // registration order, each under its group.
    void CollectProperties();

    void* GetObject() const { return m_object; }

protected:
    void RegisterVariable(VariableBase& variable);
    template <class... V> void RegisterVariables(V&... variables) { (RegisterVariable(variables), ...); }

private:
    void* m_object;
    PropertySet m_set;
    std::atomic<int32_t> m_refs{1};
    std::vector<VariableBase*> m_variables;
};

namespace PropertyGridEditor
{
// Writes value as "%f" does, then drops trailing zeros but keeps one digit
// after the point (1.5, 2.0, 0.0, -0.25). buffer holds at least 20 bytes;
// a value whose "%f" form would not fit is written in exponent form. Returns
// the address of the terminator, so callers can chain values.
ORVANECORE_API char* __ftoa(char* buffer, float value);
} // namespace PropertyGridEditor
