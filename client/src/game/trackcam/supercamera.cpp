// The track camera (supercamera.h).
#include "game/trackcam/supercamera.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "excel.h"
#include "ixprobe.h"
#include "lm3dcamera.h"
#include "lm3dmovable.h"
#include "window.h"

namespace
{
// A cell counts when its first value is a non-empty text.
bool Present(Excel& t, int x, int y)
{
    const char* s = t.getString(x, y, 0);
    return s && *s;
}
D3DXVECTOR3 Vec3(Excel& t, int x, int y, int first = 0)
{
    return D3DXVECTOR3(t.getFloat(x, y, first), t.getFloat(x, y, first + 1), t.getFloat(x, y, first + 2));
}
// A zero vector has no direction and comes back unchanged.
D3DXVECTOR3 Unit(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out = v;
    if (D3DXVec3Length(&v) > 0)
        D3DXVec3Normalize(&out, &v);
    return out;
}
} // namespace

SuperCamera::SuperCamera()
{
    D3DXMatrixIdentity(&m_targetMatrix);
    // Before any rule: the distance holds where it starts.
    m_distanceRamp.Set(0, m_fDistance, 1, m_fDistance);
}

SuperCamera::~SuperCamera() = default;

// The reference can still hold an object that has been destroyed. Answering null for it makes Bind
// look for a new camera; EyeProj and Target work the same way.
LM3D_Camera* SuperCamera::Camera() const
{
    LM3D_Camera* c = m_pCamera.get();
    return c && !c->isDestroyed() ? c : nullptr;
}

LM3D_EyeProj* SuperCamera::EyeProj() const
{
    LM3D_EyeProj* e = m_pEye.get();
    return e && !e->isDestroyed() ? e : nullptr;
}

LM3D_Movable* SuperCamera::Target() const
{
    LM3D_Movable* t = m_pTarget.get();
    return t && !t->isDestroyed() ? t : nullptr;
}

// Keeps the low 32 bits of the millisecond clock. The distance ramp, the switch time and the shake
// end are all in this unit, so they must be compared with this value and not with the full clock.
int32_t SuperCamera::Now()
{
    return int32_t(uint32_t(uint64_t(currentTimeMillis())));
}

// Fills in only what is missing: a live camera or projection is kept. It runs at creation, on each
// applied rule and from FrameStep when either one is gone, so objects that appear late are still
// picked up.
void SuperCamera::Bind()
{
    Window* window = getWindow();
    if (!Camera())
    {
        // The nearest ancestor's "camera", up to the window itself.
        for (Item* at = getParent(); at; at = at->getParent())
        {
            if (auto* c = dynamic_cast<LM3D_Camera*>(at->getOwnVar("camera").get()))
            {
                m_pCamera = c;
                break;
            }
            // The test comes after the lookup, so the window's own "camera" is still considered
            // before the walk ends.
            if (static_cast<Item*>(window) == at)
                break;
        }
    }
    if (!EyeProj() && window)
        if (auto* e = dynamic_cast<LM3D_EyeProj*>(window->getOwnVar("eye").get()))
            m_pEye = e;
    // Without a window "eye": the projection the parents provide (the
    // scene's).
    if (!EyeProj())
        m_pEye = GetEyeProjFromItem(this);
}

void SuperCamera::OnCreat()
{
    Item::OnCreat();
    Bind();
    // Applies rule 0 at once if a table was loaded before creation; with no rules yet this does
    // nothing.
    SetCam(0, 0);
}

// Without a live target the camera is left where it is, but the item itself still updates.
void SuperCamera::update()
{
    if (LM3D_Movable* target = Target())
        FrameStep(target->get_WorldMatrix());
    Item::update();
}

