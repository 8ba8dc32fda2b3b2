// ksAction in the world: shadow models on the ground, alpha and fades, the
// ground colour, area changes and scene effects under the character,
// footprints, the area's physics scene and the stall model.
//
// The partners (the physics body, the model pose, the ground texture, the
// footprint manager, "selfcharacter", the logic map) are optional: a
// missing one skips the step that needs it. The physics body and the model
// pose are asked for again at each use, so a body deleted meanwhile is
// never reached through an old pointer.
#include <algorithm>
#include <cmath>

#include "effectmanagerinterface.h"
#include "game/map/displaymap.h"
#include "game/map/gamemap.h"
#include "game/map/mapscene.h"
#include "gamelib/texturecolor/mapctexture.h"
#include "iobjposemgr.h"
#include "ixprobe.h"
#include "k3quaternion.h"
#include "ksaction.h"
#include "physbody.h"
#include "playerbody.h"
#include "sceneinterface.h"
#include "scriptvalue.h"
#include "textureinfointerface.h"
#include "util/runtables.h"
#include "window.h"

namespace
{
// Ties a character to the ground beneath it and keeps its visible pieces in step. OnGroundPos
// reads one texel and derives tint, scene effect and area change from it. UpdateShadows finds the
// ground with a ray through m_pPhyMgr, which SetPhysScene fills, while FootPrintCheck takes the
// ground normal from the texture. Fades advance in UpdateFade and go through ApplyAlpha, which
// spreads one value over body, effects, shadows and attachments and stores it in m_nAlphaByte for
// the ground tint.
constexpr char kClientDb[] = "k_g_clinet.mdb";
const K3Vector3 kUp(0, 1, 0);

// Callers keep the id in a function static, so the lookup by name runs once per call site.
int idOf(const char* name)
{
    return script::ScrivoObject::hascord(name, -1);
}

// A live item, or null for a missing or deleted one.
Item* live(Item* item)
{
    return item && !item->isDestroyed() ? item : nullptr;
}

// The window's "_circleshadow": present is false without it.
long circleShadowVar(Item* item, bool& present)
{
    Window* window = item->getWindow();
    VREF value = window ? window->getVar("_circleshadow") : VREF();
    // Separates a missing variable from one set to 0. SwitchShadows treats a missing one as
    // permission, whereas ApplyAlpha treats it as no circle shadow.
    present = bool(value);
    return value ? value->to_long() : 0;
}

// The void pointer is cast without a check, so T and id must name the same interface. A missing
// item, a deleted one and one without the interface all give null.
template <class T> T* interfaceOf(Item* item, uint64_t id)
{
    void* out = nullptr;
    if (!live(item) || !item->QueryInterface2(id, &out) || !out)
        return nullptr;
    return static_cast<T*>(out);
}

LM3D_RenderAble* renderable(Item* item)
{
    return dynamic_cast<LM3D_RenderAble*>(live(item));
}

void setAlphaOf(LM3D_RenderAble* r, float alpha)
{
    if (!r)
        return;
    // The colour is written as a whole, so the current red, green and blue are read back to change
    // alpha alone.
    const float* c = r->get_CustomColorValue();
    r->set_CustomColorValue(c[0], c[1], c[2], alpha);
}

bool matchesKind(const ksaction::ShadowEntry& e, int32_t kind)
{
    // Kind 0 in a request matches every entry, while another number matches just its own kind.
    return kind == 0 || e.kind == kind;
}

K3Vector3 translationOf(const K3Matrix4& m)
{
    // These matrices use row vectors, so the translation sits in the fourth row and products read
    // from left to right: the first factor is applied first.
    return K3Vector3(m._41, m._42, m._43);
}
} // namespace

