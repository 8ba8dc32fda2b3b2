// BindingPoint: the model's fix point and focus points as camera matrices.
#include "bindingpoint.h"

#include <dlfcn.h>

#include <limits>
#include <string>

#include "d3dx9math.h"
#include "inspectkit.h"
#include "inspectkitfinder.h"
#include "lm3dmovable.h"
#include "qfxdiskname.h"
#include "system.h"

namespace
{
// When set, it takes the place of the plug-in's service; it is not owned here.
InspectKit* g_testDraw = nullptr;

using GetInstanceFn = InspectKit* (*)();

// InspectKit::GetInstance of the loaded plug-in. Update runs for every
// model every frame, so the loader's module list is not walked each time:
// the function is kept once found (plug-ins stay loaded until the process
// ends), and while the plug-in is absent it is looked for again once a
// second at most.
GetInstanceFn FindGetInstance(int64_t now)
{
    static GetInstanceFn found = nullptr;
    static int64_t lastLook = std::numeric_limits<int64_t>::min();
    if (found)
        return found;
    // The first test keeps the subtraction from overflowing on the very first look. After a look
    // at 5000, a call at 5400 gives up and one at 6000 looks again; a clock that was set back
    // looks at once.
    if (lastLook != std::numeric_limits<int64_t>::min() && now - lastLook < 1000 && now >= lastLook)
        return nullptr;
    lastLook = now;
    std::string name;
    if (!qfx::disk::FromDiskForm(inspectkit::LoadedPluginPath(), name) || name.empty())
        return nullptr;
    // RTLD_NOLOAD gives a handle only when the library is already loaded, so this never loads it.
    // The handle still counts as a reference, which the dlclose below gives back.
    void* module = qfx::disk::DlOpen(name.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!module)
        return nullptr;
    found = reinterpret_cast<GetInstanceFn>(dlsym(module, "_ZN10InspectKit11GetInstanceEv"));
    dlclose(module);
    return found;
}

// Writes only the translation row; the rest of the matrix stays as ToIdentity left it.
void Translate(CamMatrix* m, const K3Vector3& at)
{
    if (!m)
        return;
    m->_41 = at.x;
    m->_42 = at.y;
    m->_43 = at.z;
}

void ToIdentity(CamMatrix* m)
{
    // Assigns the K3Matrix4 part alone, so whatever else a CamMatrix holds is not touched.
    if (m)
        static_cast<K3Matrix4&>(*m) = K3Matrix4::IDENTITY;
}
} // namespace

BindingPoint::BindingPoint() : m_ModelMatrix(K3Matrix4::IDENTITY) {}

BindingPoint::~BindingPoint() = default;

InspectKit* BindingPoint::DebugDraw(int64_t now)
{
    if (g_testDraw)
        return g_testDraw;
    GetInstanceFn get = FindGetInstance(now);
    return get ? get() : nullptr;
}

void BindingPoint::SetDebugDrawForTest(InspectKit* service)
{
    g_testDraw = service;
}

void BindingPoint::OnCreat()
{
    Item::OnCreat();
    MakeMatrices();
}

void BindingPoint::MakeMatrices()
{
    // The fix matrix stands for all three, as they are made together. A destroyed point makes no
    // new children, so the getters can answer null.
    if (m_pFixMatrix || isDestroyed())
        return;
    for (script::VREFT<CamMatrix>* slot : {&m_pFixMatrix, &m_pRoleFocusMatrix, &m_pCamFocusMatrix})
    {
        // The slot takes hold of the matrix before it is given a parent and OnCreat runs.
        CamMatrix* m = new CamMatrix();
        *slot = m;
        ToIdentity(m);
        m->setParent(this, nullptr);
        m->OnCreat();
    }
}

// Makes the matrices when needed, so a caller that asks before the first Update gets the same
// object Update later writes into.
CamMatrix* BindingPoint::GetFixMatrix()
{
    MakeMatrices();
    return m_pFixMatrix.get();
}

CamMatrix* BindingPoint::GetFocusMatrix()
{
    MakeMatrices();
    return m_pCamFocusMatrix.get();
}

CamMatrix* BindingPoint::RoleFocusMatrix()
{
    MakeMatrices();
    return m_pRoleFocusMatrix.get();
}

// The matrix shows no translation until the next Update places it with the new offset.
void BindingPoint::SetFixOffset(float x, float y, float z)
{
    MakeMatrices();
    m_FixOffset = K3Vector3(x, y, z);
    ToIdentity(m_pFixMatrix.get());
}

