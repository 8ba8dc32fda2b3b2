#pragma once
// CCcRec (mode 3): a camera pose given directly, or the playback of camera
// record files (camrecord.h), placed into the world by scale, rotation and
// offset, played at a speed and repeated. The end of a playback, "Stop" and
// a new Play tell the current manager's script "OnCamRecStop" with the user
// value of the playback. No smoothing; the limits apply with a minimum
// distance of 0.
#include <vector>

#include "camrecord.h"
#include "ccbase.h"
#include "viewrig.h"

namespace VViewRig
{
class CCcRec : public CCcBase, public ICcRec
{
public:
    static constexpr size_t kNone = size_t(-1);

    // Shows the pose at once; nothing plays.
    CCcRec(CMgrCam* owner, LM3D_Camera* camera, LM3D_EyeProj* eye, const D3DXVECTOR3& at,
           const D3DXVECTOR3& lookAt, const D3DXVECTOR3& up, float fov);
    // Loads the file and shows its first frame as stored; nothing plays.
    CCcRec(CMgrCam* owner, LM3D_Camera* camera, LM3D_EyeProj* eye, const char* file);
    ~CCcRec() override;

    script::Ret processCmd(script::MemberArgs& args) override;
    bool Compute(float elapsed, D3DXVECTOR3& focus, D3DXVECTOR3& eye, D3DXVECTOR3& up, float& fov) override;
    bool IsValid() override;

    int Play(const char* file, const float scale[3], const float rotation[4], const float offset[3],
             int32_t userValue, float speed, int32_t loops) override;
    // Ends the playback, telling "OnCamRecStop" (also when nothing plays).
    void Stop();
    // The file's record appended; its index, or -1.
    int addRec(const char* file);

    const std::vector<CamRecord>& Records() const { return m_Records; }
    bool Playing() const { return m_nCurrent != kNone; }
    float PlayTime() const { return m_fPlayTime; }
    int32_t UserValue() const { return m_nUserValue; }
    int32_t Loops() const { return m_nLoops; }
    const D3DXMATRIX& Placement() const { return m_mPlacement; }

private:
    void ShowAt(const D3DXVECTOR3& at, const D3DXVECTOR3& lookAt, const D3DXVECTOR3& up, float fov);

    std::vector<CamRecord> m_Records;
    size_t m_nCurrent = kNone;
    uint32_t m_nFrame = 0;
    float m_fPlayTime = 0;
    D3DXMATRIX m_mPlacement;
    int32_t m_nUserValue = 0;
    float m_fSpeed = 1.0f;
    int32_t m_nLoops = 0;
    bool m_bFirstUpdate = false;
};
} // namespace VViewRig