namespace ksaction
{
namespace
{
// Never destroyed (the body must not be released after the script engine
// is gone): let go at the run's end.
script::VREFT<Item>& playerBodyRef()
{
    static auto& body = *new script::VREFT<Item>();
    return body;
}
[[maybe_unused]] const bool playerBodyReleased = ksc::releaseAtRunEnd([] { playerBodyRef() = nullptr; });
} // namespace

void SetPlayerBody(Item* body)
{
    playerBodyRef() = body;
}

Item* PlayerBody()
{
    return live(playerBodyRef().get());
}
} // namespace ksaction

using ksaction::FootPrintDef;
using ksaction::ShadowEntry;

// ------------------------------------------------------------------ shadows

void ksAction::AddShadow(int32_t bone, const char* file, int32_t kind)
{
    if (!file || !*file)
        return;
    Item* made = __NEW(__FILE__, __LINE__, "MyShadow", this, true);
    auto* model = dynamic_cast<LM3D_FModel*>(made);
    if (!model)
    {
        // Without the scripts' shadow class a plain frame model stands in.
        if (made)
            made->del();
        model = new LM3D_FModel();
        model->setParent(this, nullptr);
        model->OnCreat();
    }
    model->setSrc(file);
    model->set_GroupType(8);
    // Kind 1 is the circle shadow and has its own switch, so a new one stays hidden while that
    // switch is off, even on a visible model.
    model->setVisible(isVisible() && (kind != 1 || m_bCircleShadow != 0));
    ShadowEntry entry;
    entry.bone = bone;
    entry.model = model;
    entry.kind = kind;
    m_shadows.push_back(std::move(entry));
}

// With a position, the matching shadows are placed there. Without one, each takes its own spot
// from the physics body or from a bone, and one whose source is missing stays where it is.
void ksAction::UpdateShadows(int32_t kind, const K3Vector3* position)
{
    if (!isVisible() || !m_nShown)
        return;
    Item* owner = getParent();
    for (ShadowEntry& e : m_shadows)
    {
        LM3D_FModel* shadow = e.model.get();
        if (!live(shadow) || !matchesKind(e, kind) || (e.kind == 1 && !m_bCircleShadow))
            continue;
        K3Vector3 target;
        if (position)
            target = *position;
        else
        {
            m_pPhyBody = owner ? interfaceOf<IPhysics4Game>(owner->find("PhyBody", 0), IID_IPhysics4Game) : nullptr;
            if (!m_pPhyBody)
                continue;
            D3DXVECTOR3 body(0, 0, 0);
            m_pPhyBody->IPhy_GetPos(&body);
            if (e.bone < 0)
                target = body;
            else
            {
                m_pModelPose = owner ? interfaceOf<IObjPoseMgr>(owner->find("ModelPose", 0), IID_IObjPoseMgr) : nullptr;
                if (!m_pModelPose)
                    continue;
                D3DXMATRIX bone;
                D3DXMatrixIdentity(&bone);
                m_pModelPose->GetBoneWorldMatrix(&bone, e.bone, -1);
                // The bone gives x and z, but the height comes from the body, so a foot lifted by
                // the animation does not move the start of the ray.
                target = K3Vector3(bone._41, body.y, bone._43);
            }
        }
        const K3Vector3 d = target - shadow->get_Pos();
        // Less than 0.0001 of sideways movement with the target no lower than the shadow needs no
        // new ray, because rising straight up leaves the same ground below. A target below the
        // shadow is cast again.
        if (d.y > -0.00001f && d.x * d.x + d.z * d.z < 1e-8f)
            continue;
        float height = 0;
        K3Vector3 normal(0, 1, 0);
        if (!CastGroundRay(target, &height, &normal))
        {
            shadow->setVisible(false);
            continue;
        }
        // Undoes the hiding after an earlier failed ray. Circle shadows that are switched off were
        // skipped above, so they are not revealed here.
        if (!shadow->isVisible())
            shadow->setVisible(true);
        // set_Matrix replaces the whole transform, so the present scale is built in again.
        // Otherwise the result of ScaleShadows would be lost at the next update.
        const K3Vector3 scale = shadow->get_Scale();
        K3Matrix4 m;
        D3DXMatrixScaling(&m, scale.x, scale.y, scale.z);
        const float cosine = D3DXVec3Dot(&normal, &kUp);
        // Steeper than about 10 degrees: the shadow lies along the slope.
        if (cosine < 0.98481f)
        {
            D3DXVECTOR3 axis;
            // The cross product of up and normal is the axis to tilt about. On level ground it
            // shrinks to zero and could not be normalised, which the threshold above also
            // prevents.
            D3DXVec3Cross(&axis, &kUp, &normal);
            D3DXVec3Normalize(&axis, &axis);
            D3DXMATRIX turn;
            // Rounding can push the cosine just past 1 or -1, where acos gives no number, hence
            // the clamp. A cosine of 0.866 turns the shadow by about 0.524 radians, or 30 degrees.
            D3DXMatrixRotationAxis(&turn, &axis, std::acos(std::max(-1.0f, std::min(1.0f, cosine))));
            D3DXMatrixMultiply(&m, &m, &turn);
        }
        m._41 = target.x;
        // Raised slightly so that shadow and ground do not lie at the same depth and flicker.
        m._42 = height + 0.03f;
        m._43 = target.z;
        shadow->set_Matrix(m);
    }
}

