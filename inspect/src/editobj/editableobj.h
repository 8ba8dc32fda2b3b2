#pragma once
// The node base of the editor tools and the editable object.
//
// An editable object has named variables that designers edit: for each it
// keeps a record (name, type name, editor class). The first variable edited
// gets the object's one value, made by its data definition and owned by the
// object, and its one editor item, bound to that value; later variables
// reuse both, so editing always continues on the first value made. A write
// into the value climbs to the object's SyncData (flag false), which takes
// the value into the object's state; SyncData with the flag true loads the
// state into the value. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scriptobject.h"

class INodeData;
class DataDefine;
class IDataControl;

class INodeBase
{
public:
    virtual ~INodeBase() = default;

    // Adds nothing; the list's count.
    virtual int32_t CollectNodes(std::vector<INodeBase*>& list) { return static_cast<int32_t>(list.size()); }
    virtual int32_t CollectNodesAlt(std::vector<INodeBase*>& list)
    {
        return static_cast<int32_t>(list.size());
    }
    virtual uint32_t GetTag() const { return m_tag; }
    virtual void SetTag(uint32_t tag) { m_tag = tag; }
    virtual bool Accepts(int32_t) { return true; }
    virtual void Notify(int32_t) {}
    // A node event: a kind and a value (the third argument is not used).
    virtual void OnNodeEvent(int32_t kind, int32_t& value, int32_t extra) = 0;

private:
    uint32_t m_tag = 0;
};

class IEditableObj : public INodeBase
{
public:
    struct EditVarDesc
    {
        std::string name;
        std::string typeName;
        std::string editorClass;
    };

    IEditableObj();
    IEditableObj(const IEditableObj&) = delete;
    IEditableObj& operator=(const IEditableObj&) = delete;
    // Unbinds the editor from the value, then frees the value and its
    // storage; the editor item itself goes with the item tree.
    ~IEditableObj() override;

    void OnNodeEvent(int32_t, int32_t&, int32_t) override {}

    // toData: copy the object's state into the value; else take the value
    // into the state. Nothing here.
    virtual void SyncData(bool toData, INodeData* value)
    {
        (void)toData;
        (void)value;
    }
    virtual void Refresh() {}
    // Starts editing every record of that name: the value and the editor
    // are made when missing, the editor is bound and loaded, then enabled.
    virtual void EditVar(const char* name);
    // Not owned; the caller keeps the definition alive while it is set.
    virtual void SetDataDefine(DataDefine* define) { m_pDataDefine = define; }
    // Registers a variable (or, for a known name with another editor class,
    // drops the editor so that the new class is made), then edits "pos".
    virtual void AddEditVar(const char* name, const char* typeName, const char* editorClass);
    // A new editor item of the class, null when none can be made.
    virtual IDataControl* CreateEditor(const char* className) = 0;

    INodeData* get_Data() const { return m_pData.get(); }
    DataDefine* get_DataDefine() const { return m_pDataDefine; }
    IDataControl* get_Editor() const { return m_pEditor.get(); }
    const std::vector<EditVarDesc>& get_EditVars() const { return m_EditVars; }

protected:
    // Deletes the editor item (when there is one) and forgets it.
    void DropEditor();

    std::unique_ptr<INodeData> m_pData;
    DataDefine* m_pDataDefine = nullptr;
    // Counted: the item stays readable while the object refers to it, even
    // when a script deletes it first.
    script::VREFT<IDataControl> m_pEditor;
    std::vector<EditVarDesc> m_EditVars;
};
