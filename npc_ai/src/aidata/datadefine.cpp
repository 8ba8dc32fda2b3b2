/*
 * Moves the fields of a data record between a script object and a store, guided by a definition
 * that scripts fill in field by field. An ItemDataRW needs a target object, a definition, a store
 * and a record id; scripts set these in any order, and SaveData or LoadData then hands the
 * definition, the item itself and the id to the store. Obj_GetValue and Obj_SetValue carry one
 * field as text, reaching either a script variable or a property of the target. The data-changed
 * event triggers the same load. DataDesc separately keeps the rules for a single value, including
 * its parsed list of named constraints.
 */
#include "aidata/datadefine.h"

#include <cstring>

#include "aidata/datasource.h"
#include "aiswitches.h"
#include "aitokens.h"
#include "aiworld/notebox.h"
#include "kitlog.h"
#include "npcmindstart.h"
#include "scriptvalue.h"
#include "window.h"
#include "xevent.h"

namespace
{
// What a Var field reads as when the target has no such variable, so a missing variable yields
// this text and not the field's default.
constexpr const char* kNil = "Nil";

// The item behind a script value: unwrapped first, then its Item part.
Item* ItemOf(script::ScriptObject* value)
{
    // Null is passed through at each stage: no value, nothing left after unwrapping, or an object
    // without an Item part all give null, so callers need only one test.
    if (!value)
        return nullptr;
    script::VREF inner = value->exuviate();
    if (!inner)
        return nullptr;
    script::VREF as = inner->QueryInterface("Item");
    return dynamic_cast<Item*>(as.get());
}

// Drawn once at load, so the id is the same for the map root that sends it.
const uint32_t g_dataChanged = Event::ONLYID();
} // namespace

// The match is exact and case-sensitive: "Int32" gives DATA_FIELD_INT32, while "int32", an empty
// text and null all fall back to DATA_FIELD_TEXT. A misspelt type is therefore accepted silently
// as text.
int32_t DataFieldTypeOf(const char* name)
{
    if (!name)
        return DATA_FIELD_TEXT;
    static const struct
    {
        const char* name;
        int32_t code;
    } kTypes[] = {
        {"Int32", DATA_FIELD_INT32}, {"Float", DATA_FIELD_FLOAT}, {"String", DATA_FIELD_STRING},
        {"Var", DATA_FIELD_VAR},     {"Object", DATA_FIELD_OBJECT},
    };
    for (const auto& t : kTypes)
        if (std::strcmp(name, t.name) == 0)
            return t.code;
    return DATA_FIELD_TEXT;
}

// The pointers lead into the definition's own fields, in the order that container iterates them.
// Use the list while the definition is alive and unchanged; it owns nothing.
std::vector<const DataFieldDef*> DataDefine::Ordered() const
{
    std::vector<const DataFieldDef*> out;
    out.reserve(fields.size());
    for (const auto& [id, field] : fields)
        out.push_back(&field);
    return out;
}

uint32_t DataChangedEventId()
{
    return g_dataChanged;
}

// ---- ObjCanRWData ----

ObjCanRWData::~ObjCanRWData() = default;

// A target can be destroyed by script while it is still bound here, so every read or write asks
// through this check instead of using m_target directly.
Item* ObjCanRWData::Target() const
{
    Item* item = m_target.get();
    return item && !item->isDestroyed() ? item : nullptr;
}

// Clears only the raw pointers and the target. The references that keep the definition and the
// store alive belong to ItemDataRW, which drops them itself in OnDelete.
void ObjCanRWData::Unbind()
{
    m_target = nullptr;
    definition = nullptr;
    source = nullptr;
}

// Returns false without touching v.value when there is no live target or no field. For a property,
// false can also mean that the default was filled in: an unreadable property with default "5"
// leaves "5" in v.value and still returns false, so a caller can tell a fallback from a value
// really read.
bool ObjCanRWData::Obj_GetValue(DataFieldValue& v)
{
    Item* target = Target();
    if (!target || !v.field)
        return false;
    v.value = kNil;
    if (v.field->type == DATA_FIELD_VAR)
    {
        script::VREF var = target->getOwnVar(v.field->variable.c_str());
        if (var)
            v.value = static_cast<const char*>(var->to_string());
        // A Var field succeeds even when the variable is absent; the value is then the placeholder
        // set above.
        return true;
    }
    const int id = script::ScrivoObject::hascord(v.field->property.c_str(), -1);
    const script::CFUNRESULT r = target->script_getvalue(id);
    // All three conditions matter: the member must have answered, without an error, and with a
    // value, before value() is converted to text.
    if (r.IsCall() && !r.isError() && r.hasValue())
    {
        v.value = static_cast<const char*>(r.value()->to_string());
        return true;
    }
    v.value = v.field->defaultValue;
    return false;
}