// Sends a ray straight down from the point. On failure it returns 0 and leaves both outputs
// untouched, and either output pointer may be null.
uint8_t ksAction::CastGroundRay(const K3Vector3& point, float* height, K3Vector3* normal)
{
    Item* physics = live(m_pPhyMgr.get());
    if (!physics)
        return 0;
    // The physics scene's ray: the reach goes in and the distance comes
    // back in place, the normal beside it.
    script::VREFT<script::Vector3Object> distance(new script::Vector3Object(500.0f, 0, 0));
    script::VREFT<script::Vector3Object> hitNormal(new script::Vector3Object(0, 1, 0));
    script::ARGS args;
    args.add(double(point.x));
    args.add(double(point.y));
    args.add(double(point.z));
    args.add(0.0);
    args.add(-1.0);
    args.add(0.0);
    args.add(static_cast<script::ScriptObject*>(distance.get()));
    args.add(static_cast<script::ScriptObject*>(hitNormal.get()));
    static const int castRay = idOf("CastRay");
    const script::CFUNRESULT r = physics->fun(castRay, args, nullptr);
    if (!r.IsCall() || r.isError())
        return 0;
    if (height)
        *height = point.y - distance->get(0);
    if (normal)
        *normal = K3Vector3(hitNormal->get(0), hitNormal->get(1), hitNormal->get(2));
    return 1;
}

void ksAction::SwitchShadows(uint8_t show, int32_t kind)
{
    int32_t k = kind;
    if (kind == 0 || kind == 1)
    {
        bool present = false;
        const long circle = circleShadowVar(this, present);
        // The circle shadow changes when the window allows it and the state really differs. If
        // not, a request for kind 1 ends here, while a request for kind 0 is narrowed to kind 2 so
        // that those shadows still switch.
        const bool change = (!present || circle != 0) && (show != 0) != (m_bCircleShadow != 0);
        if (change)
            m_bCircleShadow = show ? 1 : 0;
        else if (kind == 1)
            return;
        else
            k = 2;
    }
    for (ShadowEntry& e : m_shadows)
        if (matchesKind(e, k) && live(e.model.get()))
            e.model->setVisible(show != 0);
    if (show)
    {
        K3Vector3 at = translationOf(get_WorldMatrix());
        // Starts the ray a little above the model's origin, so that it does not begin at or under
        // the ground the model stands on.
        at.y += 0.3f;
        UpdateShadows(k, &at);
    }
}

