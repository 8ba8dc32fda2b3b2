#pragma once
// Designer data: a data set described field by field ("ScriptDataDefine"),
// an item that moves one record of it between a script object and a store
// ("ItemData"), and the value rules of an editable variable ("DataDesc").
//
// Every value crosses as text: the target's own property setters and the
// stores convert numbers. A data item holds counted references to the
// script objects behind its target, definition and store, so an object the
// script drops or deletes is never read through a stale pointer: a deleted
// one counts as not set.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "item.h"
#include "itemclass.h"
#include "scrivomembers.h"

// Field type codes, from the type names "AddDataDef" takes.
enum DataFieldType : int32_t
{
    DATA_FIELD_TEXT = 0, // an unknown name: a property read as text
    DATA_FIELD_INT32 = 1,
    DATA_FIELD_FLOAT = 2,
    DATA_FIELD_STRING = 3,
    DATA_FIELD_VAR = 4, // a script variable of the target, not a property
    DATA_FIELD_OBJECT = 5,
};

// The code of a type name, matched exactly and case-sensitively; 0 for any
// other text (null included).
int32_t DataFieldTypeOf(const char* name);

struct DataFieldDef
{
    int32_t id = 0;
    std::string name;
    int32_t type = 0;
    std::string property;
    std::string variable;
    std::string defaultValue;
    std::string extra1, extra2, extra3, extra4; // kept, read by nothing here
};

struct DataDefine
{
    std::string name; // the CSV file name, the Access table name
    std::map<int32_t, DataFieldDef> fields;

    // Stores the field under its id, replacing one with the same id.
    void AddField(const DataFieldDef& field) { fields[field.id] = field; }
    // The fields in ascending id order.
    std::vector<const DataFieldDef*> Ordered() const;
};

struct DataFieldValue
{
    const DataFieldDef* field = nullptr;
    std::string value;
};

// The readable and writable side of a data item.
class ObjCanRWData
{
public:
    virtual ~ObjCanRWData();

    // Fills v's value from the target: "Nil" then the variable's or the
    // property's text; a missing Var variable stays "Nil" (true); an
    // unanswered property gives the field's default (false). Without a
    // target or a field: false, v untouched.
    virtual bool Obj_GetValue(DataFieldValue& v);
    // Writes v's value into the target's variable (Var) or property. A
    // failed property write is logged while the window's "debugai" is
    // above 0.
    virtual bool Obj_SetValue(DataFieldValue& v);

    void SetTarget(Item* item) { m_target = item; }
    // Drops the target, the definition and the store.
    void Unbind();
    // The target while it lives; null when none was set or it was deleted.
    Item* Target() const;

    int32_t dataId = 0;
    const DataDefine* definition = nullptr;
    class ObjDBIO* source = nullptr;

protected:
    // Whether a failed property write is logged.
    virtual bool DebugAIOn() { return false; }

private:
    script::VREFT<Item> m_target;
};

// A store of records of a data set.
class ObjDBIO
{
public:
    virtual ~ObjDBIO();
    // Stores record id, one value per field, each from rw.Obj_GetValue.
    virtual bool Data_Save(const DataDefine& def, ObjCanRWData& rw, int32_t id) = 0;
    // Finds record id and hands each field's value to rw.Obj_SetValue.
    virtual bool Data_Load(const DataDefine& def, ObjCanRWData& rw, int32_t id) = 0;
};

struct DataConstraint
{
    int32_t type = 0;
    std::vector<std::pair<std::string, std::string>> constraints;
    std::string defaultValue = "0";
    std::string min = "0";
    std::string max = "0";
    std::string step = "1";
};

// Replaces out's constraint list from a text of "name,value" items split
// at ";" (quoted parts whole, empty items dropped). An item without a
// comma, or starting with one, stops the reading: false, with the pairs
// before it kept. No box is shown; the caller reports.
bool ParseDataConstraints(const char* text, DataConstraint& out);

// The process-unique event that asks every "ItemData" below an item to load
// its record again (the map root sends it down its window).
uint32_t DataChangedEventId();

// "ScriptDataDefine".
class ScriptObjDataDefine : public Item
{
    LUMO_SCRIPT_CLASS(ScriptObjDataDefine, "ScriptObjDataDefine", Item, Item)
    SCRIVO_MEMBER_TABLE(ScriptObjDataDefine, Item)

public:
    ScriptObjDataDefine() = default;
    ~ScriptObjDataDefine() override;

    DataDefine define;
};

// "ItemData".
class ItemDataRW : public Item, public ObjCanRWData
{
    LUMO_SCRIPT_CLASS(ItemDataRW, "ItemDataRW", Item, Item)
    SCRIVO_MEMBER_TABLE(ItemDataRW, Item)

public:
    ItemDataRW() = default;
    ~ItemDataRW() override;

    // The data-changed event loads the record; every event goes on.
    bool OnEvent(uint32_t message, Event* e) override;
    // A deleted item lets its target, definition and store go.
    bool OnDelete() override;

    // target := the value's Item part (unwrapped first); false when it has
    // none (the target is then empty).
    bool SetDataObj(script::ScriptObject* value);
    // definition := the value's "ScriptObjDataDefine" part; false (nothing
    // changed) when it is none.
    bool SetDataDefine(script::ScriptObject* value);
    // source := the value's reader part of the named class ("CSVDB" or
    // "MDBDB"); false (nothing changed) when it is none.
    bool SetSource(script::ScriptObject* value, const char* className);
    // Data_Save / Data_Load with the definition, this item and the id;
    // false without a definition or a store (traced while DebugPlan is on).
    bool SaveData();
    bool LoadData();

protected:
    bool DebugAIOn() override;

private:
    script::VREF m_defineHolder;
    script::VREF m_sourceHolder;
};

// "DataDesc".
class DataDesc : public Item
{
    LUMO_SCRIPT_CLASS(DataDesc, "DataDesc", Item, Item)
    SCRIVO_MEMBER_TABLE(DataDesc, Item)

public:
    DataDesc() = default;
    ~DataDesc() override;

    // Parses the constraints text; a malformed item shows the plug-in's
    // note box (text 9) and answers false.
    bool SetConstraints(const char* text);

    DataConstraint constraint;
};
