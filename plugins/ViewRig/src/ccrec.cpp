// The record camera (ccrec.h).
#include "ccrec.h"

#include <cmath>
#include <cstring>

#include "ixprobe.h"
#include "lumofile.h"
#include "mgrcam.h"

namespace VViewRig
{
namespace
{
// Shows a single camera pose or plays back recorded camera frames. The constructors write a pose
// straight to the camera through ShowAt, while Play picks a stored record by name, loading it on
// first use, and resets the playback state. From then on IsValid decides whether the record goes
// on, repeats or ends, and Compute moves the clock and blends the two frames around it. Both go by
// m_nCurrent, an index into m_Records that is kNone while nothing plays.
constexpr float kTiny = 0.00001f;

D3DXVECTOR3 Lerp(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float f)
{
    return a + (b - a) * f;
}
} // namespace

CCcRec::CCcRec(CMgrCam* owner, LM3D_Camera* camera, LM3D_EyeProj* eye, const D3DXVECTOR3& at,
               const D3DXVECTOR3& lookAt, const D3DXVECTOR3& up, float fov)
    : CCcBase(owner, camera, eye)
{
    D3DXMatrixIdentity(&m_mPlacement);
    ShowAt(at, lookAt, up, fov);
    // The cast picks the ICcRec part of the object, whose address can differ from that of the
    // CCcRec itself.
    Publish(kCcRecType, static_cast<ICcRec*>(this));
}

CCcRec::CCcRec(CMgrCam* owner, LM3D_Camera* camera, LM3D_EyeProj* eye, const char* file)
    : CCcBase(owner, camera, eye)
{
    D3DXMatrixIdentity(&m_mPlacement);
    const int index = addRec(file);
    if (index >= 0)
    {
        const CamRecFrame& f = m_Records[size_t(index)].frames.front();
        ShowAt(f.eye, f.lookAt, f.up, f.fov);
    }
    Publish(kCcRecType, static_cast<ICcRec*>(this));
}

CCcRec::~CCcRec()
{
    Unpublish();
}

void CCcRec::ShowAt(const D3DXVECTOR3& at, const D3DXVECTOR3& lookAt, const D3DXVECTOR3& up, float fov)
{
    D3DXVECTOR3 dir = lookAt - at;
    // Finite(dir) covers lookAt too, and the length test refuses an eye lying on its look-at
    // point, which gives no direction.
    const bool sound = Finite(at) && Finite(up) && Finite(dir) && std::isfinite(fov) &&
                       D3DXVec3LengthSq(&dir) > 1e-12f;
    if (sound)
        D3DXVec3Normalize(&dir, &dir);
    ixprobe::getInstance()->trace("【Cam】Rec Vp(%f,%f,%f) Dir(%f,%f,%f) Up(%f,%f,%f) Fov(%f)\n", double(at.x),
                                  double(at.y), double(at.z), double(dir.x), double(dir.y), double(dir.z),
                                  double(up.x), double(up.y), double(up.z), double(fov));
    // A pose from a file may be anything: a degenerate one is not written.
    LM3D_Camera* camera = Camera();
    LM3D_EyeProj* projection = EyeProj();
    if (!sound || !camera || !projection)
        return;
    camera->MakePosDirUp(at, dir, up);
    projection->set_Fov(fov);
}

int CCcRec::addRec(const char* file)
{
    if (!file)
        return -1;
    File f(300000);
    const char* data = f.load(file, "rb");
    const int size = f.size();
    if (!data || size <= 0)
        return -1;
    return AddCamRecord(m_Records, script::ScrivoObject::hascord(file, -1),
                        reinterpret_cast<const uint8_t*>(data), size_t(size));
}

int CCcRec::Play(const char* file, const float scale[3], const float rotation[4], const float offset[3],
                 int32_t userValue, float speed, int32_t loops)
{
    // First, so that it is the last to go: the stop's script may end this
    // mode, which must then outlive this call.
    CMgrCam::Busy busy(m_pOwner);
    // Stop must come before m_nUserValue is overwritten, so that the script hears the old
    // playback's value. The old playback is over even if the new file then fails to load.
    if (Playing())
        Stop();
    if (!file)
        return -1;
    const int32_t id = script::ScrivoObject::hascord(file, -1);
    int index = -1;
    for (size_t i = 0; i < m_Records.size(); ++i)
        if (m_Records[i].nameId == id)
        {
            index = int(i);
            break;
        }
    if (index < 0)
        index = addRec(file);
    if (index < 0)
        return -1;
    m_nCurrent = size_t(index);
    m_nFrame = 0;
    m_fPlayTime = 0;
    m_bFirstUpdate = true;
    m_nLoops = loops;
    m_nUserValue = userValue;
    m_fSpeed = speed;
    D3DXMATRIX s, r;
    D3DXMatrixScaling(&s, scale[0], scale[1], scale[2]);
    const D3DXQUATERNION q(rotation[0], rotation[1], rotation[2], rotation[3]);
    D3DXMatrixRotationQuaternion(&r, &q);
    // Row vectors are scaled first, then rotated; the offset is added afterwards and is itself
    // neither scaled nor rotated. With scale 2, no rotation and offset (10,0,0), the point (1,0,0)
    // lands at (12,0,0).
    m_mPlacement = s * r;
    m_mPlacement._41 += offset[0];
    m_mPlacement._42 += offset[1];
    m_mPlacement._43 += offset[2];
    return index;
}

void CCcRec::Stop()
{
    CMgrCam::Busy busy(m_pOwner);
    const int32_t value = m_nUserValue;
    // Cleared before the script runs, so a handler that calls Play starts a fresh playback without
    // stopping this one again.
    m_nCurrent = kNone;
    if (CMgrCam* current = CMgrCam::Current())
    {
        script::ARGS args(static_cast<long>(value));
        current->scriptprc("OnCamRecStop", args);
    }
}

bool CCcRec::IsValid()
{
    if (!Playing())
        return false;
    const CamRecord& r = m_Records[m_nCurrent];
    if (double(m_fPlayTime) < double(r.duration) - kTiny)
        return true;
    if (m_nLoops == 1)
    {
        Stop();
        return false;
    }
    // Counts the passes down: 3 becomes 2, then 1, and the third end stops. 0 is never lowered and
    // repeats without end; the unsigned view turns a negative count into a huge one.
    if (uint32_t(m_nLoops) > 1)
        --m_nLoops;
    m_nFrame = 0;
    m_fPlayTime = 0;
    m_bFirstUpdate = true;
    return true;
}

bool CCcRec::Compute(float elapsed, D3DXVECTOR3& focus, D3DXVECTOR3& eye, D3DXVECTOR3& up, float& fov)
{
    if (elapsed < -kTiny || !Playing())
        return false;
    // The first elapsed time after a start or repeat is dropped, so that the pass opens at time 0.
    if (m_bFirstUpdate)
    {
        m_bFirstUpdate = false;
        elapsed = 0;
    }
    m_fPlayTime += m_fSpeed * elapsed;
    const std::vector<CamRecFrame>& frames = m_Records[m_nCurrent].frames;
    const uint32_t count = uint32_t(frames.size());
    uint32_t k = 0, i = 0;
    float f = 0;
    // One frame is shown for the whole record.
    if (count > 1)
    {
        // The search resumes at the frame pair of the last call, which is why m_nFrame must go
        // back to 0 whenever the clock does. With frames at 0, 10 and 20 and a play time of 14, i
        // stops at 2, k is 1 and f is 0.4. Past the last frame f is held at 1.
        i = m_nFrame + 1;
        while (i < count && double(m_fPlayTime) >= double(frames[i].time) - kTiny)
            ++i;
        if (i >= count)
            i = count - 1;
        k = i - 1;
        m_nFrame = k;
        const double span = double(frames[i].time) - double(frames[k].time);
        // Two frames at one time: the later one.
        f = span > 0 ? float((double(m_fPlayTime) - double(frames[k].time)) / span) : 1.0f;
        if (f >= 1)
            f = 1;
    }
    const CamRecFrame& a = frames[k];
    const CamRecFrame& b = frames[i];
    const D3DXVECTOR3 lookAt = Lerp(a.lookAt, b.lookAt, f);
    const D3DXVECTOR3 at = Lerp(a.eye, b.eye, f);
    const D3DXVECTOR3 upDir = Lerp(a.up, b.up, f);
    fov = a.fov + (b.fov - a.fov) * f;
    D3DXVec3TransformCoord(&focus, &lookAt, &m_mPlacement);
    D3DXVec3TransformCoord(&eye, &at, &m_mPlacement);
    // Up is a direction: it takes the scale and rotation but not the offset.
    D3DXVec3TransformNormal(&up, &upDir, &m_mPlacement);
    return true;
}

script::Ret CCcRec::processCmd(script::MemberArgs& a)
{
    const std::string_view name = a.text(0);
    if (name == "Play")
    {
        const int n = a.count();
        // Arguments: 1 file, 2 user value, 3 to 5 scale, 6 to 9 rotation, 10 to 12 offset, then
        // optionally speed and loops, both 1 when absent.
        if (n < 13)
            return script::Ret::err();
        auto number = [&](int i) { return float(a.toDouble(i)); };
        const float scale[3] = {number(3), number(4), number(5)};
        const float rotation[4] = {number(6), number(7), number(8), number(9)};
        const float offset[3] = {number(10), number(11), number(12)};
        const float speed = n > 13 ? number(13) : 1.0f;
        const int32_t loops = n > 14 ? int32_t(a.toLong(14)) : 1;
        const std::string file(a.text(1));
        return script::Ret::integer(
            Play(file.c_str(), scale, rotation, offset, int32_t(a.toLong(2)), speed, loops));
    }
    if (name == "Stop")
    {
        Stop();
        return script::Ret::ok();
    }
    if (name == "GetUsrData")
        return script::Ret::integer(m_nUserValue);
    return script::Ret::norun();
}
} // namespace VViewRig