void ksAction::ScaleShadows(float sx, float sy, float sz, int32_t kind)
{
    for (ShadowEntry& e : m_shadows)
    {
        if (!matchesKind(e, kind) || !live(e.model.get()))
            continue;
        const K3Vector3 s = e.model->get_Scale();
        // Factors multiply the current scale, so calls add up: 2 followed by 0.5 returns to the
        // starting size.
        e.model->set_Scale(K3Vector3(s.x * sx, s.y * sy, s.z * sz));
    }
}

void ksAction::ClearShadows(int32_t kind)
{
    for (auto it = m_shadows.begin(); it != m_shadows.end();)
    {
        if (!matchesKind(*it, kind))
        {
            ++it;
            continue;
        }
        if (Item* shadow = live(it->model.get()))
        {
            shadow->setVisible(false);
            shadow->delayDel(1);
        }
        // erase returns the following entry, so the loop must not advance the iterator itself on
        // this path.
        it = m_shadows.erase(it);
    }
}

// ---------------------------------------------------------- alpha and fades

void ksAction::ApplyAlpha(float alpha)
{
    alpha = std::max(0.0f, std::min(1.0f, alpha));
    setAlphaOf(this, alpha);
    // The fraction is cut off, so 0.5 is stored as 127. Ground tints use this byte, while the
    // models keep the float.
    m_nAlphaByte = uint8_t(alpha * 255.0f);
    if (m_pEffMgr)
        m_pEffMgr->SetAlpha(alpha);
    // The role info is a plain pointer, so the item beside it tells whether it is still alive.
    // Without such an item the pointer is used as it is.
    if (m_pRoleInfo && !(m_roleInfoItem && m_roleInfoItem->isDestroyed()))
        m_pRoleInfo->SetAlpha(alpha);
    bool present = false;
    const bool circleShown = circleShadowVar(this, present) != 0 && present;
    for (ShadowEntry& e : m_shadows)
        if (e.kind != 1 || circleShown)
            setAlphaOf(renderable(e.model.get()), alpha);
    // The attachments fade with the body: otherwise a fading character
    // keeps an opaque weapon until its next ground reading.
    for (const script::VREFT<Item>& sub : m_aSubModels)
        setAlphaOf(renderable(sub.get()), alpha);
}

uint8_t ksAction::FadeTo(float alpha, int32_t durationMs)
{
    // The same target again changes nothing while a fade runs to it or the
    // model stands at it; the initial target (0) does not block the first
    // fade of a model that stands at alpha 1.
    if (alpha == m_fFadeTarget && (m_nFadeLeft > 0 || GetAlpha() == alpha))
        return 1;
    // The target is stored before the duration is looked at, so an immediate change also counts as
    // reached when the same request comes again.
    m_fFadeTarget = alpha;
    if (durationMs != 0)
        m_nFadeLeft = durationMs;
    else
    {
        m_nFadeLeft = 0;
        ApplyAlpha(alpha);
    }
    return 1;
}

float ksAction::GetAlpha()
{
    return get_CustomColorValue()[3];
}

void ksAction::UpdateFade(int32_t elapsedMs)
{
    if (m_nFadeLeft <= 0)
        return;
    // A long frame is cut to the time left, so the last step lands on the target instead of
    // passing it. A negative time counts as 0.
    const int32_t step = std::max(0, std::min(elapsedMs, m_nFadeLeft));
    const float difference = m_fFadeTarget - GetAlpha();
    if (std::fabs(difference) > 0.00001f)
    {
        // Dividing by the time left keeps the fade even. From 1 to 0 in 1000 ms, a step of 250
        // gives -0.25. The next one is 250 * -0.75 / 750, again -0.25.
        float delta = float(step) * difference / float(m_nFadeLeft);
        if (std::fabs(delta) > std::fabs(difference))
            delta = difference;
        ApplyAlpha(GetAlpha() + delta);
        ixprobe::getInstance()->trace("【ksAction】Fade - Delta(%f)\n", double(delta));
    }
    m_nFadeLeft -= step;
    if (m_nFadeLeft <= 0)
    {
        // The counter is settled before the script is told, so a handler that starts another fade
        // does not have its new duration overwritten.
        m_nFadeLeft = 0;
        static const int fadeOver = idOf("OnFadeOver");
        if (Item* owner = live(getParent()))
            owner->fun(fadeOver, script::ARGS(), nullptr);
    }
    ixprobe::getInstance()->trace("【ksAction】Fade - Alpha(%f)\n", double(GetAlpha()));
}

