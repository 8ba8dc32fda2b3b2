// The rain cone: a frame model drawn with three four-float variables of
// its own and tilted by the camera's motion against the wind.
#include <cmath>

#include "../particle/propertyvars.h"
#include "k3deye.h"
#include "k3drain.h"
#include "k3dstate.h"

namespace k3d
{
// Sends the value as it stands at the call, so an edit of m_vValue needs no further step to reach
// the effect at the next Apply.
HRESULT _RainConeVar::Apply(_Device*, ID3DXEffect* effect, D3DXHANDLE parameter)
{
    return effect ? effect->SetVector(parameter, &m_vValue) : E_INVALIDARG;
}

// The three variables belong to this cone, but the table they are put in is global and looks them
// up by name, so cones compete for the same three entries.
_RainCone::_RainCone(_Device* device, VIUnknown* outer) : _FrameModel(outer), m_pDevice(device)
{
    m_pSpeed = REF<_RainConeVar>(
        K3_NEW _RainConeVar("RainConeSpeed", "雨锥纹理滚动速度", D3DXVECTOR4(2.0f, 1.25f, 0.75f, 0.5f)));
    m_pScale =
        REF<_RainConeVar>(K3_NEW _RainConeVar("RainConeScale", "雨锥纹理缩放", D3DXVECTOR4(8, 16, 32, 64)));
    m_pWind = REF<_RainConeVar>(K3_NEW _RainConeVar("RainConeWind", "雨锥风力", D3DXVECTOR4(0, 0, 0, 0)));
    // Known from now on, so that an effect loaded before the first draw
    // binds them too.
    g_MgrEffectAutoVar.PushAutoData(m_pSpeed);
    g_MgrEffectAutoVar.PushAutoData(m_pScale);
    g_MgrEffectAutoVar.PushAutoData(m_pWind);
}

// The table lets go of the variables this cone put there; another cone
// puts its own back at its next draw.
_RainCone::~_RainCone()
{
    for (_RainConeVar* var : {m_pSpeed.get(), m_pScale.get(), m_pWind.get()})
        if (var && g_MgrEffectAutoVar.FindAutoData(var->m_Name) == var)
            g_MgrEffectAutoVar.DeleteAutoData(var->m_Name);
}

int _RainCone::QueryInterface(uint64_t iid, void** out)
{
    if (out && (iid == 0 || iid == IID_RainCone))
    {
        AddRef();
        *out = this;
        return 1;
    }
    return _FrameModel::QueryInterface(iid, out);
}

ENUM_VISUAL_TYPE _RainCone::PipeRender(_Device* device, const K3Matrix4& world, _RenderArgument& argument)
{
    // The matrix seen here does not yet hold the tilt, which DrawSubset adds. The flag must be set
    // before the base class gets the argument.
    argument.Flags |= _RenderArgument::kNoFrustumTest;
    return _FrameModel::PipeRender(device, world, argument);
}

ENUM_VISUAL_TYPE _RainCone::ImmediateRender(_Device* device, const K3Matrix4& world,
                                            _RenderArgument& argument)
{
    // Set here as well, because this path does not pass through PipeRender.
    argument.Flags |= _RenderArgument::kNoFrustumTest;
    return _FrameModel::ImmediateRender(device, world, argument);
}

// Derives a target tilt from the camera's velocity less the wind and moves the kept axis and angle
// a small step towards it. TiltMatrix then turns the two into a rotation.
void _RainCone::UpdateTilt(_Device* device)
{
    SeriesTimer* timer = device ? device->get_MgrTimer() : nullptr;
    const float now = timer ? float(double(timer->GetTime()) * 0.001) : 0.0f;
    // Written as a negated test so that a time that stands still, runs back or is not a number
    // also leaves. It keeps the step used as a divisor below above zero.
    if (!(now - m_fLastTime > 1e-6f))
        return;
    _StateMachine* states = device->GetStateMachine();
    _Camera* camera = states ? states->get_Camera() : nullptr;
    const K3Vector3 wind = get_Wind();
    K3Vector3 v;
    if (camera)
    {
        // A long gap counts as half a second at most: a camera that moved 1 unit in 2 seconds is
        // taken to move at 2 units per second.
        const float dt = std::min(now - m_fLastTime, 0.5f);
        m_fLastTime = now;
        v = (camera->m_vEye - m_vLastCamera) / dt;
        m_vLastCamera = camera->m_vEye;
        const float speed = D3DXVec3Length(&v);
        // A velocity of (3, 0, 4) has length 5 and becomes (0.48, 0, 0.64), of length 0.8. The y
        // part may stay unscaled as it is not used below. The wind is subtracted after this limit,
        // so strong wind can still tilt the cone further.
        if (speed > 0.8f)
        {
            v.x *= 0.8f / speed;
            v.z *= 0.8f / speed;
        }
        v.x -= wind.x;
        v.z -= wind.z;
    }
    else
        v = K3Vector3(-wind.x, -wind.y, -wind.z);
    const float h = std::sqrt(v.x * v.x + v.z * v.z);
    K3Vector3 axis;
    float angle;
    // Almost no level motion gives no direction for an axis, so the target is an angle of 0.
    if (h < 0.0001f)
    {
        axis = camera ? camera->m_vUp : K3Vector3(0, 1, 0);
        angle = 0.0f;
    }
    else
    {
        const D3DXVECTOR3 up(0, 1, 0), level(v.x, 0, v.z);
        D3DXVECTOR3 cross;
        // The product is (v.z, 0, -v.x), a level axis at right angles to the motion: moving along
        // +x gives (0, 0, -1) after normalising.
        D3DXVec3Cross(&cross, &up, &level);
        D3DXVec3Normalize(&cross, &cross);
        axis = cross;
        angle = h;
    }
    // Each update goes 1 percent of the way. Towards a steady 0.8 the angle starts at 0.008 and
    // reaches about 0.51 after 100 updates.
    m_fAngle = 0.99f * m_fAngle + 0.01f * angle;
    m_vAxis = m_vAxis * 0.99f + axis * 0.01f;
}

K3Matrix4 _RainCone::TiltMatrix() const
{
    K3Matrix4 r = K3Matrix4::IDENTITY;
    // Blending opposite axes can bring the kept one close to zero length, where no rotation is
    // defined; the cone then stays upright.
    if (D3DXVec3Length(&m_vAxis) > 1e-6f)
        D3DXMatrixRotationAxis(&r, &m_vAxis, m_fAngle * m_fSlope);
    return r;
}

int _RainCone::DrawSubset(_Device* device, const K3Matrix4& world, _RenderArgument& argument)
{
    model::_FrameMesh* mesh = get_Model();
    if (!mesh)
        return 0;
    if (device)
        device->set_BindBox(mesh->m_Mesh.BoundBox.min, mesh->m_Mesh.BoundBox.max);
    // Pushed at each draw, since another cone may have put its own variables under the same names
    // since the last one.
    g_MgrEffectAutoVar.PushAutoData(m_pSpeed);
    g_MgrEffectAutoVar.PushAutoData(m_pScale);
    g_MgrEffectAutoVar.PushAutoData(m_pWind);
    argument.Flags |= _RenderArgument::kMaterialShader;
    UpdateTilt(device);
    // The tilt turns the cone about its own origin, before its placement.
    const K3Matrix4 tilt = TiltMatrix();
    K3Matrix4 drawn;
    // D3DX matrices act on row vectors, so the left factor is applied first. Swapping them would
    // swing the cone around the world's origin.
    D3DXMatrixMultiply(&drawn, &tilt, &world);
    if ((argument.Flags & _RenderArgument::kSoftVertex) ||
        (mesh->GetOptions() & model::kSoftwareVertexOption))
        return mesh->SoftRender(drawn, argument, &m_MtlSet);
    return mesh->HardRender(drawn, argument, &m_MtlSet);
}

ATL::CComPtr<IPropertyExtraction> _RainCone::CreatePropertyExtraction()
{
    using namespace particleprops;
    auto set = Properties::Make(this);
    if (!set)
        return nullptr;
    auto four = [](const D3DXVECTOR4& v)
    { return FloatText(v.x) + "; " + FloatText(v.y) + "; " + FloatText(v.z) + "; " + FloatText(v.w); };
    // Text that is too short changes only the parts it reaches: "3;2" sets x and y and leaves z
    // and w. The blank that the display text puts after each semicolon is skipped by %f.
    auto readFour = [](const char* t, D3DXVECTOR4& v)
    { std::sscanf(t, "%f;%f;%f;%f", &v.x, &v.y, &v.z, &v.w); };
    set->Add(
        "DropSpeed", "下落速度", [this, four] { return four(get_DropSpeed()); },
        [this, readFour](const char* t) { readFour(t, m_pSpeed->m_vValue); },
        "xyzw分别表示4层纹理的滚动速度");
    set->Add(
        "TextScale", "雨滴缩放", [this, four] { return four(get_TextScale()); },
        [this, readFour](const char* t) { readFour(t, m_pScale->m_vValue); },
        "xyzw分别表示4层纹理的缩放,配合下落速度，实现远小近大，远慢近快的透视感觉");
    set->Add(
        "Wind", "风力", [this] { return VectorText(get_Wind()); },
        [this](const char* t)
        {
            K3Vector3 v = get_Wind();
            ReadVector(t, v);
            set_Wind(v);
        },
        "配合摄像机的移动，旋转纹理和偏斜双圆锥体实现移动视差感觉");
    // Scales the angle in TiltMatrix at each draw, so 0 keeps the cone upright and a negative
    // value leans it the other way.
    set->Add(
        "m_fSlope", "斜率", [this] { return FloatText(m_fSlope); },
        [this](const char* t) { m_fSlope = ReadFloat(t); }, "由于摄像机运动造成的雨雪的倾斜");
    return Properties::Done(std::move(set));
}
} // namespace k3d
