/*
 * Script-visible camera and projection items that wrap engine objects, plus the lookups that find
 * them for another item. Script writes are converted first and then passed to setters that rebuild
 * the whole view or projection from the new part and the current rest. On each update the camera
 * reads its clock, lets the attached control move the eye, applies a pending move, and then
 * derives a smoothed velocity and, from that, the sound listener. One static pointer marks the
 * active camera, and no other camera may drive the listener.
 */
#include "lm3dcamera.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "d3dx9math.h"
#include "lm3dconvert.h"
#include "lm3ddev.h"
#include "lm3ddevice.h"
#include "lm3deyectrl.h"
#include "qfxhelper.h"
#include "soundmgr.h"
#include "window.h"

LM3D_Camera* LM3D_Camera::sm_pActiveCamera = nullptr;
// Compared with a squared distance in UpdateListener, so the default 0.16 stands for 0.4 units of
// travel.
float LM3D_Camera::m_cfChekDis = 0.16f;
// Cosine of the turn that makes the listener follow; the default is about 15 degrees.
float LM3D_Camera::m_cfChekCosAngel = 0.966f;

namespace
{
// The download function name of an eye path file.
constexpr const char* kEyeDownload = "LM3D_Eye";

// Leaves out untouched when the argument is absent or cannot be converted, so callers must test
// the result before they use the vector.
bool Vector3(script::MemberArgs& a, D3DXVECTOR3& out)
{
    VREF v = a.value(0);
    D3DVECTOR d{};
    if (!v || !_FromScriptObject(v.get(), d))
        return false;
    out = D3DXVECTOR3(d.x, d.y, d.z);
    return true;
}

// The setter is a template argument, so one wrapper serves the four vector properties. The camera
// is not touched until the conversion has succeeded.
template <const D3DXVECTOR3& (LM3D_Camera::*Set)(const D3DXVECTOR3&)>
bool SetVector(LM3D_Camera& camera, script::MemberArgs& a)
{
    D3DXVECTOR3 v;
    if (!Vector3(a, v))
        return false;
    (camera.*Set)(v);
    return true;
}

template <float (LM3D_EyeProj::*Set)(float)>
bool SetNumber(LM3D_EyeProj& projection, script::MemberArgs& a)
{
    (projection.*Set)(static_cast<float>(a.toDouble(0)));
    return true;
}

script::Ret VectorRet(const D3DVECTOR& v)
{
    return script::Ret(script::CFUNRESULT(_ToScriptObject(v)));
}
} // namespace

// Wraps the given engine camera, or makes one at the origin that looks along +Z with +Y up.
LM3D_Camera::LM3D_Camera(k3d::_Camera* eye)
{
    if (eye)
    {
        m_pEye = eye;
    }
    else
    {
        m_pEye = k3d::_HlpCreateCamera(LM3D_EngineDevice());
        m_pEye->SetPosFrontUp(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0), 1.0f, 0);
    }
    // Both remembered positions start at the eye, so the first update does not see a jump from
    // some default position and turn it into a burst of velocity.
    m_vLastPos = m_pEye->m_vEye;
    m_vListenerPos = m_pEye->m_vEye;
    m_nLastTime = currentTimeMillis();
}

// Clears the active pointer only if it is this camera, so no stale pointer stays behind. When
// OnDelete has already run, the two releases find null and do nothing.
LM3D_Camera::~LM3D_Camera()
{
    ReleaseCtrl();
    SetTimeSource(nullptr);
    if (sm_pActiveCamera == this)
        sm_pActiveCamera = nullptr;
}

// Rebuilds the view from the new position and the current front, up and distance. The result is
// the caller's own argument, not the stored vector, so the reference lives only as long as that
// argument.
const D3DXVECTOR3& LM3D_Camera::set_Pos(const D3DXVECTOR3& v)
{
    m_pEye->SetPosFrontUp(v, m_pEye->m_vFront, m_pEye->m_vUp, m_pEye->m_fDistance, 1);
    return v;
}