// ------------------------------------------------------------ ground colour

void ksAction::OnGroundPos(float x, float y, float z)
{
    GroundPosAt(x, y, z, false);
}

void ksAction::GroundPosAt(float x, float y, float z, bool force)
{
    const float dx = x - m_lastGround[0], dy = y + 0.02f - m_lastGround[1], dz = z - m_lastGround[2];
    // The stored position moves just when a reading is accepted, so small steps add up: with 0.3
    // per call along a line, the first is ignored and the second, at 0.6, is read.
    if (!force && std::sqrt(dx * dx + dy * dy + dz * dz) < 0.5f)
        return;
    m_lastGround[0] = x;
    m_lastGround[1] = y;
    m_lastGround[2] = z;

    auto* texture = interfaceOf<TextureInfoInterface>(m_pGroundTexture.get(), TextureInfoInterface::kId);
    if (!texture)
    {
        // Without a ground texture the model is drawn untinted in white, but keeps the alpha of
        // the last ApplyAlpha.
        if (!m_nColourLocked)
            set_CustomColor(uint32_t(m_nAlphaByte) << 24 | 0x00FFFFFFu);
        return;
    }
    const TextureInfo* texel = texture->GetTextureInfo(K3Vector3(x, y, z));
    if (!texel)
        return;
    const int32_t area = int32_t(texel->alpha);
    m_nGroundArea = area;

    Item* owner = getParent();
    Item* self = owner ? live(owner->find("selfcharacter", 5)) : nullptr;
    static const int sceneInfo = idOf("SceneInfo");
    const int32_t effect = int32_t(texel->info2);
    // Reports entering and leaving an effect zone: 0 to 3 and 3 to 0 call SceneInfo, while staying
    // at 3 does not call it again on each reading.
    if ((effect != 0 && m_nSceneEffect == 0) || (effect == 0 && m_nSceneEffect > 0))
    {
        m_nSceneEffect = effect;
        ixprobe::getInstance()->trace("场景特效id:[%d]\n", effect);
        if (self)
            self->fun(sceneInfo, script::ARGS(long(effect)), nullptr);
    }

    const uint32_t colour = texel->color;
    // A texel colour of 0 carries no tint, so the last ground colour remains.
    if (colour != 0 && colour != uint32_t(m_nGroundColour))
        m_nGroundColour = int32_t(colour | 0xFF000000u);

    if (!m_nColourLocked)
    {
        // A fixed colour takes precedence over the ground. Channels are scaled to 0..1, so
        // 0x804020 becomes about 0.50, 0.25 and 0.13, and the current alpha is kept so that a fade
        // is not disturbed.
        const uint32_t c = m_nFixedColour != 0 ? uint32_t(m_nFixedColour) : uint32_t(m_nGroundColour);
        set_CustomColorValue(float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                             float(c & 0xFF) / 255.0f, GetAlpha());
    }

    // An area change fires once per visit: ground with value 0 arms it, and the first nonzero
    // reading uses it up. Without a self character it stays armed for a later reading.
    if (area == 0)
        m_bAreaArmed = 1;
    else if (m_bAreaArmed && self)
    {
        // The upper bits hold the change point, so a value of 53 means point 3.
        const int32_t point = area >> 4;
        ixprobe::getInstance()->trace("======到达地图的换区点ID：%d=============\n", point);
        ixprobe::getInstance()->traceLevel(446, "到达地图的换区点ID：%d\n", point);
        static const int chgArea = idOf("chgArea");
        if (Item* group = self->getGroup())
            if (VREF map = group->getVar("_LogicMap"))
                if (auto* logic = dynamic_cast<script::ScrivoObject*>(map.get()))
                    logic->fun(chgArea, script::ARGS(long(point)), nullptr);
        m_bAreaArmed = 0;
    }

    if (!m_nColourLocked)
    {
        // Attachments take the alpha byte set by ApplyAlpha, so a new tint does not make a
        // half-faded weapon opaque.
        const uint32_t tint = (uint32_t(m_nGroundColour) & 0x00FFFFFFu) | uint32_t(m_nAlphaByte) << 24;
        for (const script::VREFT<Item>& sub : m_aSubModels)
            if (LM3D_RenderAble* r = renderable(sub.get()))
                r->set_CustomColor(tint);
    }
}