void BindingPoint::SetFocusOffset(float x, float y, float z)
{
    MakeMatrices();
    m_FocusOffset = K3Vector3(x, y, z);
    ToIdentity(m_pRoleFocusMatrix.get());
    ToIdentity(m_pCamFocusMatrix.get());
}

void BindingPoint::Update()
{
    if (!m_pModel)
        return;
    MakeMatrices();
    // One reading of the clock for the kick and both paths.
    const int64_t now = System::currentTimeMillis();
    // Recovery comes before GetOffset is read below, so the camera gets this frame's kick and not
    // the last one's.
    m_CameraPath.RecoverOffset(now);
    m_ModelMatrix = m_pModel->get_WorldMatrix();

    K3Vector3 fix;
    // The fix offset is a point and takes the model's translation; the focus offset is a direction
    // and is only turned and scaled. For an unturned model at (10, 0, 0), fix offset (0, 1, 0) and
    // focus offset (0, 0, 2) give fix (10, 1, 0) and focus (10, 1, 2).
    D3DXVec3TransformCoord(&fix, &m_FixOffset, &m_ModelMatrix);
    D3DXVec3TransformNormal(&m_WorldFocus, &m_FocusOffset, &m_ModelMatrix);
    const K3Vector3 focus = fix + m_WorldFocus;
    // The rotation is added as a displacement: the pitch sits in its y, so it moves the target up
    // or down. GetPosition may also step the path, so it is called once per path here.
    const K3Vector3 role = focus + m_RolePath.GetPosition(now) + m_RolePath.GetRotation();
    const K3Vector3 camera =
        focus + m_CameraPath.GetPosition(now) + m_CameraPath.GetOffset() + m_CameraPath.GetRotation();

    Translate(m_pRoleFocusMatrix.get(), role);
    Translate(m_pCamFocusMatrix.get(), camera);
    Translate(m_pFixMatrix.get(), fix);

    if (InspectKit* draw = DebugDraw(now))
    {
        draw->DrawBox(fix, fix + K3Vector3(0.1f, 0.1f, 0.1f), 0xFFFFFF00u);
        draw->DrawBox(role, role + K3Vector3(0.1f, 0.1f, 0.1f), 0xFFFF0000u);
        draw->DrawBox(camera, camera + K3Vector3(0.1f, 0.2f, 0.1f), 0xFF00FF00u);
    }
}

void BindingPoint::StepRolePitch(float speed)
{
    if (!m_RolePath.IsActive())
        return;
    m_RolePath.UpdatePitch(2.0f, -1.0f, speed);
    // Places the targets again at once with the new pitch. This is a full Update, so the kick also
    // recovers and the paths may step, both by the time passed.
    Update();
}

void BindingPoint::StepCameraPitch(float speed)
{
    if (!m_CameraPath.IsActive())
        return;
    m_CameraPath.UpdatePitch(2.0f, -1.0f, speed);
    Update();
}

void BindingPoint::ResetPaths()
{
    m_RolePath.Reset();
    m_CameraPath.Reset();
}

void BindingPoint::SampleCameraPath()
{
    // The stored position is the one current before any step this call makes.
    m_CamPathPos = m_CameraPath.GetPosition();
}

// Only the camera path is kicked, so the role focus does not shake.
void BindingPoint::AddShootGap(float x, float y, float z)
{
    m_CameraPath.AddOffset(K3Vector3(x, y, z));
}

void BindingPoint::SetShootRecover(float x, float y, float z)
{
    m_CameraPath.SetRecoverRate(K3Vector3(x, y, z));
}

void BindingPoint::SetShootLimits(float ux, float uy, float uz, float lx, float ly, float lz)
{
    m_CameraPath.SetOffsetLimits(K3Vector3(ux, uy, uz), K3Vector3(lx, ly, lz));
}

bool BindingPoint::OnDelete()
{
    if (m_pFixMatrix)
        m_pFixMatrix->del();
    if (m_pRoleFocusMatrix)
        m_pRoleFocusMatrix->del();
    m_RolePath.ClearPaths();
    m_CameraPath.ClearPaths();
    // The model is held without a count; from here on Update returns at once instead of reading
    // it.
    m_pModel = nullptr;
    // The tree holds the children until it lets them go.
    m_pFixMatrix = nullptr;
    m_pRoleFocusMatrix = nullptr;
    m_pCamFocusMatrix = nullptr;
    return Item::OnDelete();
}

const script::MemberTable& BindingPoint::scriptMemberTable()
{
    // The list is empty, so the class adds no script members of its own to those of Item.
    static const script::MemberTable t = script::MemberTable::make<BindingPoint, Item>({});
    return t;
}