// Turns one table row into a rule. Most columns are optional: an empty cell leaves the default
// that CameraRule gives the field. The folder is that of the table, with its trailing separator.
CameraRule SuperCamera::ReadRule(Excel& t, int y, const char* folder, size_t folderLength)
{
    CameraRule r;
    r.m_nId = t.getInt(0, y, 0);
    if (Present(t, 1, y))
        r.m_strName = t.getString(1, y, 0);
    if (Present(t, 2, y))
    {
        const D3DXVECTOR3 d = Vec3(t, 2, y);
        r.m_fDistance = d.x;
        // Near and far fall back to the normal distance when their value is 0.01 or less: a cell
        // of 8, 0, 12 gives distance 8, nearest 8 and farthest 12.
        r.m_fNearest = d.y > 0.01f ? d.y : d.x;
        r.m_fFarthest = d.z > 0.01f ? d.z : d.x;
    }
    if (Present(t, 3, y))
    {
        const D3DXVECTOR3 a = Vec3(t, 3, y);
        r.m_vViewDir = CameraRule::DirectionFromAngles(a.x, a.y, a.z);
    }
    if (Present(t, 4, y))
        r.m_fFov = t.getFloat(4, y, 0);
    if (Present(t, 5, y))
        r.m_bSwitch = t.getInt(5, y, 0) > 0;
    if (Present(t, 6, y))
        r.m_fValue6 = t.getFloat(6, y, 0);
    if (Present(t, 7, y))
        r.m_fValue7 = t.getFloat(7, y, 0);
    // The share of the remaining way the camera covers each frame in FrameStep. At 0.9 a gap of 10
    // units shrinks to 1 after one frame and to 0.1 after two, if the wanted place stands still.
    r.m_fFixedFactor = 0.9f;
    // The animation lies beside the table; a name of any length.
    if (folderLength > 0 && Present(t, 8, y))
        r.m_anim.LoadCameraAnim((std::string(folder, folderLength) + t.getString(8, y, 0)).c_str());
    D3DXVECTOR3 start(0, 0, 0);
    // Column 9 has two uses, told apart by its number of values: exactly three are the start point
    // for the line of column 13, more are the points of a line track. Only whole triples count, so
    // 7 values make two points and the last value is ignored.
    const int values = t.getZcount(9, y);
    if (values == 3)
        start = Vec3(t, 9, y);
    else if (values > 1)
    {
        std::vector<D3DXVECTOR3> points;
        for (int i = 0; i < values / 3; ++i)
            points.push_back(Vec3(t, 9, y, 3 * i));
        r.createLineTrack(points);
    }
    // The start is the origin unless column 9 held exactly three values.
    if (Present(t, 13, y))
        r.SetLine(start, Vec3(t, 13, y));
    if (Present(t, 14, y))
    {
        // Either corner alone switches the bounds on; the other then keeps its default from
        // CameraRule.
        r.m_vBoxMin = Vec3(t, 14, y);
        r.m_bHasBox = true;
    }
    if (Present(t, 15, y))
    {
        r.m_vBoxMax = Vec3(t, 15, y);
        r.m_bHasBox = true;
    }
    r.m_vColumn16 = Vec3(t, 16, y);
    return r;
}

// The rule in use is a copy in m_rule, so clearing the map does not disturb it: the camera goes on
// with the old rule until SetCam picks a new one.
bool SuperCamera::LoadAllCamera(const char* path)
{
    m_rules.clear();
    const std::string name = path ? path : "";
    // The separator is kept in the folder: for "cam/a.xls" cut is 3 and the length 4. A path
    // without a separator gives length 0, and ReadRule then loads no animations.
    const size_t cut = name.find_last_of("\\/");
    const size_t folderLength = cut == std::string::npos ? 0 : cut + 1;
    Excel table;
    table.setSrc(name.c_str());
    const int rows = table.getYcount();
    // Data row 0 is the table's second header line.
    for (int y = 1; y < rows; ++y)
    {
        CameraRule rule = ReadRule(table, y, name.c_str(), folderLength);
        // The id is taken before the rule is moved away. When two rows share an id, the later one
        // wins.
        const int32_t id = rule.m_nId;
        m_rules[id] = std::move(rule);
    }
    return true;
}

// Stores only the end time; FrameStep jitters while the clock is below it. A new call replaces the
// running end, even by an earlier one.
void SuperCamera::StartShake(float, float, float, float, float duration)
{
    m_nShakeEnd = int32_t(uint32_t(int64_t(double(Now()) + double(duration))));
}

// Only schedules the switch; FrameStep carries it out. The start time is set only when the mode
// changes, so repeating the same mode every frame does not keep pushing the switch back. The
// duration is replaced on every call.
void SuperCamera::SwitchDistance(int32_t mode, int32_t delay, int32_t duration)
{
    if (mode != m_nSwitchMode)
        m_nSwitchTime = int32_t(uint32_t(Now()) + uint32_t(delay));
    m_nSwitchMode = mode;
    m_nSwitchDuration = duration;
}