int32_t ksAction::GetGroundFlag()
{
    return m_nGroundArea;
}

// ------------------------------------------------------------ physics scene

Item* ksAction::SetPhysScene(int32_t areaId)
{
    // An id below 1 means the area is unknown, and the player's body is asked for it. If it cannot
    // answer, the present scene stays set.
    if (areaId < 1)
    {
        Item* body = ksaction::PlayerBody();
        if (!body)
            return nullptr;
        static const int getAreaId = idOf("GetAreaID");
        const script::CFUNRESULT r = body->fun(getAreaId, script::ARGS(), nullptr);
        if (!r.IsCall() || r.isError() || !r.value())
            return nullptr;
        areaId = int32_t(r.value()->to_long());
    }
    // Dropped before the lookup, so a failure from here on leaves no scene instead of the former
    // area's ground.
    m_pPhyMgr = nullptr;
    const int32_t key = areaId;
    TBDATA::CDBRow row(kClientDb, "mapareadef", 3, &key, 0);
    if (!row.IsReady())
        return nullptr;
    const char* name = row.GetString(2);
    Item* group = getGroup();
    if (!group || !name || !*name)
        return nullptr;
    if (auto* scene = dynamic_cast<MapScene*>(live(group->find(name, 10))))
        m_pPhyMgr = scene->GetPhyMgr();
    return m_pPhyMgr.get();
}

// --------------------------------------------------------------- footprints

void ksAction::InitFootPrints(TBDATA::CDBRow* row)
{
    // Cleared before the row is checked, so a state without a usable row leaves no footprints of
    // the previous one.
    m_footPrints.clear();
    if (!row || !row->IsReady())
        return;
    xref<TBDATA::CRelateTable> relation = row->GetRelateTable("statefootprintdef");
    if (!relation)
        return;
    std::vector<xref<TBDATA::CDBRow>> rows;
    relation->GetRelatedRows(rows);
    for (const xref<TBDATA::CDBRow>& r : rows)
    {
        if (!r || !r->IsReady())
            continue;
        auto def = std::make_unique<FootPrintDef>();
        def->actId = r->GetInt(1);
        def->fired = 0;
        def->time = r->GetFloat(4);
        const char* bone = r->GetString(3);
        def->bone = bone ? bone : "";
        m_footPrints.push_back(std::move(def));
    }
}