// Writes the text as it stands, whatever the field's declared type; any conversion is left to the
// property that receives it. A variable write reports success unconditionally, a property write
// reports what the target answered.
bool ObjCanRWData::Obj_SetValue(DataFieldValue& v)
{
    Item* target = Target();
    if (!target || !v.field)
        return false;
    if (v.field->type == DATA_FIELD_VAR)
    {
        target->setVar(v.field->variable.c_str(), v.value.c_str());
        return true;
    }
    // The reference holds the temporary string object for the whole call, since script_setvalue is
    // given only a bare pointer.
    script::VREF text(new script::StringObject(v.value.c_str()));
    const int id = script::ScrivoObject::hascord(v.field->property.c_str(), -1);
    const bool ok = target->script_setvalue(id, text.get(), v.field->property.c_str(), nullptr);
    if (!ok && DebugAIOn())
        Log("给数据id为%d的对象设置属性：%s=%s的时候发生错误", dataId, v.field->property.c_str(), v.value.c_str());
    return ok;
}

ObjDBIO::~ObjDBIO() = default;

// ---- constraints ----

bool ParseDataConstraints(const char* text, DataConstraint& out)
{
    // The old list goes before anything is parsed, so a failed call never keeps it. Pairs ahead of
    // the malformed item do stay: "a,1;b;c,3" returns false with only a=1 in the list. Null text
    // counts as empty, and the other members of the constraint are not touched.
    out.constraints.clear();
    TokenList items;
    SplitTokens(text ? text : "", ";", items);
    for (const std::string& item : items)
    {
        // Only the first comma separates: "a,1,2" gives the name "a" and the value "1,2". "a," is
        // accepted with an empty value, while "a" and ",5" are refused.
        const size_t comma = item.find(',');
        if (comma == std::string::npos || comma == 0)
            return false;
        out.constraints.emplace_back(item.substr(0, comma), item.substr(comma + 1));
    }
    return true;
}

// ---- ScriptObjDataDefine ----

ScriptObjDataDefine::~ScriptObjDataDefine() = default;

namespace
{
using A = script::MemberArgs;

// Texts of absent arguments are empty.
std::string TextArg(A& a, int i)
{
    return i < a.count() && a.has(i) ? std::string(a.text(i)) : std::string();
}
} // namespace

const script::MemberTable& ScriptObjDataDefine::scriptMemberTable()
{
    using M = script::Members<ScriptObjDataDefine>;
    static const script::MemberTable t = script::MemberTable::make<ScriptObjDataDefine, Item>({
        M::setter("DataName",
                  [](ScriptObjDataDefine& d, A& a)
                  {
                      d.define.name = TextArg(a, 0);
                      return true;
                  })
            .doc("(name) the data set's name, as the method sets it"),
        M::method("DataName",
                  [](ScriptObjDataDefine& d, A& a) -> script::Ret
                  {
                      d.define.name = TextArg(a, 0);
                      return script::Ret::ok();
                  })
            .doc("(name) the data set's name: the CSV file name, the Access table name"),
        M::method("AddDataDef",
                  [](ScriptObjDataDefine& d, A& a) -> script::Ret
                  {
                      DataFieldDef f;
                      // Missing arguments don't fail the call: an absent id becomes 0 and absent
                      // texts become empty, which also makes the type DATA_FIELD_TEXT.
                      f.id = static_cast<int32_t>(a.count() > 0 ? a.toLong(0) : 0);
                      f.name = TextArg(a, 1);
                      const std::string type = TextArg(a, 2);
                      f.type = DataFieldTypeOf(type.c_str());
                      f.property = TextArg(a, 3);
                      f.variable = TextArg(a, 4);
                      f.defaultValue = TextArg(a, 5);
                      f.extra1 = TextArg(a, 6);
                      f.extra2 = TextArg(a, 7);
                      f.extra3 = TextArg(a, 8);
                      f.extra4 = TextArg(a, 9);
                      d.define.AddField(f);
                      return script::Ret::ok();
                  })
            .doc("(id, name, type, property, variable, default[, extra1..extra4]) adds a field (type "
                 "Int32, Float, String, Var or Object; another name reads as text), replacing one of "
                 "the same id"),
    });
    return t;
}

