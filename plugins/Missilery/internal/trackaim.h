#pragma once
// CTrackAim: the preview of a throw while the player aims, one thin ribbon
// per launch pose along the ballistic arc of the projectile type, drawn
// straight through the engine's 3D device. Owned by the emitter manager,
// which draws it every frame. Main thread only.
#include <cstdint>
#include <vector>

#include "d3dx9math.h"
#include "msarc.h"

namespace VMissile
{
class CTrackAim
{
public:
    CTrackAim() = default;

    // poseId != 0: the launch poses of that MsInitPose id; type != 0: the
    // speed and gravity of its MsDefProps row, when there is one.
    void setParamEmit(int32_t poseId, int32_t propsType);
    // One strip per launch pose from the frame of direction at position;
    // false (and no strips) without a speed or launch poses.
    bool build(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float speedScale);
    void clear() { m_strips.clear(); }
    // Draws the strips on the process's 3D device, restoring the render
    // states it changes. Nothing without strips or without the device.
    void draw();

    float speed() const { return m_speed; }
    float gravity() const { return m_gravity; }
    const std::vector<D3DXMATRIX>& launchPoses() const { return m_launchPoses; }
    const std::vector<std::vector<ArcVertex>>& strips() const { return m_strips; }
    // For callers that set the type by hand (the benchmark).
    void setBallistics(float speed, float gravity) { m_speed = speed, m_gravity = gravity; }
    void setLaunchPoses(std::vector<D3DXMATRIX> poses) { m_launchPoses = std::move(poses); }

private:
    float m_speed = -1.0f;
    float m_gravity = 0.0f;
    std::vector<D3DXMATRIX> m_launchPoses;
    float m_halfWidth = 0.015f;
    std::vector<std::vector<ArcVertex>> m_strips;
};
} // namespace VMissile