const D3DXVECTOR3& LM3D_Camera::set_Dir(const D3DXVECTOR3& v)
{
    m_pEye->SetPosFrontUp(m_pEye->m_vEye, v, m_pEye->m_vUp, m_pEye->m_fDistance, 1);
    return v;
}

const D3DXVECTOR3& LM3D_Camera::set_Up(const D3DXVECTOR3& v)
{
    m_pEye->SetPosFrontUp(m_pEye->m_vEye, m_pEye->m_vFront, v, m_pEye->m_fDistance, 1);
    return v;
}

// Right takes the place of up among the inputs here, which is why this one goes through
// SetPosFrontRight.
const D3DXVECTOR3& LM3D_Camera::set_Right(const D3DXVECTOR3& v)
{
    m_pEye->SetPosFrontRight(m_pEye->m_vEye, m_pEye->m_vFront, v, m_pEye->m_fDistance, 1);
    return v;
}

// Changes all three in one rebuild; set_Pos, set_Dir and set_Up in turn would pass through
// intermediate views that mix old and new vectors.
void LM3D_Camera::MakePosDirUp(const D3DXVECTOR3& pos, const D3DXVECTOR3& dir, const D3DXVECTOR3& up)
{
    m_pEye->SetPosFrontUp(pos, dir, up, m_pEye->m_fDistance, 1);
}

void LM3D_Camera::MakePosDirRight(const D3DXVECTOR3& pos, const D3DXVECTOR3& dir, const D3DXVECTOR3& right)
{
    m_pEye->SetPosFrontRight(pos, dir, right, m_pEye->m_fDistance, 1);
}

// Null is refused and the current eye stays, since the other methods use m_pEye without a test. An
// attached control is pointed at the new eye as well, or it would go on moving the old one.
k3d::_Camera* LM3D_Camera::set_Eye(k3d::_Camera* eye)
{
    if (!eye)
        return nullptr;
    m_pEye = eye;
    if (m_pCtrl)
        m_pCtrl->m_pEye = eye;
    return eye;
}

// Activating takes over from whichever camera was active. Deactivating clears the pointer only
// when this camera holds it, so switching off an inactive camera leaves the active one alone.
int LM3D_Camera::set_Active(int active)
{
    if (active)
        sm_pActiveCamera = this;
    else if (sm_pActiveCamera == this)
        sm_pActiveCamera = nullptr;
    return active;
}

// Holds its own reference to the control. The new one is referenced before the old one is
// released, so setting the same control again cannot drop its last reference in between.
LM3D_EyeCtrl* LM3D_Camera::set_Ctrl(LM3D_EyeCtrl* ctrl)
{
    if (ctrl)
    {
        ctrl->AddRef();
        ctrl->m_pEye = m_pEye.get();
    }
    LM3D_EyeCtrl* old = m_pCtrl;
    m_pCtrl = ctrl;
    if (old)
        old->Release();
    return ctrl;
}

void LM3D_Camera::ReleaseCtrl()
{
    set_Ctrl(nullptr);
}

// Same order as in set_Ctrl: reference the new object, swap the member, release the old object
// last.
void LM3D_Camera::SetTimeSource(script::ScriptObject* source)
{
    if (source)
        source->AddRef();
    script::ScriptObject* old = m_pTimeSource;
    m_pTimeSource = source;
    if (old)
        old->Release();
}

// Uses the clock of the time source while there is a live one and the item's own clock otherwise.
// A source item found destroyed is dropped here, on the first read after its end.
int64_t LM3D_Camera::currentTimeMillis()
{
    if (m_pTimeSource)
    {
        // A source that is no Item cannot report its destruction and is used as it stands.
        Item* item = dynamic_cast<Item*>(m_pTimeSource);
        if (!item || !item->isDestroyed())
        {
            if (auto* object = dynamic_cast<script::ScrivoObject*>(m_pTimeSource))
                return object->currentTimeMillis();
        }
        else
        {
            SetTimeSource(nullptr);
        }
    }
    return Item::currentTimeMillis();
}

