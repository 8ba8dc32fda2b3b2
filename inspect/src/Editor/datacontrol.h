#pragma once
// IDataControl ("baseeditor"): the script-side editor of one editable
// variable. An editable object makes it by class name, binds its value to
// it and enables it; the control's own script then reads and writes members
// of the value ("getdata", "setdata"), and every write climbs to the value's
// owner at once. Linked to an input event dispatcher it receives raw key
// events in its script function "onkeyevent" (type, key).
//
// The bound value is not owned (its editable object unbinds it before the
// value goes). The dispatcher link is plain: the control removes itself
// when it is deleted, and a dispatcher that goes first clears the link.
// Main thread only.
#include <cstdint>

#include "editobj/editableobj.h"
#include "inputeventdisp.h"
#include "item.h"
#include "qfxstring.h"

class INodeData;

class IDataControl : public Item, public INodeBase, public InputListener
{
    LUMO_SCRIPT_CLASS(IDataControl, "IDataControl", Item, Item)
    SCRIVO_MEMBER_TABLE(IDataControl, Item)

public:
    static constexpr size_t kNameMax = 31;

    IDataControl() = default;
    IDataControl(const IDataControl&) = delete;
    IDataControl& operator=(const IDataControl&) = delete;
    // Leaves its dispatcher.
    ~IDataControl() override;

    // ---- added operations ----
    // Replaces the binding (null unbinds).
    virtual void BindData(INodeData* data) { m_pData = data; }
    // The init function on this control, without arguments.
    virtual void RunInitFunc();
    // True runs the init function (each time).
    virtual void SetEnable(bool on);

    // ---- INodeBase ----
    // Kinds 1 and 2 reach the event function as (1, value) and (2, value),
    // kind 3 as (0, value); others nothing.
    void OnNodeEvent(int32_t kind, int32_t& value, int32_t extra) override;

    // ---- InputListener ----
    void OnKeyInput(int32_t type, int32_t key) override;
    void OnDispatcherGone(InputEventDispObj* dispatcher) override;

    // ---- the item ----
    // Leaves its dispatcher.
    bool OnDelete() override;

    // Links to the dispatcher (null unlinks), leaving the one before.
    void LinkInput(InputEventDispObj* dispatcher);

    // "getdata": a member of the bound value as a number ("int32" an
    // integer, "float" a real), nothing for anything else.
    script::Ret GetData(const char* member) const;
    // "setdata": writes the member, an "int32" with the value read as an
    // integer, a "float" with it read as a real; anything else is ignored.
    void SetData(const char* member, long asInteger, double asReal);

    INodeData* get_Data() const { return m_pData; }
    const char* get_Name() const { return m_szName; }
    void set_Name(const char* name);
    const qfx_singlebyte::XString& get_InitFunc() const { return m_strInitFunc; }
    const qfx_singlebyte::XString& get_EventFunc() const { return m_strEventFunc; }
    bool get_Enabled() const { return m_bEnabled; }
    InputEventDispObj* get_Dispatcher() const { return m_pDispatcher; }

private:
    INodeData* m_pData = nullptr;
    char m_szName[kNameMax + 1] = {};
    qfx_singlebyte::XString m_strInitFunc;
    qfx_singlebyte::XString m_strEventFunc;
    bool m_bEnabled = false;
    InputEventDispObj* m_pDispatcher = nullptr;
};