// ---- ItemDataRW ----

ItemDataRW::~ItemDataRW() = default;

// A value that is no item still reaches SetTarget, as null, so the earlier target is not kept.
// SetDataDefine and SetSource differ: they leave the old binding alone on failure.
bool ItemDataRW::SetDataObj(script::ScriptObject* value)
{
    Item* item = ItemOf(value);
    SetTarget(item);
    return item != nullptr;
}

bool ItemDataRW::SetDataDefine(script::ScriptObject* value)
{
    script::VREF inner = value ? value->exuviate() : script::VREF();
    script::VREF as = inner ? inner->QueryInterface("ScriptObjDataDefine") : script::VREF();
    auto* d = dynamic_cast<ScriptObjDataDefine*>(as.get());
    if (!d)
        return false;
    // definition is a raw pointer into the script object, so this reference must be held for as
    // long as the pointer is used.
    m_defineHolder = as;
    definition = &d->define;
    return true;
}

// className selects which kind of store is accepted. The holder that DataSourceOf fills is kept
// beside the raw source pointer, and the two must be replaced together.
bool ItemDataRW::SetSource(script::ScriptObject* value, const char* className)
{
    script::VREF holder;
    ObjDBIO* io = DataSourceOf(value, className, holder);
    if (!io)
        return false;
    m_sourceHolder = holder;
    source = io;
    return true;
}

// Only the definition and the store are checked here; a missing target shows up later, when
// Obj_GetValue returns false.
bool ItemDataRW::SaveData()
{
    if (!definition || !source)
    {
        IfLog(AISwitches().DebugPlan, "ItemData %d: SaveData without a definition or a store", dataId);
        return false;
    }
    return source->Data_Save(*definition, *this, dataId);
}

bool ItemDataRW::LoadData()
{
    if (!definition || !source)
    {
        IfLog(AISwitches().DebugPlan, "ItemData %d: LoadData without a definition or a store", dataId);
        return false;
    }
    return source->Data_Load(*definition, *this, dataId);
}

// Reads the "debugai" variable of the item's window on each call, so logging can be switched while
// running. No window, no variable or a value of 0 or less means off.
bool ItemDataRW::DebugAIOn()
{
    Window* window = getWindow();
    if (!window)
        return false;
    script::VREF v = window->getOwnVar("debugai");
    return v && v->to_long() > 0;
}

bool ItemDataRW::OnDelete()
{
    // The raw pointers are cleared before the holders let go, so neither definition nor source
    // ever points into a released object.
    Unbind();
    m_defineHolder = nullptr;
    m_sourceHolder = nullptr;
    return Item::OnDelete();
}

bool ItemDataRW::OnEvent(uint32_t message, Event* e)
{
    // The load's result is ignored and the event goes on to the base class either way.
    if (e && message == DataChangedEventId())
        LoadData();
    return Item::OnEvent(message, e);
}

