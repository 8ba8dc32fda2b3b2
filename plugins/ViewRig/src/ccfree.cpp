// The free orbit camera (ccfree.h).
#include "ccfree.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "mgrcam.h"
#include "screen.h"

namespace VViewRig
{
namespace
{
// Keeps a yaw, pitch and distance around the body and turns them into an eye position. There are
// two pitches: the user pitch is what input asked for, the working pitch is what Compute uses.
// AdjustPitch moves only the working pitch, and PitchBack gives the step that leads it back to the
// user's. While the viewpoint is fixed, the orbit setters and input steps do nothing, and the eye
// stays put as the focus follows the body.
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTiny = 0.00001f;

// The limit steps are kept divided by the pitch speed, which AdjustPitch
// multiplies back; a speed of 0 moves no pitch, so its steps are 0.
float PerSpeed(float step, float speed)
{
    return speed != 0 ? step / speed : 0.0f;
}
} // namespace

CCcFree::CCcFree(CMgrCam* owner, LM3D_Camera* camera, LM3D_EyeProj* eye, LM3D_Movable* body, const Settings& s)
    : CCcTgtBase(owner, camera, eye), m_fYawSpeed(s.yawSpeed), m_fPitchSpeed(s.pitchSpeed),
      m_bRelativeYaw(s.relativeYaw), m_fStretchSpeed(s.stretchSpeed)
{
    m_fHgtFocus = 1.4f;
    m_fMinDist = s.minDist;
    m_fMaxDist = 10.0f;
    m_fSmoothTime = 120;
    // At a pitch speed of 0.5 this stores 0.03, which AdjustPitch turns back into 0.015 radians.
    m_fEscapeStep = PerSpeed(0.015f, s.pitchSpeed);
    m_fEscapeProbe = PerSpeed(0.06f, s.pitchSpeed);
    m_fReturnStep = PerSpeed(0.0075f, s.pitchSpeed);
    m_fReturnProbe = PerSpeed(0.06f, s.pitchSpeed);
    m_pBody = body;
    MakeCameraItem();
    if (!m_bFixed && Body())
        m_fYaw = m_bRelativeYaw ? 0.0f : FacingYaw(Body());
    Publish(kCcFreeType, static_cast<ICcFree*>(this));
}

CCcFree::~CCcFree()
{
    // The handle goes first, so that the interface cannot be looked up while the object is being
    // torn down.
    Unpublish();
    if (Item* item = CameraItem())
        item->del();
}

void CCcFree::MakeCameraItem()
{
    Screen* screen = Screen::screen;
    if (!screen)
        return;
    // The runtime's __NEW attaches the new item to the script context it
    // is given: the screen, so that the item is the screen's child.
    Item* item = screen->__NEW(__FILE__, __LINE__, "CameraMg", screen, true);
    if (!item)
        return;
    m_pCameraItem = item;
    screen->setVar("mycamera", item);
    item->setName("MyCamera");
    script::ARGS args;
    args.add(static_cast<script::ScriptObject*>(Camera()));
    item->fun("SetCamera", args);
}

// Adds or subtracts one full turn at most: 3.5 becomes about -2.78, but 10 becomes about 3.72 and
// is still out of range. Callers should pass angles within one turn of the range.
float CCcFree::WrapOnce(float a)
{
    if (a >= kPi)
        return a - 2 * kPi;
    if (a < -kPi)
        return a + 2 * kPi;
    return a;
}

float CCcFree::FacingYaw(LM3D_Movable* body)
{
    if (!body)
        return 0;
    const K3Matrix4& m = body->get_WorldMatrix();
    // Uses the same x and z convention as Compute, so a yaw equal to this angle places the eye
    // behind the facing direction.
    return std::atan2(-m._33, -m._31);
}

void CCcFree::SetBody(Item* body)
{
    CCcTgtBase::SetBody(dynamic_cast<LM3D_Movable*>(body));
}

Item* CCcFree::Character()
{
    LM3D_Movable* body = Body();
    return body ? body->getParent() : nullptr;
}

void CCcFree::SetDist(float d)
{
    if (!m_bFixed)
        m_fDist = std::clamp(d, m_fMinDist, std::max(m_fMinDist, m_fMaxDist));
}

void CCcFree::SetYaw(float a)
{
    if (!m_bFixed)
        m_fYaw = WrapOnce(a);
}

void CCcFree::SetPitch(float p)
{
    if (!m_bFixed)
        m_fPitch = m_fUserPitch = std::clamp(p, kPitchMin, kPitchMax);
}

void CCcFree::FixVp(bool fix, const float* position)
{
    m_bFixed = fix;
    if (!fix)
        return;
    if (position)
        m_vFixedPos = D3DXVECTOR3(position[0], position[1], position[2]);
    else if (LM3D_Camera* camera = Camera())
        m_vFixedPos = camera->get_Pos();
    else
        m_vFixedPos = D3DXVECTOR3(0, 0, 0);
}

void CCcFree::SetDistMax(float m)
{
    // Written as a negation so that a NaN is refused as well.
    if (!(m > m_fMinDist))
        return;
    m_fMaxDist = m;
    SetDist(GetDist());
}

void CCcFree::Yaw(float x)
{
    if (!m_bFixed)
        m_fYaw = WrapOnce(m_fYaw + m_fYawSpeed * x);
}

void CCcFree::Pitch(float x)
{
    if (m_bFixed)
        return;
    // The working pitch follows the input only if it matched the user pitch before this step, so
    // the old value is needed for the test below.
    const float old = m_fUserPitch;
    m_fUserPitch = std::clamp(m_fUserPitch + m_fPitchSpeed * x, kPitchMin, kPitchMax);
    // A pitch the limits hold down is left to them.
    if (std::fabs(m_fPitch - old) <= kTiny)
        m_fPitch = m_fUserPitch;
}

void CCcFree::Stretch(float x)
{
    if (!m_bFixed)
        m_fDist = std::clamp(m_fDist + m_fStretchSpeed * x, m_fMinDist, std::max(m_fMinDist, m_fMaxDist));
}

void CCcFree::AdjustPitch(float x)
{
    if (!m_bFixed)
        m_fPitch = std::clamp(m_fPitch + m_fPitchSpeed * x, kPitchMin, kPitchMax);
}

// Returns a step in AdjustPitch's units, not an angle. With speed 0.5, user pitch -0.1, working
// pitch -0.4 and rate 0.2, the reach is 0.1 and the result 0.2; AdjustPitch then moves the working
// pitch to -0.3 without passing the user pitch.
float CCcFree::PitchBack(float rate)
{
    if (m_fPitchSpeed == 0)
        return 0;
    const float reach = std::fabs(m_fPitchSpeed * rate);
    return std::clamp(m_fUserPitch - m_fPitch, -reach, reach) / m_fPitchSpeed;
}

void CCcFree::Reset(bool gradual)
{
    if (m_bFixed || !Body())
        return;
    // In relative mode Compute adds the body's facing itself, so 0 already means behind the body.
    const float a = m_bRelativeYaw ? 0.0f : FacingYaw(Body());
    if (gradual)
        m_fPendingYaw = a;
    else
        m_fYaw = a;
}

bool CCcFree::IsValid()
{
    if (!Body())
        return false;
    if (m_fPendingYaw != kNoPending)
    {
        // Wrapping the difference picks the shorter way round: from yaw 3.0 to -3.0 it is about
        // 0.28, not -6. Each call turns by at most 0.3, so half a turn takes 11 calls, and a later
        // call clears the pending yaw once the rest is negligible.
        const float d = WrapOnce(m_fPendingYaw - m_fYaw);
        if (std::fabs(d) > kTiny)
            m_fYaw = WrapOnce(m_fYaw + std::clamp(d, -kMaxTurn, kMaxTurn));
        else
            m_fPendingYaw = kNoPending;
    }
    return true;
}

bool CCcFree::Compute(float, D3DXVECTOR3& focus, D3DXVECTOR3& eye, D3DXVECTOR3& up, float& fov)
{
    LM3D_EyeProj* projection = EyeProj();
    LM3D_Movable* body = Body();
    if (!projection || !body)
        return false;
    fov = projection->get_Fov();
    up = D3DXVECTOR3(0, 1, 0);
    focus = body->get_Pos() + D3DXVECTOR3(0, m_fHgtFocus, 0);
    if (m_bFixed)
    {
        eye = m_vFixedPos;
        return true;
    }
    const float p = m_fPitch;
    const float y = m_bRelativeYaw ? WrapOnce(m_fYaw + FacingYaw(body)) : m_fYaw;
    // The eye lies opposite the view direction, so a negative pitch raises it: -0.1 at distance 5
    // puts it about 0.5 above the focus.
    eye.x = focus.x - std::cos(y) * std::cos(p) * m_fDist;
    eye.y = focus.y - std::sin(p) * m_fDist;
    eye.z = focus.z - std::sin(y) * std::cos(p) * m_fDist;
    return true;
}

script::Ret CCcFree::processCmd(script::MemberArgs& a)
{
    const std::string_view name = a.text(0);
    const int n = a.count();
    auto number = [&](int i) { return float(a.toDouble(i)); };
    if (name == "GetYaw")
        return script::Ret::real(m_fYaw);
    if (name == "GetHgtFocus")
        return script::Ret::real(m_fHgtFocus);
    if (name == "GetDistMax")
        return script::Ret::real(m_fMaxDist);
    if (name == "Reset" || name == "SetYaw" || name == "SetPitch" || name == "SetDist" || name == "Pitch" ||
        name == "SetHgtFocus" || name == "SetDistMax" || name == "FixVp")
    {
        // The count includes the command name, so one value makes 2, and FixVp with a position
        // makes 5.
        if (n < 2)
            return script::Ret::err();
        if (name == "Reset")
            Reset(a.toLong(1) != 0);
        else if (name == "SetYaw")
            SetYaw(number(1));
        else if (name == "SetPitch")
            SetPitch(number(1));
        else if (name == "SetDist")
            SetDist(number(1));
        else if (name == "Pitch")
            Pitch(number(1));
        else if (name == "SetHgtFocus")
            SetHgtFocus(number(1));
        else if (name == "SetDistMax")
            SetDistMax(number(1));
        else
        {
            const float at[3] = {n >= 5 ? number(2) : 0, n >= 5 ? number(3) : 0, n >= 5 ? number(4) : 0};
            FixVp(a.toLong(1) != 0, n >= 5 ? at : nullptr);
        }
        return script::Ret::ok();
    }
    return script::Ret::norun();
}
} // namespace VViewRig