// Empty text removes the control; text containing "keyboard" builds a keyboard control; anything
// else is downloaded and answered in OnDownload. Up to two numbers may follow the word: speed in
// units per second and turn speed in degrees per second. "keyboard,5,90" gives 5 and 90 * 3.1416 /
// 180 = 1.5708 radians per second.
void LM3D_Camera::setSrc(const char* text)
{
    if (!text || !*text)
    {
        ReleaseCtrl();
        return;
    }
    if (std::strstr(text, "keyboard"))
    {
        auto* ctrl = new LM3D_EyeKeyboardCtrl();
        if (const char* comma = std::strchr(text, ','))
        {
            // atof stops at the next comma, so this reads just the first number. Without a comma
            // the control keeps its default speeds.
            ctrl->m_fSpeed = static_cast<float>(std::atof(comma + 1));
            if (const char* second = std::strchr(comma + 1, ','))
                ctrl->m_fTurnSpeed = static_cast<float>(std::atof(second + 1)) * 3.1416f / 180.0f;
        }
        ctrl->setParent(this, nullptr);
        set_Ctrl(ctrl);
        return;
    }
    // The function name given here is what OnDownload compares to recognise its own reply.
    download(text, kEyeDownload, 0, -1, 0);
}

// Claims only replies with the eye path name and a status of at least 100; the rest go to the base
// class.
void LM3D_Camera::OnDownload(void* webFile, const char* address, const char* file, int size, int status,
                             const char* function)
{
    if (status >= 100 && function && std::strcmp(function, kEyeDownload) == 0)
    {
        // No eye path format exists: the file control never loads, so the
        // camera is left without a control.
        LM3D_EyeFileCtrl probe;
        probe.LoadScriptFile(file);
        ReleaseCtrl();
        return;
    }
    Item::OnDownload(webFile, address, file, size, status, function);
}

void LM3D_Camera::OnCreat()
{
    // The device must exist before the base creation runs. INITD3D returns at once if the window
    // already has one, so further cameras in that window share it.
    LM3D_Device::INITD3D(this);
    Item::OnCreat();
}

bool LM3D_Camera::OnDelete()
{
    // When the base class returns false the camera lives on, so its control and time source are
    // kept.
    if (!Item::OnDelete())
        return false;
    ReleaseCtrl();
    SetTimeSource(nullptr);
    return true;
}

void LM3D_Camera::UpdateVelocity(int64_t now)
{
    const int64_t dt = now - m_nLastTime;
    // No elapsed time would divide by zero, and a clock that stepped back would reverse the sign.
    // The last position and time stay, so the movement counts in a later step.
    if (dt <= 0)
        return;
    const float seconds = static_cast<float>(dt) * 0.001f;
    const K3Vector3 pos = m_pEye->m_vEye;
    const D3DXVECTOR3 instant((pos.x - m_vLastPos.x) / seconds, (pos.y - m_vLastPos.y) / seconds,
                              (pos.z - m_vLastPos.z) / seconds);
    m_vLastPos = pos;
    m_nLastTime = now;
    m_vVelocity.x = instant.x * 0.1f + m_vVelocity.x * 0.9f;
    m_vVelocity.y = instant.y * 0.1f + m_vVelocity.y * 0.9f;
    m_vVelocity.z = instant.z * 0.1f + m_vVelocity.z * 0.9f;
}