// The rule is copied before the camera is looked up, so it is current even when there is no camera
// yet; only the ramp and the field of view are then left alone.
void SuperCamera::ApplyRule(const CameraRule& rule, int smooth)
{
    const int32_t now = Now();
    m_rule = rule;
    Bind();
    if (!Camera())
        return;
    // Starts from the present distance, so a smooth change has no jump. The field of view needs no
    // step here, as FrameStep eases it on its own.
    m_distanceRamp.Set(now, m_fDistance, now + 1000, rule.m_fDistance);
    if (smooth)
        return;
    m_fFov = rule.m_fFov;
    // Both ends of the ramp are the rule's distance. FrameStep takes the distance from the ramp
    // each frame, so setting m_fDistance alone would be overwritten.
    m_distanceRamp.Set(now, rule.m_fDistance, now + 1000, rule.m_fDistance);
}

void SuperCamera::SetCam(int32_t id, int smooth)
{
    auto it = m_rules.find(id);
    if (it != m_rules.end())
        ApplyRule(it->second, smooth);
}

void SuperCamera::SetTarget(LM3D_Movable* model)
{
    m_pTarget = model;
}

// The order matters: a due distance switch resets the ramp first, then focus, direction and
// distance give the wanted place, and the camera eases towards it. The line track, the bounds and
// the jitter then correct that position in turn, and only the final result is written to the
// camera and the projection.
void SuperCamera::FrameStep(const D3DXMATRIX& targetWorld)
{
    if (!m_bEnabled)
        return;
    if (!Camera() || !EyeProj())
        Bind();
    LM3D_Camera* camera = Camera();
    LM3D_EyeProj* eye = EyeProj();
    if (!camera || !eye)
        return;
    const int32_t now = Now();
    const CameraRule& rule = m_rule;

    // A positive time means a switch is pending; it is set to -1 below so that it runs once. The
    // new ramp starts at the old ramp's present value, so a switch during another one does not
    // jump.
    if (0 < m_nSwitchTime && m_nSwitchTime < now)
    {
        const float from = m_distanceRamp.Value(now);
        // With near 4 and far 12 this gives 8 * 500 / 10 = 400 ms. The result is stored and serves
        // until SwitchDistance sets another duration.
        if (m_nSwitchDuration < 1)
            m_nSwitchDuration = int32_t((rule.m_fFarthest - rule.m_fNearest) * 500 / 10);
        const int32_t until = now + m_nSwitchDuration;
        switch (m_nSwitchMode)
        {
        case -1:
        case 0:
            m_distanceRamp.Set(now, from, until, rule.m_fNearest);
            break;
        case 1:
            m_distanceRamp.Set(now, from, until, rule.m_fDistance);
            break;
        case 2:
            m_distanceRamp.Set(now, from, until, rule.m_fFarthest);
            break;
        default:
            break;
        }
        m_nSwitchTime = -1;
    }

    // The position is read back from the camera every frame, so easing starts from where the
    // camera really is, also when something else has moved it.
    const K3Vector3& at = camera->get_Pos();
    m_vPosition = D3DXVECTOR3(at.x, at.y, at.z);
    ixprobe::getInstance()->traceLevel(303, "[12232]CamPos:%f,%f,%f\n", m_vPosition.x, m_vPosition.y,
                                       m_vPosition.z);

    if (!rule.m_bHasLine)
    {
        m_targetMatrix = targetWorld;
        // The translation is in the fourth row of the matrix. The focus lies 1.5 units above it: a
        // model at (10, 0, 5) is looked at in (10, 1.5, 5).
        m_vFocus = D3DXVECTOR3(targetWorld._41, targetWorld._42 + 1.5f, targetWorld._43);
    }
    m_vLookAt = m_vFocus;
    m_vUp = D3DXVECTOR3(0, 1, 0);

    // An animation replaces both direction and up vector; otherwise up stays (0, 1, 0) and the
    // direction comes from the rule's angles.
    if (rule.m_anim.HasKeys())
    {
        m_lastKey = m_rule.m_anim.SampleByPosition(m_vFocus);
        m_vDirection = m_lastKey.dir;
        m_vUp = m_lastKey.up;
    }
    else
    {
        m_vDirection = rule.m_vViewDir;
        // TransformNormal ignores the translation, so the direction turns with the model but does
        // not depend on where it stands.
        if (rule.m_bSwitch)
            D3DXVec3TransformNormal(&m_vDirection, &rule.m_vViewDir, &m_targetMatrix);
    }

    m_fDistance = m_distanceRamp.Value(now);

    // Steps back from the look-at point against the view direction: looking at (0, 1.5, 0) along
    // (0, 0, 1) from distance 8 wants the camera at (0, 1.5, -8).
    const D3DXVECTOR3 desired = m_vLookAt - m_vDirection * m_fDistance;
    // Capped at 1, as a larger share would carry the camera past the wanted place.
    const float k = rule.m_fFixedFactor > 1 ? 1.0f : rule.m_fFixedFactor;
    m_vPosition += (desired - m_vPosition) * k;

    if (CLineLimitTrack* track = rule.m_pTrack.get())
    {
        // The track decides the final place, so distance and direction computed above no longer
        // fit and are derived again from the look-at point. This distance lasts for the frame; the
        // next one reads the ramp again.
        const float s = track->FindStep(m_vPosition).x * 0.01f;
        m_vPosition = track->Advance(s, true);
        ixprobe::getInstance()->trace("dir:%f\n", s);
        const D3DXVECTOR3 toLook = m_vLookAt - m_vPosition;
        m_fDistance = D3DXVec3Length(&toLook);
        m_vDirection = Unit(toLook);
    }

    // Eases per frame, not per millisecond: from 40 towards 60 the first steps give 42.5 and
    // 44.69.
    m_fFov += (rule.m_fFov - m_fFov) / 8;

    if (rule.m_bHasBox)
    {
        // Walks x, y and z as an array, which relies on the three floats lying next to each other
        // in D3DXVECTOR3. Only the position is clamped; the direction stays as computed.
        float* p = &m_vPosition.x;
        const float* lo = &rule.m_vBoxMin.x;
        const float* hi = &rule.m_vBoxMax.x;
        for (int i = 0; i < 3; ++i)
        {
            if (p[i] > hi[i])
                p[i] = hi[i];
            if (p[i] < lo[i])
                p[i] = lo[i];
        }
    }

    // Compared as unsigned, so clock values with the top bit set still order correctly. The
    // initial end of 0 means no shake.
    if (uint32_t(now) < uint32_t(m_nShakeEnd))
    {
        // Gives -0.1 to 0.08 in steps of 0.02. It is added after the bounds, so a shake may leave
        // them by that much.
        const auto jitter = [] { return float(std::rand() % 10 - 5) / 50.0f; };
        switch (std::rand() % 3)
        {
        case 0:
            m_vPosition.x += jitter();
            break;
        case 1:
            m_vPosition.y += jitter();
            break;
        default:
            m_vPosition.x += jitter();
            m_vPosition.y += jitter();
            break;
        }
    }

    camera->set_Pos(m_vPosition);
    camera->set_Dir(m_vDirection);
    camera->set_Up(m_vUp);
    // The rules hold degrees while the projection takes radians: 40 becomes about 0.698.
    eye->set_Fov(m_fFov * 3.14159f / 180.0f);
}

