// The data control (datacontrol.h).
#include "datacontrol.h"

#include "datadefine.h"
#include "scriptvalue.h"

// Joins a script control to one bound value, to node events and to a key dispatcher. Script reads
// and writes go through GetData and SetData, which make a member view of the bound value for the
// length of the call. Node events and keys travel the other way, into script functions run by
// scriptprc. LinkInput is the one place that registers or removes the listener, and both deletion
// and destruction pass through it with null, so the dispatcher is not left holding this control.
IDataControl::~IDataControl()
{
    LinkInput(nullptr);
}

bool IDataControl::OnDelete()
{
    // Unlinking comes before the base deletion so that no key event arrives at a deleted item. The
    // destructor's own call then finds no dispatcher and does nothing.
    LinkInput(nullptr);
    return Item::OnDelete();
}

void IDataControl::set_Name(const char* name)
{
    CopyEditorName(m_szName, kNameMax, name);
}

void IDataControl::RunInitFunc()
{
    if (m_strInitFunc.IsEmpty())
        return;
    scriptprc(m_strInitFunc, script::Argument());
}

void IDataControl::SetEnable(bool on)
{
    // The flag is set before the script runs, so code reached from the init function already sees
    // the new state. Disabling runs no script.
    m_bEnabled = on;
    if (on)
        RunInitFunc();
}

// The value comes by reference but is only copied into the script's arguments, so the script
// cannot change it for the caller. Kind 3 with value 7 calls the event function with (0, 7); an
// unknown kind returns before the function is looked at.
void IDataControl::OnNodeEvent(int32_t kind, int32_t& value, int32_t)
{
    long code;
    switch (kind)
    {
    case 1:
        code = 1;
        break;
    case 2:
        code = 2;
        break;
    case 3:
        code = 0;
        break;
    default:
        return;
    }
    if (m_strEventFunc.IsEmpty())
        return;
    scriptprc(m_strEventFunc, script::ARGS(code, static_cast<long>(value)));
}

void IDataControl::OnKeyInput(int32_t type, int32_t key)
{
    // This function name is fixed, unlike the init and event functions, which the page chooses.
    scriptprc("onkeyevent", script::ARGS(static_cast<long>(type), static_cast<long>(key)));
}

void IDataControl::OnDispatcherGone(InputEventDispObj* dispatcher)
{
    // Only the dispatcher linked now may clear the link; a notice from an earlier one must leave
    // the newer link alone. RemoveListener is not called, since the dispatcher itself is going.
    if (m_pDispatcher == dispatcher)
        m_pDispatcher = nullptr;
}

// A refused dispatcher becomes null, which makes the call an unlink: asking for a deleted
// dispatcher drops the present link and does not keep it.
void IDataControl::LinkInput(InputEventDispObj* dispatcher)
{
    // A deleted dispatcher takes no listeners, and a deleted control is not
    // linked again.
    if (dispatcher && (dispatcher->isDestroyed() || isDestroyed()))
        dispatcher = nullptr;
    // The old dispatcher must be left while m_pDispatcher still points at it; after the assignment
    // below there would be no way to reach it.
    if (m_pDispatcher && m_pDispatcher != dispatcher)
        m_pDispatcher->RemoveListener(this);
    m_pDispatcher = dispatcher;
    if (m_pDispatcher)
        m_pDispatcher->AddListener(this);
}

script::Ret IDataControl::GetData(const char* member) const
{
    if (!m_pData)
        return script::Ret::ok();
    // The view shares the bound value's bytes and points back at it as its parent, so it must end
    // before that value does. Here it ends with the call.
    std::unique_ptr<INodeData> v = m_pData->GetMember(member);
    if (!v)
        return script::Ret::ok();
    switch (v->GetType())
    {
    case DataType::kInt32:
    {
        int32_t i = 0;
        v->GetInt(i);
        return script::Ret::integer(i);
    }
    case DataType::kFloat:
    {
        float f = 0;
        v->GetFloat(f);
        return script::Ret::real(f);
    }
    // A "byte" member lands here too, as do composites: both have views, but neither is handed to
    // the script.
    default:
        return script::Ret::ok();
    }
}