// Must run after UpdateVelocity, whose m_vLastPos and m_vVelocity it sends. Small movements are
// held back to spare the sound manager needless updates.
void LM3D_Camera::UpdateListener()
{
    if (sm_pActiveCamera != this || !g_SoundMgr)
        return;
    // Flattened to the horizontal plane, so looking up or down does not tilt the listener and the
    // front stays at right angles to the fixed top vector below.
    D3DXVECTOR3 h(m_pEye->m_vFront.x, 0.0f, m_pEye->m_vFront.z);
    D3DXVec3Normalize(&h, &h);
    const float c = D3DXVec3Dot(&m_vListenerFront, &h);
    const float dx = m_vListenerPos.x - m_vLastPos.x;
    const float dy = m_vListenerPos.y - m_vLastPos.y;
    const float dz = m_vListenerPos.z - m_vLastPos.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    // With the defaults, a turn of 10 degrees (cosine 0.985) and a move of 0.3 units (0.09
    // squared) send nothing; a turn of 20 degrees (0.940) or a move of 0.5 units (0.25) does.
    if (!(c < m_cfChekCosAngel || d2 > m_cfChekDis))
        return;
    if (DS3DLISTENER* l = g_SoundMgr->GetListener())
    {
        l->dwSize = sizeof(DS3DLISTENER);
        l->vPosition = m_vLastPos;
        l->vVelocity = m_vVelocity;
        l->vOrientFront = h;
        l->vOrientTop = D3DVECTOR{0.0f, 1.0f, 0.0f};
        l->flDistanceFactor = 1.0f;
        l->flRolloffFactor = 1.0f;
        l->flDopplerFactor = 0.0f;
        g_SoundMgr->ApplyListener();
    }
    // Moved on only after a threshold was passed, so slow drift adds up until it counts instead of
    // being lost frame by frame.
    m_vListenerPos = m_vLastPos;
    m_vListenerFront = h;
}

// The control and the pending move come first, so velocity and listener see the eye where this
// frame leaves it.
void LM3D_Camera::update()
{
    const int64_t now = currentTimeMillis();
    if (m_pCtrl)
        m_pCtrl->LogicTrack(now);
    if (m_bPendingMove)
    {
        k3d::_Camera* eye = m_pEye.get();
        // The turn comes before the offset, so the right and front parts follow the new axes,
        // while element 1 moves along world Y. An offset of (2, 3, 4) adds 2 along right, 3 to y
        // and 4 along front.
        eye->YPREyeAtByEye(D3DXVECTOR3(m_fPendingYPR[0], m_fPendingYPR[1], m_fPendingYPR[2]), 0);
        eye->m_vEye.y += m_fPendingOffset[1];
        const K3Vector3 right = eye->m_vRight;
        const K3Vector3 front = eye->m_vFront;
        eye->m_vEye.x += right.x * m_fPendingOffset[0] + front.x * m_fPendingOffset[2];
        eye->m_vEye.y += right.y * m_fPendingOffset[0] + front.y * m_fPendingOffset[2];
        eye->m_vEye.z += right.z * m_fPendingOffset[0] + front.z * m_fPendingOffset[2];
        // The eye position was written directly, so the view data has to be brought up to date by
        // hand.
        eye->UpdateViewData();
        m_bPendingMove = 0;
    }
    UpdateVelocity(now);
    UpdateListener();
    Item::update();
}

