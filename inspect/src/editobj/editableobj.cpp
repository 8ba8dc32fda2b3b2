// The editable object's variables, value and editor (editableobj.h).
#include "editableobj.h"

#include "Editor/datacontrol.h"
#include "Editor/datadefine.h"

// Keeps records of editable variables and makes, on demand, one value and one editor item that
// they share. AddEditVar stores or updates a record and then calls EditVar, which makes the value
// from the data definition, gets the editor from the derived class's CreateEditor, binds the two
// and loads the value through SyncData. The definition must therefore be set before editing can
// start.
IEditableObj::IEditableObj() = default;

IEditableObj::~IEditableObj()
{
    if (m_pEditor)
        m_pEditor->BindData(nullptr);
    m_pEditor = nullptr;
    m_pData.reset();
}

void IEditableObj::DropEditor()
{
    if (!m_pEditor)
        return;
    // Moved out first, so the object has already let go of the editor while it is unbound and
    // deleted; the value stays for the next one.
    script::VREFT<IDataControl> editor = std::move(m_pEditor);
    editor->BindData(nullptr);
    editor->del();
}

void IEditableObj::EditVar(const char* name)
{
    if (!name)
        return;
    // By index: a script run by the editor's init function may register
    // further variables.
    for (size_t i = 0; i < m_EditVars.size(); ++i)
    {
        if (m_EditVars[i].name != name)
            continue;
        const EditVarDesc desc = m_EditVars[i];
        if (!m_pData)
        {
            if (!m_pDataDefine)
                return;
            m_pData = m_pDataDefine->NewData(desc.typeName.c_str());
            if (!m_pData)
                return;
            m_pData->SetName(desc.name.c_str());
            m_pData->SetOwner(this);
        }
        if (!m_pEditor)
        {
            m_pEditor = CreateEditor(desc.editorClass.c_str());
            if (!m_pEditor)
                return;
            m_pEditor->BindData(m_pData.get());
            SyncData(true, m_pData.get());
        }
        m_pEditor->SetEnable(true);
    }
}

void IEditableObj::AddEditVar(const char* name, const char* typeName, const char* editorClass)
{
    if (!name || !typeName || !editorClass)
        return;
    bool known = false;
    for (EditVarDesc& d : m_EditVars)
    {
        if (d.name != name)
            continue;
        known = true;
        if (d.editorClass != editorClass)
        {
            DropEditor();
            d.editorClass = editorClass;
        }
    }
    if (!known)
        m_EditVars.push_back({name, typeName, editorClass});
    // Does nothing until a record named "pos" exists, so registering only "dir" makes no value or
    // editor.
    EditVar("pos");
}
