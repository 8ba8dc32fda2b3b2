/*
 * Controls that move a camera's engine eye: the keyboard control polls the keys on each LogicTrack
 * call and scales moves and turns by the elapsed milliseconds, while the file control's methods
 * return 0 and change nothing.
 */
#include "lm3deyectrl.h"

#include "wininput.h"

LM3D_EyeCtrl::LM3D_EyeCtrl() = default;
LM3D_EyeCtrl::~LM3D_EyeCtrl() = default;

bool LM3D_EyeCtrl::OnDelete()
{
    if (!Item::OnDelete())
        return false;
    // Once the eye is let go, a late LogicTrack call ends at its null test.
    m_pEye = nullptr;
    return true;
}

namespace
{
bool Down(int vk)
{
    // The high bit says that the key is down; the low bit is the toggle state and must be masked
    // out.
    return (GetKeyState(vk) & 0x8000) != 0;
}
} // namespace

void LM3D_EyeKeyboardCtrl::LogicTrack(int64_t now)
{
    k3d::_Camera* eye = m_pEye.get();
    if (!eye)
        return;
    // The first call just sets the time base: dt is then 0 and nothing moves.
    if (m_nLastTime <= 0)
        m_nLastTime = now;
    // The difference of the low words, so a clock that wraps them still
    // steps forward.
    const int32_t dt = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(m_nLastTime));
    if (dt <= 0)
        return;
    m_nLastTime = now;
    // A speed of 5 over 20 ms gives a step of 0.1 units.
    const float step = m_fSpeed * static_cast<float>(dt) / 1000.0f;
    const float angle = static_cast<float>(dt) * m_fTurnSpeed / 1000.0f;

    // The axes as they were at the start of the call.
    const K3Vector3 front = eye->m_vFront;
    const K3Vector3 right = eye->m_vRight;
    const K3Vector3 up = eye->m_vUp;
    struct Move
    {
        int key;
        const K3Vector3* axis;
        float sign;
    };
    const Move moves[] = {
        {'W', &front, 1.0f}, {'S', &front, -1.0f}, {'A', &right, -1.0f},
        {'D', &right, 1.0f}, {VK_HOME, &up, 1.0f}, {VK_END, &up, -1.0f},
    };
    // Keys add up: W with S cancels out, W with D moves a full step along both axes.
    for (const Move& m : moves)
    {
        if (!Down(m.key))
            continue;
        const float amount = step * m.sign;
        eye->m_vEye.x += m.axis->x * amount;
        eye->m_vEye.y += m.axis->y * amount;
        eye->m_vEye.z += m.axis->z * amount;
        eye->UpdateViewData();
    }
    if (Down(VK_RIGHT))
        eye->RotateLookAtByAxis(k3d::K3D_AXIS_Y, angle, 1);
    if (Down(VK_LEFT))
        eye->RotateLookAtByAxis(k3d::K3D_AXIS_Y, -angle, 1);
    if (Down(VK_DOWN))
        eye->RotateLookAtByEye(k3d::K3D_AXIS_X, angle, 1);
    if (Down(VK_UP))
        eye->RotateLookAtByEye(k3d::K3D_AXIS_X, -angle, 1);
}

int LM3D_EyeFileCtrl::LoadScriptFile(const char* file)
{
    (void)file;
    return 0;
}

int LM3D_EyeFileCtrl::PlayAni(int64_t now)
{
    (void)now;
    return 0;
}