// Built on the first call and shared by all cameras.
const script::MemberTable& LM3D_Camera::scriptMemberTable()
{
    using M = script::Members<LM3D_Camera>;
    using script::MemberArgs;
    using script::Ret;
    // A vector write that is no vector is not taken.
    static const script::MemberTable t = script::MemberTable::make<LM3D_Camera, Item>({
        M::getter("pos", [](LM3D_Camera& c) { return VectorRet(c.get_Pos()); }),
        M::getter("dir", [](LM3D_Camera& c) { return VectorRet(c.get_Dir()); }),
        M::getter("up", [](LM3D_Camera& c) { return VectorRet(c.get_Up()); }),
        M::getter("right", [](LM3D_Camera& c) { return VectorRet(c.get_Right()); }),
        M::getter("viewmatrix",
                  [](LM3D_Camera& c) { return Ret(script::CFUNRESULT(_ToScriptObject(c.get_ViewMatrix()))); }),
        M::getter("Active", [](LM3D_Camera& c) -> long { return c.get_Active(); }),
        M::setter("pos", [](LM3D_Camera& c, MemberArgs& a) { return SetVector<&LM3D_Camera::set_Pos>(c, a); }),
        M::setter("dir", [](LM3D_Camera& c, MemberArgs& a) { return SetVector<&LM3D_Camera::set_Dir>(c, a); }),
        M::setter("up", [](LM3D_Camera& c, MemberArgs& a) { return SetVector<&LM3D_Camera::set_Up>(c, a); }),
        M::setter("right", [](LM3D_Camera& c, MemberArgs& a) { return SetVector<&LM3D_Camera::set_Right>(c, a); }),
        M::setter("Active",
                  [](LM3D_Camera& c, MemberArgs& a)
                  {
                      c.set_Active(static_cast<int>(a.toLong(0)));
                      return true;
                  }),
        M::setter("src",
                  [](LM3D_Camera& c, MemberArgs& a)
                  {
                      // Cleared first, so a control set through src runs on the camera's own
                      // clock; srct uses the caller's clock instead.
                      c.SetTimeSource(nullptr);
                      c.setSrc(_qfxFileFixupPathKeepCase(a.cstr(0)));
                      return true;
                  }),
        M::setter("srct",
                  [](LM3D_Camera& c, MemberArgs& a)
                  {
                      script::ScrivoObject* caller = a.caller();
                      const char* text = a.cstr(0);
                      // Empty text removes the control, so the caller is not held on to in that
                      // case.
                      c.SetTimeSource(caller && *text ? caller : nullptr);
                      c.setSrc(_qfxFileFixupPathKeepCase(text));
                      return true;
                  }),
        M::setter("src_not", [](LM3D_Camera&, MemberArgs&) { return true; }),
        M::setter("checkdis",
                  [](LM3D_Camera&, MemberArgs& a)
                  {
                      if (a.has(0))
                      {
                          const float d = static_cast<float>(a.toDouble(0));
                          // Squared to match the test in UpdateListener: 0.5 is stored as 0.25.
                          // The threshold is static, so it changes for all cameras.
                          m_cfChekDis = d * d;
                      }
                      return true;
                  }),
        M::setter("checkangel",
                  [](LM3D_Camera&, MemberArgs& a)
                  {
                      // The angle is in radians: 0.2618 gives about 0.966. A larger angle gives a
                      // smaller cosine and so fewer listener updates.
                      if (a.has(0))
                          m_cfChekCosAngel = std::cos(static_cast<float>(a.toDouble(0)));
                      return true;
                  }),
    });
    return t;
}

// ---- LM3D_EyeProj ----

LM3D_EyeProj::LM3D_EyeProj(k3d::_EyeProjInfo* projection)
{
    // A given projection is shared with its other holders. Without one, a new projection starts
    // with a field of view of 60 degrees, an 800 by 600 view and depths from 1 to 300.
    if (projection)
    {
        m_pProj = projection;
    }
    else
    {
        m_pProj = REF<k3d::_EyeProjInfo>(new k3d::_EyeProjInfo(LM3D_EngineDevice()));
        m_pProj->MakePerspective(1.0471976f, 800.0f, 600.0f, 1.0f, 300.0f);
    }
}

LM3D_EyeProj::~LM3D_EyeProj() = default;

// The property setters all end here: changing one value rebuilds the projection from all five,
// four of them read back from the current state.
void LM3D_EyeProj::Perspective(float fov, float width, float height, float zNear, float zFar)
{
    m_pProj->MakePerspective(fov, width, height, zNear, zFar);
}

float LM3D_EyeProj::set_Far(float v)
{
    Perspective(get_Fov(), get_ViewWidth(), get_ViewHeight(), get_Near(), v);
    return v;
}