void ksAction::FootPrintCheck(int32_t position, int32_t length)
{
    if (m_footPrints.empty())
        return;
    auto* map = dynamic_cast<GameMap*>(GetModelGameMap(this));
    const int32_t key = map ? map->GetCurAreaId() : 0;
    TBDATA::CDBRow area(kClientDb, "mapareadef", 3, &key, 0);
    const char* kindText = area.IsReady() ? area.GetString(7) : nullptr;
    // An area whose column 7 is blank takes no footprints.
    if (!kindText || !*kindText)
        return;
    const K3Vector3 offset(area.GetFloat(4), area.GetFloat(5), area.GetFloat(6));
    for (const std::unique_ptr<FootPrintDef>& def : m_footPrints)
    {
        // The time is a fraction of the action's length: 0.25 of 1000 is due at 250. Positions
        // before that reset the mark, so a looping action prints again in its next round, while
        // fired stops repeats within the same round.
        const int32_t due = int32_t(float(length) * def->time);
        if (position == 1 || position < due)
        {
            def->fired = 0;
            continue;
        }
        if (def->fired)
            continue;
        const K3Matrix4* rel = get_CurBoneMatrixRel(FindBoneByName(def->bone.c_str()));
        if (!rel)
            return;
        // The foot's place on the model, turned half about the up axis, in
        // the world.
        K3Matrix4 foot = K3Matrix4::IDENTITY;
        foot._41 = rel->_41;
        foot._42 = rel->_42;
        foot._43 = rel->_43;
        // This quaternion is a half turn about y and maps x, y, z to -x, y, -z. It is applied
        // before the world matrix, so the foot turns about the model's origin and not the world's.
        const D3DXQUATERNION half(0, 1, 0, 0);
        D3DXMATRIX turn;
        D3DXMatrixRotationQuaternion(&turn, &half);
        D3DXMatrixMultiply(&foot, &foot, &turn);
        const K3Matrix4 world = get_WorldMatrix();
        D3DXMatrixMultiply(&foot, &foot, &world);

        D3DXQUATERNION rotation(0, 0, 0, 0);
        if (auto* ground = dynamic_cast<MapCTexture*>(live(m_pGroundTexture.get())))
        {
            K3Vector3 normal(0, 1, 0), point(0, 0, 0);
            if (ground->GetGroundNormal(normal, point, translationOf(foot)))
            {
                foot._41 = point.x + offset.x;
                foot._42 = point.y + offset.y;
                foot._43 = point.z + offset.z;
                // With h halfway between up and the normal, their cross and dot products give the
                // sine and cosine of half the angle, which is what a quaternion needs. A 60 degree
                // slope gives an axis of length 0.5 and a w of 0.866, without trigonometry.
                D3DXVECTOR3 h = kUp + normal;
                D3DXVec3Normalize(&h, &h);
                D3DXVECTOR3 axis;
                D3DXVec3Cross(&axis, &kUp, &h);
                rotation = D3DXQUATERNION(axis.x, axis.y, axis.z, D3DXVec3Dot(&kUp, &h));
            }
        }
        // A manager whose item was deleted meanwhile is gone.
        if (m_pFootPrintMgr && (!m_pFootPrintItem || live(m_pFootPrintItem.get())))
            m_pFootPrintMgr->CreateFootPrint(rotation, foot, 0, m_nRoleId);
        def->fired = 1;
    }
}

// -------------------------------------------------------------------- stall

void ksAction::AddStallModel(const char* file)
{
    Item* owner = getParent();
    // A stall model is attached once, and later calls return here without changing its file or
    // place.
    if (m_pStallModel || !owner || owner->getObjectType() != 1)
        return;
    VREF var = getOwnVar("_StallModel");
    auto* stall = dynamic_cast<LM3D_FModel*>(var.get());
    if (!stall)
        return;
    m_pStallModel = stall;
    stall->setSrc(file ? file : "");
    stall->set_GroupType(1);
    const D3DXQUATERNION q = get_Rotate();
    float yaw = 0, pitch = 0, roll = 0;
    K3Quaternion(q).ToYawPicthRoll(yaw, pitch, roll);
    const K3Vector3 at = get_Pos();
    // Places the stall half a unit against the yaw direction: at yaw 0 just z drops by 0.5, and at
    // 90 degrees just x does. It stays hidden until other code shows it.
    stall->set_Pos(K3Vector3(at.x - 0.5f * std::sin(yaw), at.y, at.z - 0.5f * std::cos(yaw)));
    stall->setVisible(false);
}
