#pragma once
// CCcFix (mode 2): the road camera. The map's ground information says which
// road lies under the body; the road's row of "CamFixRoad" in
// "k_g_clinet.mdb" gives its line and radius. The camera stays the back
// distance behind the body along the road, follows it sideways within the
// radius, and beyond that keeps to the band's edge and turns toward the
// body by at most 25 degrees. Base smoothing, no limits.
#include "ccbase.h"

class TextureInfoInterface;

namespace VViewRig
{
class CCcFix : public CCcTgtBase
{
public:
    static constexpr float kSideAngle = 0.4363323f; // 25 degrees

    struct Settings
    {
        float hgtFocus = 0;
        float extraEyeHeight = 0;
        float backDist = 0;
        float smoothTime = 0;
        D3DXVECTOR3 offset{0, 0, 0};
    };

    // The ground information is held through its object (counted), which
    // answered the interface.
    CCcFix(CMgrCam* owner, LM3D_Camera* camera, LM3D_EyeProj* eye, LM3D_Movable* body,
           script::ScriptObject* groundObject, TextureInfoInterface* ground, const Settings& s);

    script::Ret processCmd(script::MemberArgs&) override { return script::Ret::norun(); }
    bool Compute(float elapsed, D3DXVECTOR3& focus, D3DXVECTOR3& eye, D3DXVECTOR3& up, float& fov) override;
    // Looks the road under the body up.
    bool IsValid() override;
    bool UseLimits() override { return false; }

    void updateRoadInfo(const D3DXVECTOR3& position);

    int32_t RoadId() const { return m_nRoadId; }
    const D3DXVECTOR3& RoadStart() const { return m_vRoadStart; }
    const D3DXVECTOR3& RoadDir() const { return m_vRoadDir; }
    const D3DXVECTOR3& Third() const { return m_vThird; }
    float Radius() const { return m_fRadius; }
    float SideLimit() const { return m_fSideLimit; }

    // Three numbers each followed by one separator; reading stops at the
    // first text that is no number, the components not read keep theirs.
    static void ReadPoint(const char* text, D3DXVECTOR3& point);

private:
    TextureInfoInterface* Ground() const;

    script::VREFT<script::ScriptObject> m_pGroundObject;
    TextureInfoInterface* m_pGround;
    float m_fExtraEyeHeight;
    float m_fBackDist;
    int32_t m_nRoadId = 0;
    D3DXVECTOR3 m_vRoadStart;
    D3DXVECTOR3 m_vRoadDir{1, 0, 0};
    D3DXVECTOR3 m_vThird{0, 1, 0};
    // 0 until the first road row is read: the eye then stands straight
    // behind the nearest point of the line.
    float m_fRadius = 0;
    float m_fSideLimit;
    D3DXVECTOR3 m_vOffset;
    // The horizontal direction "back" is taken from; a vertical road keeps
    // the one before.
    D3DXVECTOR3 m_vAlong{1, 0, 0};
};
} // namespace VViewRig
