#pragma once
// DataEdit ("DataEdit"): an input box that shows, and lets a designer
// change, one named field of a data object belonging to another item (an
// NPC's hit points, its AI's target). "datasrc" asks a source item for the
// data object by key; the object is held by its handle in the process's
// native object table and resolved at every use, so an object that has
// gone (its entry removed) leaves the field doing nothing. Everything the
// runtime's input box does stays. Main thread only.
#include <cstdint>
#include <string>

#include "edit.h"

class IDataBase;

class DataEdit : public Edit
{
    LUMO_SCRIPT_CLASS(DataEdit, "DataEdit", Edit, Edit)
    SCRIVO_MEMBER_TABLE(DataEdit, Edit)

public:
    DataEdit() = default;
    ~DataEdit() override = default;

    void OnCreated() override { Edit::OnCreated(); }
    // With self update on, shows the field every frame.
    void OnUpdate(unsigned long updateCount) override;

    // source: an item answering "getdata" (key) with a data object's
    // handle; anything else keeps the data object. The field name is taken
    // in both cases.
    void BindSource(script::ScriptObject* source, const char* key, const char* field);
    // Shows the field (null: the default one) as the box's text; nothing
    // without a data object or for a field it does not know.
    void ShowField(const char* field);
    // Writes the text into the default field.
    void ChangeData(const char* text);
    void set_SelfUpdate(bool on) { m_bSelfUpdate = on; }

    // The data object, null when there is none or it has gone.
    IDataBase* get_DataObject() const;
    int64_t get_DataHandle() const { return m_nDataHandle; }
    const std::string& get_FieldName() const { return m_strFieldName; }
    bool get_SelfUpdate() const { return m_bSelfUpdate; }

private:
    int64_t m_nDataHandle = 0;
    std::string m_strFieldName;
    bool m_bSelfUpdate = false;
};
