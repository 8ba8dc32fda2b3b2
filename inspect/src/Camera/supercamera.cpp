// The track camera (supercamera.h).
#include "supercamera.h"

#include "d3dx9math.h"
#include "excel.h"
#include "lm3dcamera.h"

namespace
{
// Turns the rows of a camera table into rules and plays the current rule's key animation on the
// camera. LoadAllCamera fills a map by id through ReadRule, SelectRule finds a rule there, and
// SetRule copies it into m_current, the only rule update reads. OnCreated asks for rule 0, so a
// table must be loaded before creation for that call to find one. Later tables reach the picture
// only through another SelectRule or SetRule.
D3DXVECTOR3 Vec3(Excel& t, int x, int y)
{
    return D3DXVECTOR3(t.getFloat(x, y, 0), t.getFloat(x, y, 1), t.getFloat(x, y, 2));
}
bool Has3(Excel& t, int x, int y)
{
    return t.hasData(x, y, 0) && t.hasData(x, y, 1) && t.hasData(x, y, 2);
}
} // namespace

SuperCamera::SuperCamera() = default;

SuperCamera::~SuperCamera() = default;

// The counted reference can still hold an object that is already destroyed, so both conditions are
// tested on each call and callers must not keep the plain pointer.
LM3D_Camera* SuperCamera::Camera() const
{
    LM3D_Camera* c = m_pCamera.get();
    return c && !c->isDestroyed() ? c : nullptr;
}

LM3D_EyeProj* SuperCamera::EyeProj() const
{
    LM3D_EyeProj* e = m_pEyeProj.get();
    return e && !e->isDestroyed() ? e : nullptr;
}

CameraRule SuperCamera::ReadRule(Excel& t, int y, const std::string& folder)
{
    CameraRule r;
    r.m_nId = t.getInt(0, y, 0);
    if (const char* name = t.hasData(1, y, 0) ? t.getString(1, y, 0) : nullptr)
        r.m_strName = name;
    if (Has3(t, 2, y))
    {
        const D3DXVECTOR3 d = Vec3(t, 2, y);
        r.m_fDistance = d.x;
        // A limit of 0.01 or less falls back to the distance: 5, 0, 8 gives distance 5, nearest 5
        // and farthest 8.
        r.m_fNearest = d.y > 0.01f ? d.y : d.x;
        r.m_fFarthest = d.z > 0.01f ? d.z : d.x;
    }
    if (Has3(t, 3, y))
    {
        const D3DXVECTOR3 pyr = Vec3(t, 3, y);
        r.m_vViewDir = CameraRule::DirectionFromAngles(pyr.x, pyr.y, pyr.z);
    }
    if (t.hasData(4, y, 0))
        r.m_fFov = t.getFloat(4, y, 0);
    if (t.hasData(5, y, 0))
        r.m_bSwitch = t.getInt(5, y, 0) > 0;
    if (t.hasData(6, y, 0))
        r.m_fValue6 = t.getFloat(6, y, 0);
    if (t.hasData(7, y, 0))
        r.m_fValue7 = t.getFloat(7, y, 0);

    // Kind 2 is the starting choice; a cell 13 with at least three values turns the rule into a
    // line, kind 1, below.
    r.m_nKind = 2;
    r.m_fFixedFactor = 0.9f;
    // A table named without a folder has no folder to look in.
    if (!folder.empty() && t.hasData(8, y, 0))
        if (const char* anim = t.getString(8, y, 0))
            r.m_anim.LoadCameraAnim((folder + anim).c_str());
    // The line's start, when not given as exactly three values, is the
    // origin.
    D3DXVECTOR3 start(0, 0, 0);
    if (t.getZcount(9, y) == 3)
        start = Vec3(t, 9, y);
    if (t.getZcount(13, y) >= 3)
    {
        r.SetLine(start, Vec3(t, 13, y));
        r.m_nKind = 1;
    }
    if (t.getZcount(14, y) >= 3)
    {
        r.m_vBoxMin = Vec3(t, 14, y);
        r.m_bHasBox = true;
    }
    // Either corner alone sets m_bHasBox; the other then keeps the value CameraRule began with.
    if (t.getZcount(15, y) >= 3)
    {
        r.m_vBoxMax = Vec3(t, 15, y);
        r.m_bHasBox = true;
    }
    r.m_vColumn16 = Vec3(t, 16, y);
    return r;
}

bool SuperCamera::LoadAllCamera(const char* tableName)
{
    m_rules.clear();
    const std::string name = tableName ? tableName : "";
    // Both separators count and the last one stays in the folder, so the animation name can be
    // appended directly: "cam/track" gives "cam/".
    const size_t cut = name.find_last_of("\\/");
    const std::string folder = cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
    Excel table;
    table.setSrc(name.c_str());
    const int rows = table.getYcount();
    // Data row 0 holds no rule.
    for (int y = 1; y < rows; ++y)
    {
        CameraRule rule = ReadRule(table, y, folder);
        const int32_t id = rule.m_nId;
        // A later row with the same id replaces the earlier one. The id is taken out before the
        // rule is moved.
        m_rules[id] = std::move(rule);
    }
    return true;
}

void SuperCamera::SetRule(const CameraRule& rule, bool transition)
{
    (void)transition; // nothing played here blends
    // A full copy, its animation included, so clearing m_rules cannot pull the playing rule away.
    m_current = rule;
}

void SuperCamera::SelectRule(int32_t id, bool transition)
{
    auto it = m_rules.find(id);
    if (it != m_rules.end())
        SetRule(it->second, transition);
}

void SuperCamera::OnCreated()
{
    Item::OnCreated();
    m_pCamera = GetCameraFromItem(this);
    m_pEyeProj = GetEyeProjFromItem(this);
    SelectRule(0, false);
}

void SuperCamera::update()
{
    Item::update();
    LM3D_Camera* camera = Camera();
    if (!m_bEnabled || !camera || !m_current.m_anim.HasKeys())
        return;
    CameraAnim::Key key;
    // Outside the keys nothing moves.
    if (!m_current.m_anim.Sample(static_cast<uint32_t>(currentTimeMillis()), key))
        return;
    camera->set_Pos(key.eye);
    camera->set_Dir(key.dir);
    camera->set_Up(key.up);
    // The projection is optional: without one the camera still moves and only the field of view
    // stays as it was.
    if (LM3D_EyeProj* eye = EyeProj())
        eye->set_Fov(key.fov);
}
