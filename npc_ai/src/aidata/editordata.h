#pragma once
// "EditorData": a script publishes some of its variables and get/set
// function pairs as editable properties in named groups, with value rules
// from "DataDesc" objects. A property editor reaches them through the
// VIPropertyEditAble part; the script writes a group's values back as
// script text ("SaveVarWToFile") and finds the editor data objects of one
// kind below an item ("EnumAll", "strtoobj").
//
// One reference count: the VIPropertyEditAble part counts on the script
// object, so whichever reference goes last destroys the object. Entries and
// the object hold counted references to the target and to the "DataDesc"
// objects whose rules they show; deleting the item drops them.
#include <cstdint>
#include <string>

#include "aidata/datadefine.h"
#include "item.h"
#include "itemclass.h"
#include "propertyeditable.h"
#include "scrivomembers.h"

// The type editor data objects are listed under in the native-object table:
// "EnumAll" numbers are its handles.
inline constexpr uint64_t kEditorDataObjType = qfxMakeId(0x45444954, 0x4F424A53);

class AIScriptEditableVar : public PropertyDescribe
{
public:
    enum : uint32_t
    {
        FLAG_ENTRY = 1,
        FLAG_WRITABLE = 2,
        FLAG_VARIABLE = 4,
        FLAG_COMMAND = 8,
    };

    AIScriptEditableVar(uint32_t flags, Item* target);
    virtual ~AIScriptEditableVar();

    IPropertyExtraction* GetChild() override { return nullptr; }
    int IsRealloc() override { return 0; }
    int IsReadOnly() override { return (flags & FLAG_WRITABLE) ? 0 : 1; }
    const char* GetEditor() override { return editor.c_str(); }
    const char* GetName() override { return caption.c_str(); }
    const char* GetDescribe() override { return describe.c_str(); }
    // "<Enum>" lines of the named values, else "Min=.. Max=.. Step=..";
    // empty without a rule.
    const char* GetRule() override;
    // The variable's text, or the getter's answer; empty when there is none.
    int GetValue(qfx_singlebyte::XString& value) override;
    int SetValue(const char* value) override;

    // GetValue's answer; false when the target gives none.
    bool ValueText(std::string& out);
    void SetRule(DataDesc* desc);
    const DataConstraint* Constraint() const { return m_desc ? &m_desc->constraint : nullptr; }

    uint32_t flags;
    std::string name; // the variable, or the getter function
    std::string setter;
    std::string caption;
    std::string describe;
    std::string editor;
    std::string rule;

private:
    Item* LiveTarget() const;

    script::VREFT<Item> m_target;
    script::VREFT<DataDesc> m_desc;
};

class EditorDataObj;

// The property set an editor gets: it holds the editor data object.
class AIProperty : public IPropertyExtraction
{
public:
    explicit AIProperty(EditorDataObj* owner);
    virtual ~AIProperty();

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override;
    ULONG Release() override;
    PropertySet* GetPropertySet() override;

private:
    int32_t m_refs = 1;
    script::VREFT<EditorDataObj> m_owner;
};

class EditorDataObj : public Item, public AuxIUnknown<EditorDataObj, VIPropertyEditAble>
{
    LUMO_SCRIPT_CLASS(EditorDataObj, "EditorDataObj", Item, Item)
    SCRIVO_MEMBER_TABLE(EditorDataObj, Item)

public:
    using Groups = IPropertyExtraction::PropertySet;
    // Counted references go through the script object's count.
    using script::ScriptObject::AddRef;
    using script::ScriptObject::Release;
    // Both lookups stay visible: by script name and by interface id.
    using AuxIUnknown<EditorDataObj, VIPropertyEditAble>::QueryInterface;

    EditorDataObj();
    ~EditorDataObj() override;

    int QueryInterface2(uint64_t id, void** out) override;
    IPropertyExtraction* CreatePropertyExtraction() override;
    // The editor-enumeration event adds this object when its kind is the
    // one asked for; no event is consumed.
    bool OnEvent(uint32_t message, Event* e) override;
    bool OnDelete() override;

    virtual Groups& GetGroups() { return m_groups; }

    void SetTarget(script::ScriptObject* value);
    // Empties (or makes) the group and makes it current.
    void BeginGroup(const std::string& group);
    void EndGroup() { m_current = nullptr; }
    // Joins the current group; destroyed when there is none.
    void AddEntry(AIScriptEditableVar* entry);
    // Writes the group's writable entries as script text; false (after the
    // note box) when the file cannot be opened.
    bool SaveVarWToFile(const std::string& group, const char* file);
    // "enumname,number;..." of the editor data objects of that kind below
    // root, in the order the event reached them.
    static std::string EnumAll(Item* root, const std::string& kind);
    // The live editor data object of an "EnumAll" number, else null.
    static EditorDataObj* FromNumber(int64_t number);

    int64_t Number() const { return m_number; }
    Item* Target() const;

    std::string findtype = "Unknown";
    std::string enumname = "Unknown";

private:
    // Counts on the script object, so both kinds of reference are one.
    class Counter : public VIUnknown
    {
    public:
        explicit Counter(EditorDataObj* owner) : m_owner(owner) {}
        int QueryInterface(uint64_t iid, void** out) override;
        int AddRef() override;
        int Release() override;

    private:
        EditorDataObj* m_owner;
    };

    void ClearGroups();

    Counter m_counter;
    Groups m_groups;
    std::vector<PropertyDescribe*>* m_current = nullptr;
    script::VREFT<Item> m_target;
    int64_t m_number = 0;
};

// The process-unique event "EnumAll" sends down an item tree.
uint32_t EditorEnumEventId();