// ---- script members ----

using script::MemberArgs;
using script::Ret;
using M = script::Members<SuperCamera>;

struct SuperCameraMembers
{
    static const script::MemberTable& Table()
    {
        static const script::MemberTable t = script::MemberTable::make<SuperCamera, Item>({
            M::method("loadcamera",
                      [](SuperCamera& c, MemberArgs& a)
                      {
                          if (a.count() < 1)
                              return Ret::err();
                          c.LoadAllCamera(a.cstr(0));
                          return Ret::ok();
                      })
                .doc("(table path) TrackCam only: replaces the rules by those of the table"),
            M::method("SetCam",
                      [](SuperCamera& c, MemberArgs& a)
                      {
                          if (a.count() < 1)
                              return Ret::err();
                          // Any second value above 0 counts as smooth, including fractions such as
                          // 0.5; without one the change is smooth.
                          const int smooth = a.count() >= 2 ? (a.toDouble(1) > 0 ? 1 : 0) : 1;
                          c.SetCam(int32_t(a.toLong(0)), smooth);
                          return Ret::ok();
                      })
                .doc("(rule id[, smooth]) TrackCam only: makes the rule current; smooth (the default) eases distance and field "
                     "of view in, 0 sets them at once"),
            M::method("settarget",
                      [](SuperCamera& c, MemberArgs& a)
                      {
                          if (a.count() < 1)
                              return Ret::err();
                          // Stays null for an argument that is no object or no LM3D_Movable, so
                          // such a call clears the target instead of failing.
                          LM3D_Movable* model = nullptr;
                          if (script::ScriptObject* o = a.object(0))
                          {
                              VREF as = o->QueryInterface("LM3D_Movable");
                              model = dynamic_cast<LM3D_Movable*>(as.get());
                          }
                          c.SetTarget(model);
                          return Ret::ok();
                      })
                .doc("(model) TrackCam only: the model followed; null stops the placement"),
        });
        return t;
    }
};

const script::MemberTable& SuperCamera::scriptMemberTable()
{
    return SuperCameraMembers::Table();
}
