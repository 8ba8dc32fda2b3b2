// The rain cone: a frame model whose engine object is a rain cone over the
// mesh of the model it is given.
#include "lm3dconvert.h"
#include "lm3ddev.h"
#include "lm3dfmodel.h"
#include "scriptvalue.h"

LM3D_RainCone::LM3D_RainCone() = default;

LM3D_RainCone::~LM3D_RainCone() = default;

// The held model is typed as a plain render-able, so the cone is found by a checked cast. The
// answer is null both when no model is held and when the held one is of another class; the
// accessors below test for that. The pointer is not counted and lasts only as long as m_pModel
// keeps the object.
k3d::_RainCone* LM3D_RainCone::get_RainCone() const
{
    return dynamic_cast<k3d::_RainCone*>(m_pModel.get());
}

// Puts the mesh on the cone already held, or makes the cone on first use, so later meshes go to
// the same engine object. Without a device nothing is made and the held model stays as it was.
void LM3D_RainCone::ConeOver(k3d::model::_FrameMesh* mesh)
{
    // The box may read differently after this.
    LM3D_Movable::RaiseChangeGeneration();
    k3d::_RainCone* cone = get_RainCone();
    if (!cone)
    {
        k3d::_Device* device = LM3D_Device::GetDevice();
        if (!device)
            return;
        m_pModel = REF<k3d::_RenderAble>(new k3d::_RainCone(device));
        cone = get_RainCone();
    }
    // The mesh goes in before the duration is read, so the length belongs to the new mesh. Before
    // the creation step there is no controller and SetDuration does nothing; LM3D_FModel::OnCreat
    // then takes the length from the held model.
    cone->set_Model(mesh);
    SetDuration(cone->get_ActDuration(0));
}

// Takes only the mesh out of the given model; the model itself is not kept. A model that does not
// answer as a frame model leaves the current cone in place, whereas the base class drops its old
// model in that case.
void LM3D_RainCone::setModel(k3d::_RenderAble* model)
{
    // The box may read differently after this.
    LM3D_Movable::RaiseChangeGeneration();
    if (!model)
    {
        m_pModel = nullptr;
        SetDuration(1);
        return;
    }
    void* out = nullptr;
    if (!model->QueryInterface(k3d::model::IID_FrameModel, &out) || !out)
        return;
    // The query hands back a counted pointer; the REF takes that count over and releases it on
    // return, so the frame stays alive while ConeOver uses its mesh.
    REF<k3d::model::_FrameModel> frame(static_cast<k3d::model::_FrameModel*>(out));
    ConeOver(frame->get_Model());
}

void LM3D_RainCone::setModel(k3d::model::_FrameMesh* mesh)
{
    if (!mesh)
    {
        // The cast picks the render-able overload, since a bare nullptr would fit both.
        setModel(static_cast<k3d::_RenderAble*>(nullptr));
        return;
    }
    ConeOver(mesh);
}

D3DXVECTOR4 LM3D_RainCone::get_DropSpeed() const
{
    const k3d::_RainCone* cone = get_RainCone();
    return cone ? cone->get_DropSpeed() : D3DXVECTOR4(0, 0, 0, 0);
}

D3DXVECTOR4 LM3D_RainCone::get_TextScale() const
{
    const k3d::_RainCone* cone = get_RainCone();
    return cone ? cone->get_TextScale() : D3DXVECTOR4(0, 0, 0, 0);
}

K3Vector3 LM3D_RainCone::get_Wind() const
{
    const k3d::_RainCone* cone = get_RainCone();
    return cone ? cone->get_Wind() : K3Vector3(0, 0, 0);
}

float LM3D_RainCone::get_Slope() const
{
    const k3d::_RainCone* cone = get_RainCone();
    return cone ? cone->m_fSlope : 0.0f;
}

// Returns the value it was given, even when there is no cone to take it; read the speed back to
// learn whether it was stored.
const D3DXVECTOR4& LM3D_RainCone::set_DropSpeed(const D3DXVECTOR4& v)
{
    if (k3d::_RainCone* cone = get_RainCone())
        cone->set_DropSpeed(v);
    return v;
}

const D3DXVECTOR4& LM3D_RainCone::set_TextScale(const D3DXVECTOR4& v)
{
    if (k3d::_RainCone* cone = get_RainCone())
        cone->set_TextScale(v);
    return v;
}

const K3Vector3& LM3D_RainCone::set_Wind(const K3Vector3& v)
{
    if (k3d::_RainCone* cone = get_RainCone())
        cone->set_Wind(v);
    return v;
}

float LM3D_RainCone::set_Slope(float v)
{
    if (k3d::_RainCone* cone = get_RainCone())
        cone->m_fSlope = v;
    return v;
}

namespace
{
script::Ret Value(VREF v)
{
    return script::Ret(script::CFUNRESULT(v));
}

// A four-float value read over the current one.
bool ReadVector4(script::MemberArgs& a, D3DXVECTOR4& out)
{
    // The caller fills the vector with the current value first, so a component the conversion
    // leaves alone keeps its setting.
    VREF v = a.value(0);
    return v && _FromScriptObject(v.get(), out);
}
} // namespace

const script::MemberTable& LM3D_RainCone::scriptMemberTable()
{
    using M = script::Members<LM3D_RainCone>;
    using script::MemberArgs;
    using script::Ret;
    using R = LM3D_RainCone;
    static const script::MemberTable t = script::MemberTable::make<LM3D_RainCone, LM3D_FModel>({
        M::getter("DropSpeed", [](R& r) { return Value(_ToScriptObject(r.get_DropSpeed())); })
            .doc("the falling speeds of the four texture layers; zero before the cone has a model"),
        M::getter("TextScale", [](R& r) { return Value(_ToScriptObject(r.get_TextScale())); })
            .doc("the texture scales of the four layers"),
        M::getter("Wind", [](R& r) { return Value(_ToScriptObject(D3DVECTOR(r.get_Wind()))); })
            .doc("the wind that slants the rain"),
        M::getter("Slope", [](R& r) { return Ret::real(static_cast<double>(r.get_Slope())); })
            .doc("how far the camera's motion tilts the cone; 0.0 before the cone has a model"),
        M::setter("DropSpeed",
                  [](R& r, MemberArgs& a)
                  {
                      // A value that cannot be read changes nothing, and the setter still answers
                      // true.
                      D3DXVECTOR4 v = r.get_DropSpeed();
                      if (ReadVector4(a, v))
                          r.set_DropSpeed(v);
                      return true;
                  })
            .doc("four speeds; dropped before the cone has a model"),
        M::setter("TextScale",
                  [](R& r, MemberArgs& a)
                  {
                      D3DXVECTOR4 v = r.get_TextScale();
                      if (ReadVector4(a, v))
                          r.set_TextScale(v);
                      return true;
                  })
            .doc("four scales; dropped before the cone has a model"),
        M::setter("Wind",
                  [](R& r, MemberArgs& a)
                  {
                      K3Vector3 v = r.get_Wind();
                      if (LM3D_Movable::ReadVector3(a, 0, v))
                          r.set_Wind(v);
                      return true;
                  })
            .doc("three floats; dropped before the cone has a model"),
        M::setter("Slope",
                  [](R& r, MemberArgs& a)
                  {
                      // A single number needs no current value to start from; the double is
                      // narrowed to the float the cone holds.
                      r.set_Slope(static_cast<float>(a.toDouble(0)));
                      return true;
                  })
            .doc("the tilt factor; dropped before the cone has a model"),
    });
    return t;
}
