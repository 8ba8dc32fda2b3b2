// The road camera (ccfix.h).
#include "ccfix.h"

#include <cmath>
#include <cstdlib>

#include "ixprobe.h"
#include "tbdata.h"
#include "textureinfointerface.h"

namespace VViewRig
{
// Turns the road under the followed body into a target pose for the camera. Each frame IsValid
// looks the ground up and, when the road id changes, updateRoadInfo replaces the road's line and
// radius; Compute then measures the body against that line. Until a row has been read, the line
// starts at the body's position at construction and runs along +x with radius 0. RunFrame has to
// call IsValid before Compute, or the pose is built from the previous road.
CCcFix::CCcFix(CMgrCam* owner, LM3D_Camera* camera, LM3D_EyeProj* eye, LM3D_Movable* body,
               script::ScriptObject* groundObject, TextureInfoInterface* ground, const Settings& s)
    : CCcTgtBase(owner, camera, eye), m_pGroundObject(groundObject), m_pGround(ground),
      m_fExtraEyeHeight(s.extraEyeHeight), m_fBackDist(s.backDist), m_vOffset(s.offset)
{
    m_fHgtFocus = s.hgtFocus;
    m_fSmoothTime = s.smoothTime;
    m_pBody = body;
    m_vRoadStart = body ? D3DXVECTOR3(body->get_Pos()) : D3DXVECTOR3(0, 0, 0);
    // Sideways reach that makes a 25 degree turn at the back distance: a distance of 10 gives
    // about 4.66.
    m_fSideLimit = std::tan(kSideAngle) * m_fBackDist;
    ixprobe::getInstance()->trace("【Cam】Fix CharPos(%f,%f,%f)\n", double(m_vRoadStart.x),
                                  double(m_vRoadStart.y), double(m_vRoadStart.z));
}

TextureInfoInterface* CCcFix::Ground() const
{
    script::ScriptObject* o = m_pGroundObject.get();
    if (!o)
        return nullptr;
    if (auto* item = dynamic_cast<Item*>(o); item && item->isDestroyed())
        return nullptr;
    return m_pGround;
}

void CCcFix::ReadPoint(const char* text, D3DXVECTOR3& point)
{
    if (!text)
        return;
    float* out[3] = {&point.x, &point.y, &point.z};
    const char* p = text;
    for (float* component : out)
    {
        char* end = nullptr;
        const float v = std::strtof(p, &end);
        if (end == p)
            return;
        *component = v;
        p = end;
        if (!*p)
            return;
        ++p; // its separator
    }
}

void CCcFix::updateRoadInfo(const D3DXVECTOR3& position)
{
    TextureInfoInterface* ground = Ground();
    if (!ground)
        return;
    const TextureInfo* record = ground->GetTextureInfo(K3Vector3(position.x, position.y, position.z));
    if (!record)
        return;
    // The record's second word.
    const int32_t id = int32_t(record->alpha);
    // Only a change of road reaches the database; an id of 0 keeps the last road in use.
    if (id == 0 || id == m_nRoadId)
        return;
    TBDATA::CDBRow row("k_g_clinet.mdb", "CamFixRoad", 0, &id, 0);
    if (!row.IsValid())
        return;
    const char* start = row.GetString(1);
    const char* end = row.GetString(2);
    const char* third = row.GetString(3);
    if (!start || !end || !third)
        return;
    // The id is stored only after the row and its three texts were found, so a failed lookup is
    // tried again next frame.
    m_nRoadId = id;
    D3DXVECTOR3 s = m_vRoadStart;
    ReadPoint(start, s);
    D3DXVECTOR3 e = s;
    ReadPoint(end, e);
    D3DXVECTOR3 d = e - s;
    // Compute projects with a unit direction; a line of zero length keeps the previous one instead
    // of dividing by zero.
    if (D3DXVec3LengthSq(&d) > 0)
        D3DXVec3Normalize(&m_vRoadDir, &d);
    // The offset is added after the direction is taken, so it shifts the line without turning it.
    m_vRoadStart = s + m_vOffset;
    ReadPoint(third, m_vThird);
    m_fRadius = row.GetFloat(4);
}

bool CCcFix::IsValid()
{
    LM3D_Movable* body = Body();
    if (!body)
        return false;
    updateRoadInfo(body->get_Pos());
    return true;
}

bool CCcFix::Compute(float, D3DXVECTOR3& focus, D3DXVECTOR3& eye, D3DXVECTOR3& up, float& fov)
{
    LM3D_EyeProj* projection = EyeProj();
    LM3D_Movable* body = Body();
    if (!projection || !body)
        return false;
    fov = projection->get_Fov();
    up = D3DXVECTOR3(0, 1, 0);
    const D3DXVECTOR3 P = body->get_Pos();
    const D3DXVECTOR3& S = m_vRoadStart;
    const D3DXVECTOR3& D = m_vRoadDir;
    const float R = m_fRadius, L = m_fSideLimit;
    const float flat = D.x * D.x + D.z * D.z;
    if (flat > 1e-12f)
        m_vAlong = D3DXVECTOR3(D.x, 0, D.z) / std::sqrt(flat);
    const D3DXVECTOR3 back = m_vAlong * -m_fBackDist;
    const D3DXVECTOR3 PS = P - S;
    // C is the point of the endless line nearest the body, and o the body's offset from it.
    const D3DXVECTOR3 C = S + D * D3DXVec3Dot(&D, &PS);
    const D3DXVECTOR3 o = P - C;
    const float oo = D3DXVec3LengthSq(&o);
    if (R * R > oo)
    {
        focus = P;
        eye = P + back;
    }
    else
    {
        const float e = std::sqrt(oo);
        const D3DXVECTOR3 n = e > 0 ? o / e : D3DXVECTOR3(0, 0, 0);
        eye = C + n * R + back;
        // With radius 2 and side limit 4.66, a body 5 off the line is still the focus while the
        // eye stays 2 off; at 9 the focus stops at 6.66, which holds the turn at 25 degrees.
        focus = e < L + R ? P : C + n * (R + L);
    }
    focus.y += m_fHgtFocus;
    eye.y += m_fExtraEyeHeight + m_fHgtFocus;
    return true;
}
} // namespace VViewRig