float LM3D_EyeProj::set_Near(float v)
{
    Perspective(get_Fov(), get_ViewWidth(), get_ViewHeight(), v, get_Far());
    return v;
}

float LM3D_EyeProj::set_Fov(float v)
{
    Perspective(v, get_ViewWidth(), get_ViewHeight(), get_Near(), get_Far());
    return v;
}

float LM3D_EyeProj::set_ViewWidth(float v)
{
    Perspective(get_Fov(), v, get_ViewHeight(), get_Near(), get_Far());
    return v;
}

float LM3D_EyeProj::set_ViewHeight(float v)
{
    Perspective(get_Fov(), get_ViewWidth(), v, get_Near(), get_Far());
    return v;
}

k3d::_EyeProjInfo* LM3D_EyeProj::set_EyeProject(k3d::_EyeProjInfo* projection)
{
    if (!projection)
        return nullptr;
    m_pProj = projection;
    return projection;
}

const script::MemberTable& LM3D_EyeProj::scriptMemberTable()
{
    using M = script::Members<LM3D_EyeProj>;
    using script::MemberArgs;
    static const script::MemberTable t = script::MemberTable::make<LM3D_EyeProj, Item>({
        M::getter("far", [](LM3D_EyeProj& p) -> double { return p.get_Far(); }),
        M::getter("near", [](LM3D_EyeProj& p) -> double { return p.get_Near(); }),
        M::getter("fov", [](LM3D_EyeProj& p) -> double { return p.get_Fov(); }),
        M::getter("viewwidth", [](LM3D_EyeProj& p) -> double { return p.get_ViewWidth(); }),
        M::getter("viewheight", [](LM3D_EyeProj& p) -> double { return p.get_ViewHeight(); }),
        M::getter("projmatrix",
                  [](LM3D_EyeProj& p)
                  { return script::Ret(script::CFUNRESULT(_ToScriptObject(p.get_ProjMatrix()))); }),
        M::setter("far", [](LM3D_EyeProj& p, MemberArgs& a) { return SetNumber<&LM3D_EyeProj::set_Far>(p, a); }),
        M::setter("near", [](LM3D_EyeProj& p, MemberArgs& a) { return SetNumber<&LM3D_EyeProj::set_Near>(p, a); }),
        M::setter("fov", [](LM3D_EyeProj& p, MemberArgs& a) { return SetNumber<&LM3D_EyeProj::set_Fov>(p, a); }),
        M::setter("proj",
                  [](LM3D_EyeProj& p, MemberArgs& a)
                  {
                      D3DXVECTOR3 v;
                      if (!Vector3(a, v))
                          return false;
                      // The vector packs the field of view in degrees with the near and far
                      // distances, whereas the fov property takes radians. (45, 1, 500) gives
                      // 0.7854 radians, near 1 and far 500, and the view size stays.
                      p.Perspective(v.x * 0.017453293f, p.get_ViewWidth(), p.get_ViewHeight(), v.y, v.z);
                      return true;
                  }),
    });
    return t;
}

// ---- finding them for an item ----

LM3D_Camera* GetCameraFromItem(Item* item)
{
    if (!item)
        return nullptr;
    // The cast gives null both when nobody answers and when the answer is no camera.
    return dynamic_cast<LM3D_Camera*>(item->outMsgToParent(item, LM3D_MSG_GETCAMERA, 0, 0));
}

// A projection that answers the message wins over the window's "eye" variable, which
// LM3D_Device::OnCreat sets. The result is null when neither yields one.
LM3D_EyeProj* GetEyeProjFromItem(Item* item)
{
    if (!item)
        return nullptr;
    if (auto* proj = dynamic_cast<LM3D_EyeProj*>(item->outMsgToParent(item, LM3D_MSG_GETEYEPROJ, 0, 0)))
        return proj;
    Window* window = item->getWindow();
    if (!window)
        return nullptr;
    VREF eye = window->getVar("eye");
    return dynamic_cast<LM3D_EyeProj*>(eye.get());
}