const script::MemberTable& ItemDataRW::scriptMemberTable()
{
    using M = script::Members<ItemDataRW>;
    static const script::MemberTable t = script::MemberTable::make<ItemDataRW, Item>({
        M::setter("DataObj",
                  [](ItemDataRW& d, A& a)
                  {
                      // The property form alerts on a wrong value but still reports the write as
                      // handled; the method form of the same name stays silent.
                      if (!d.SetDataObj(a.object(0)))
                          d.alert("ai SetDatObj Err");
                      return true;
                  })
            .doc("(object) the object whose values are loaded and saved; alerts when it is no item"),
        M::method("DataObj",
                  [](ItemDataRW& d, A& a) -> script::Ret
                  {
                      d.SetDataObj(a.object(0));
                      return script::Ret::ok();
                  })
            .doc("(object) the object whose values are loaded and saved"),
        M::setter("dataid",
                  [](ItemDataRW& d, A& a)
                  {
                      d.dataId = static_cast<int32_t>(a.toLong(0));
                      return true;
                  })
            .doc("(id) the record's key in the store"),
        M::method("dataid",
                  [](ItemDataRW& d, A& a) -> script::Ret
                  {
                      d.dataId = static_cast<int32_t>(a.toLong(0));
                      return script::Ret::ok();
                  })
            .doc("(id) the record's key in the store"),
        M::setter("datadef",
                  [](ItemDataRW& d, A& a)
                  {
                      if (!d.SetDataDefine(a.object(0)))
                          d.alert("ai SetDataDefine err");
                      return true;
                  })
            .doc("(definition) the \"ScriptDataDefine\" of the record; alerts on another value"),
        M::method("datadef",
                  [](ItemDataRW& d, A& a) -> script::Ret
                  {
                      d.SetDataDefine(a.object(0));
                      return script::Ret::ok();
                  })
            .doc("(definition) the \"ScriptDataDefine\" that describes the record"),
        M::setter("dbobj",
                  [](ItemDataRW& d, A& a)
                  {
                      d.SetSource(a.object(0), "MDBDB");
                      return true;
                  })
            .doc("(store) an \"MDBDB\" as the store; another value leaves the store"),
        M::method("dbobj",
                  [](ItemDataRW& d, A& a) -> script::Ret
                  {
                      // Both forms fill the same store slot, so the last one that succeeded
                      // decides where records go.
                      d.SetSource(a.object(0), "CSVDB");
                      return script::Ret::ok();
                  })
            .doc("(store) a \"CSVDB\" as the store (the property form takes an \"MDBDB\")"),
        M::method("SaveData",
                  [](ItemDataRW& d, A&) -> script::Ret
                  {
                      d.SaveData();
                      return script::Ret::ok();
                  })
            .doc("() stores the object's values as the record"),
        M::method("LoadData",
                  [](ItemDataRW& d, A&) -> script::Ret
                  {
                      d.LoadData();
                      return script::Ret::ok();
                  })
            .doc("() loads the record into the object"),
    });
    return t;
}

// ---- DataDesc ----

DataDesc::~DataDesc() = default;

// The note appears after the list has already been changed, so a refused text leaves the pairs
// parsed before the bad item, not the former ones.
bool DataDesc::SetConstraints(const char* text)
{
    if (ParseDataConstraints(text, constraint))
        return true;
    NoteBox("%s", NpcMindText(9));
    return false;
}

const script::MemberTable& DataDesc::scriptMemberTable()
{
    using M = script::Members<DataDesc>;
    static const script::MemberTable t = script::MemberTable::make<DataDesc, Item>({
        M::setter("type",
                  [](DataDesc& d, A& a)
                  {
                      d.constraint.type = static_cast<int32_t>(a.toLong(0));
                      return true;
                  })
            .doc("(n) the value's type, kept"),
        M::setter("default",
                  [](DataDesc& d, A& a)
                  {
                      d.constraint.defaultValue = TextArg(a, 0);
                      return true;
                  })
            .doc("(text) the default value, kept"),
        M::setter("min",
                  [](DataDesc& d, A& a)
                  {
                      // The limits and the step are stored as text with no check that they are
                      // numbers or that min lies below max.
                      d.constraint.min = TextArg(a, 0);
                      return true;
                  })
            .doc("(text) the smallest value the editor offers"),
        M::setter("max",
                  [](DataDesc& d, A& a)
                  {
                      d.constraint.max = TextArg(a, 0);
                      return true;
                  })
            .doc("(text) the largest value the editor offers"),
        M::setter("step",
                  [](DataDesc& d, A& a)
                  {
                      d.constraint.step = TextArg(a, 0);
                      return true;
                  })
            .doc("(text) the editor's step"),
        M::setter("constraints",
                  [](DataDesc& d, A& a)
                  {
                      const std::string text = TextArg(a, 0);
                      // Passes the parse result on, which makes this the one setter in the table
                      // that can report failure to the script.
                      return d.SetConstraints(text.c_str());
                  })
            .doc("(text) named values \"name,value;name,value\"; a malformed item shows a note and fails"),
    });
    return t;
}