// The member's type decides which argument counts: with asInteger 2 and asReal 2.7, an "int32"
// stores 2 and a "float" stores 2.7 in single precision. The setter notifies the owner before it
// returns, so owner code runs inside this call.
void IDataControl::SetData(const char* member, long asInteger, double asReal)
{
    if (!m_pData)
        return;
    std::unique_ptr<INodeData> v = m_pData->GetMember(member);
    if (!v)
        return;
    switch (v->GetType())
    {
    case DataType::kInt32:
        v->SetInt(static_cast<int32_t>(asInteger));
        break;
    case DataType::kFloat:
        v->SetFloat(static_cast<float>(asReal));
        break;
    default:
        break;
    }
}

// The table is a local static: it is built on the first call and shared by every control, so its
// functions receive the control as an argument and capture nothing.
const script::MemberTable& IDataControl::scriptMemberTable()
{
    using M = script::Members<IDataControl>;
    // Members that need an argument do nothing without one.
    static const script::MemberTable t = script::MemberTable::make<IDataControl, Item>({
        M::method("name",
                  [](IDataControl& c, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() >= 1)
                          c.set_Name(a.cstr(0));
                      return script::Ret::ok();
                  })
            .doc("(text) the control's name, at most 31 bytes kept; nothing reads it"),
        M::method("initfunc",
                  [](IDataControl& c, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() >= 1)
                          c.m_strInitFunc = qfx_singlebyte::XString(a.cstr(0));
                      return script::Ret::ok();
                  })
            .doc(
                "(function) the control's function run, without arguments, each time the control is enabled"),
        M::method("eventfunc",
                  [](IDataControl& c, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() >= 1)
                          c.m_strEventFunc = qfx_singlebyte::XString(a.cstr(0));
                      return script::Ret::ok();
                  })
            .doc("(function) the control's function that receives node events as (code, value)"),
        M::method("seteditobj",
                  [](IDataControl&, script::MemberArgs&) -> script::Ret { return script::Ret::ok(); })
            .doc("(object) accepted; does nothing"),
        M::method("seteditvar",
                  [](IDataControl&, script::MemberArgs&) -> script::Ret { return script::Ret::ok(); })
            .doc("(name) accepted; does nothing"),
        M::method("getdata",
                  [](IDataControl& c, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() < 1)
                          return script::Ret::ok();
                      return c.GetData(a.cstr(0));
                  })
            .doc("(member) the member of the bound value: an integer for an \"int32\", a number for a "
                 "\"float\"; nothing for any other member, an unknown name or no value bound"),
        M::method("setdata",
                  [](IDataControl& c, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() < 2)
                          return script::Ret::ok();
                      // The value is converted both ways because the member's type is not known
                      // until SetData has found it.
                      c.SetData(a.cstr(0), a.toLong(1), a.toDouble(1));
                      return script::Ret::ok();
                  })
            .doc("(member, value) writes an \"int32\" or \"float\" member of the bound value; the object "
                 "that owns the value applies it before the call returns. Other members are ignored"),
        M::method("linkinputevt",
                  [](IDataControl& c, script::MemberArgs& a) -> script::Ret
                  {
                      // No argument leaves the link as it is, while an argument that is not a
                      // dispatcher goes on as null and unlinks.
                      if (a.count() < 1)
                          return script::Ret::ok();
                      InputEventDispObj* d = nullptr;
                      if (script::ScriptObject* o = a.object(0))
                      {
                          script::VREF inner = o->exuviate();
                          if (inner)
                          {
                              script::VREF as = inner->QueryInterface("InputEventDispObj");
                              // The cast gives null both for an empty answer from QueryInterface
                              // and for an object of another class, so d is either a real
                              // dispatcher or null.
                              d = dynamic_cast<InputEventDispObj*>(as.get());
                          }
                      }
                      c.LinkInput(d);
                      return script::Ret::ok();
                  })
            .doc("(dispatcher) takes key events from an \"InputEventDisp\" item in the function "
                 "onkeyevent(type, key): type 0 the key is down, 1 released, 2 pressed since the last "
                 "frame; any other argument unlinks"),
    });
    return t;
}
