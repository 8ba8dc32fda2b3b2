// The simple editor camera (simpcamera.h).
#include "simpcamera.h"

#include <cstring>

#include "Editor/datacontrol.h"
#include "Editor/datadefine.h"
#include "Editor/gmldatadef.h"
#include "lm3dcamera.h"

// Connects a 3D camera to the shared value and editor of the editable object. Script hands over
// the camera and the definitions, then registers variables, which makes the value and a child
// editor item. SyncData carries three floats between value and camera in either direction,
// choosing position or direction by the value's name. The definitions have to be set before a
// variable is registered, since setting them does not start editing by itself.
SimpCamera::SimpCamera() = default;

SimpCamera::~SimpCamera() = default;

LM3D_Camera* SimpCamera::get_Camera() const
{
    // The counted reference can outlast the camera's deletion, so a destroyed camera is reported
    // as null and callers need only one test.
    LM3D_Camera* c = m_pCamera.get();
    return c && !c->isDestroyed() ? c : nullptr;
}

void SimpCamera::SetCamera(LM3D_Camera* camera)
{
    m_pCamera = camera;
}

void SimpCamera::SetDataDefItem(GmlDataDef* item)
{
    // The value made from the table keeps the table's types itself; the
    // item is held so that the definition stays while it is set.
    m_pDataDefItem = static_cast<script::ScrivoObject*>(item);
    SetDataDefine(item);
}

void SimpCamera::OnCreated()
{
    Item::OnCreated();
    LM3D_Camera* c = get_Camera();
    if (!c)
        return;
    // Only a camera set before this point is moved; SetCamera just stores one that comes later,
    // and it keeps its own position.
    c->set_Pos(D3DXVECTOR3(0, 3, -11));
    // A value made before (a page wires the camera up before the item's
    // first update) follows, so the next edit starts from here.
    if (m_pData)
        SyncData(true, m_pData.get());
}

IDataControl* SimpCamera::CreateEditor(const char* className)
{
    if (!className || !*className)
        return nullptr;
    Item* made = __NEW(__FILE__, __LINE__, className, this, true);
    if (!made)
        return nullptr;
    // The class name comes from script and may name an item that is no data control. Such an item
    // is deleted again, so no stray child stays under the camera.
    auto* control = dynamic_cast<IDataControl*>(made);
    if (!control)
    {
        made->del();
        return nullptr;
    }
    return control;
}

void SimpCamera::SyncData(bool toData, INodeData* value)
{
    LM3D_Camera* c = get_Camera();
    // Three floats are read or written below, so a smaller value is left alone in both directions.
    if (!c || !value || value->GetSize() < sizeof(float) * 3)
        return;
    // The name alone selects the camera field; a value with another name changes nothing.
    const bool pos = std::strcmp(value->GetName(), "pos") == 0;
    if (!pos && std::strcmp(value->GetName(), "dir") != 0)
        return;
    if (toData)
    {
        const K3Vector3& v = pos ? c->get_Pos() : c->get_Dir();
        // Copied into a plain array, the form in which the value takes its three floats.
        const float f[3] = {v.x, v.y, v.z};
        value->SetVec3(f);
        return;
    }
    // The other direction: the value's floats move or turn the camera.
    float f[3];
    value->GetVec3(f);
    if (pos)
        c->set_Pos(D3DXVECTOR3(f[0], f[1], f[2]));
    else
        c->set_Dir(D3DXVECTOR3(f[0], f[1], f[2]));
}

namespace
{
// The value's object when it is one of the class (asked by name), else
// null.
template <class T> T* Unwrap(script::ScriptObject* o, const char* className)
{
    if (!o)
        return nullptr;
    script::VREF inner = o->exuviate();
    if (!inner)
        return nullptr;
    // The object is asked for the class by name and the cast then confirms the C++ type. A null at
    // the end makes the setters below clear what they hold.
    script::VREF as = inner->QueryInterface(className);
    return dynamic_cast<T*>(as.get());
}
} // namespace

const script::MemberTable& SimpCamera::scriptMemberTable()
{
    using M = script::Members<SimpCamera>;
    // Members that need arguments do nothing without them.
    static const script::MemberTable t = script::MemberTable::make<SimpCamera, Item>({
        M::method("setcam",
                  [](SimpCamera& s, script::MemberArgs& a) -> script::Ret
                  {
                      // A call without arguments keeps the present camera, while an argument that
                      // is not a camera clears it.
                      if (a.count() >= 1)
                          s.SetCamera(Unwrap<LM3D_Camera>(a.object(0), "LM3D_Camera"));
                      return script::Ret::ok();
                  })
            .doc("(camera) the 3D camera to edit (a scene's camera); anything else clears it"),
        M::method("setdatadef",
                  [](SimpCamera& s, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() >= 1)
                          s.SetDataDefItem(Unwrap<GmlDataDef>(a.object(0), "GmlDataDef"));
                      return script::Ret::ok();
                  })
            .doc("(definitions) the \"DataDefine\" item whose types the edited values take; anything else "
                 "clears it"),
        M::method("seteditor",
                  [](SimpCamera& s, script::MemberArgs& a) -> script::Ret
                  {
                      // With fewer than three arguments nothing is registered.
                      if (a.count() >= 3)
                      {
                          // Named strings keep the three texts alive until AddEditVar returns, as
                          // it passes on plain pointers.
                          const std::string name(a.text(0)), type(a.text(1)), editor(a.text(2));
                          s.AddEditVar(name.c_str(), type.c_str(), editor.c_str());
                      }
                      return script::Ret::ok();
                  })
            .doc("(name, type, editor class) registers a variable: \"pos\" (the camera's position) or "
                 "\"dir\" (its direction), of a type of three floats, edited by an item of the editor "
                 "class (\"baseeditor\" or a class derived from it). Editing starts on \"pos\"; another "
                 "editor class for a known name makes a new editor"),
    });
    return t;
}
