// The emitter (emitter.h).
#include "emitter.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "iobjposemgr.h"
#include "item.h"
#include "itembase.h"
#include "lm3dmovable.h"
#include "lm3drenderable.h"
#include "mstables.h"
#include "physbody.h"
#include "scrivoobject.h"
#include "system.h"
#include "window.h"

namespace VMissile
{
namespace
{
constexpr float kDegToRad = 3.1415927f / 180.0f;

D3DXMATRIX identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// A held reference can outlast the item's deletion, so a non-null reference alone is not enough;
// both checks are needed before the item is used.
bool alive(const script::VREFT<Item>& item)
{
    return item && !item->isDestroyed();
}

// Only ext is folded to lower case, so the caller must pass the wanted extension in lower case
// already. The cast to unsigned char matters because tolower is undefined for negative char
// values.
bool extensionIs(std::string_view ext, const char* lower)
{
    const std::string_view want(lower);
    if (ext.size() != want.size())
        return false;
    for (size_t i = 0; i < ext.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(ext[i])) != want[i])
            return false;
    return true;
}

int32_t rounded(float value, float multiplier)
{
    return int32_t(float(value * multiplier) + 0.5f);
}
} // namespace

std::vector<D3DXMATRIX> launchPosesOf(int32_t poseId)
{
    std::vector<D3DXMATRIX> poses;
    for (const MsInitPoseRow& row : readMsInitPose(poseId))
    {
        if (!row.hasPosition || !row.hasDirection)
        {
            // A row lacking position or direction still yields a pose, so the volley keeps one
            // projectile per row; this one leaves from the emitter's own pose.
            poses.push_back(identity());
            continue;
        }
        const D3DXVECTOR3 p(row.position[0], row.position[1], row.position[2]);
        const D3DXVECTOR3 d(row.direction[0], row.direction[1], row.direction[2]);
        const D3DXVECTOR3 up = row.hasUp ? D3DXVECTOR3(row.up[0], row.up[1], row.up[2]) : perpendicularOf(d);
        poses.push_back(makeFrame(0, p, d, up));
    }
    return poses;
}

CEmitter::CEmitter() : m_world(identity()), m_local(identity()) {}

// Leaves the launch poses empty and the pose manager null: loadLaunchPoses must run before start
// or no volley fires, and aim keeps the given world pose. The start delay stays 0, so start itself
// fires.
CEmitter::CEmitter(const D3DXMATRIX& world, int32_t ownerId, Item* parent, int32_t area, int32_t propsType,
                   int32_t volleys, int32_t intervalMs)
    : CEmitter()
{
    m_world = world;
    m_ownerId = ownerId;
    m_parent = parent;
    m_area = area;
    m_propsType = propsType;
    m_volleys = volleys;
    m_intervalMs = intervalMs;
}

CEmitter::CEmitter(int32_t bindingIndex, const D3DXMATRIX& local, Item* parent, int32_t startDelayMs,
                   int32_t ownerId, float yawLimitDeg, float pitchLimitDeg, IObjPoseMgr* poseManager,
                   Item* modelItem, int32_t poseId)
    : CEmitter()
{
    m_bindingIndex = bindingIndex;
    m_local = local;
    m_parent = parent;
    m_startDelayMs = startDelayMs;
    m_ownerId = ownerId;
    // The limits are kept as a cosine and a sine so that aim can compare them with dot products
    // directly; a yaw limit of 60 degrees is stored as 0.5, and so is a pitch limit of 30.
    m_yawCos = std::cos(yawLimitDeg * kDegToRad);
    m_pitchSin = std::sin(pitchLimitDeg * kDegToRad);
    m_poseManager = poseManager;
    m_poseOwner = modelItem;
    loadLaunchPoses(poseId);
}

CEmitter::~CEmitter() = default;

// Zero stands for "not known yet": the lookup is repeated until it gives a non-zero area, and
// setArea(0) makes the next call look again.
int32_t CEmitter::areaId()
{
    if (m_area == 0 && alive(m_parent))
    {
        script::VREFT<Item> owner = findUserItem(m_ownerId, m_parent.get());
        if (owner)
            m_area = getAreaIdOf(owner.get());
    }
    return m_area;
}

void CEmitter::loadLaunchPoses(int32_t poseId)
{
    m_launchPoses = launchPosesOf(poseId);
}

// Must come before start, which may fire at once with these values. The target id is in and out:
// zero or more is kept, a negative one is replaced by the window's answer when it can be asked.
void CEmitter::prepare(int32_t volleys, int32_t propsType, int32_t intervalMs, int32_t emitterId,
                       int32_t& targetId)
{
    m_volleys = volleys;
    m_propsType = propsType;
    m_intervalMs = intervalMs;
    if (targetId >= 0 || !m_poseManager || !alive(m_parent))
        return;
    script::VREFT<Item> parent = m_parent;
    Window* window = parent->getWindow();
    if (!window)
        return;
    // The script call may delete the window or the parent, so both are held until it returns.
    script::VREFT<Item> keep(window);
    script::ARGS args{long(m_ownerId), long(emitterId)};
    args.add(long(propsType));
    const script::CFUNRESULT r = window->scriptprc("OnSelEmitterTgt", args);
    // An error or an answer without a value becomes 0, which aim takes as no target, so the volley
    // follows the unturned pose.
    targetId = !r.isError() && r.hasValue() ? int32_t(r.value()->to_long()) : 0;
}

// The box id copied here lasts only until the next launch, which overwrites it with the id of the
// box it adds.
void CEmitter::setAttackRecord(const HitData& record)
{
    // Field by field: the record's list is the caller's.
    m_attackRecord.word0 = record.word0;
    m_attackRecord.boxId = record.boxId;
    m_attackRecord.startTime = record.startTime;
    m_attackRecord.endTime = record.endTime;
    m_attackRecord.time3 = record.time3;
    m_attackRecord.word5 = record.word5;
    m_attackRecord.word6 = record.word6;
    m_attackRecord.word7 = record.word7;
    m_attackRecord.word8 = record.word8;
    std::copy(std::begin(record.matrix), std::end(record.matrix), std::begin(m_attackRecord.matrix));
    m_attackRecord.word25 = record.word25;
    m_attackRecord.list = record.list;
}

// All state is set before the checks because the first volley can fire inside this call. A null
// record keeps the one set earlier, while null multipliers go back to the defaults. With no delay
// and an interval of 0 a second volley can follow in the same call.
bool CEmitter::start(const HitData* attackRecord, int32_t groupId, int32_t initArg, int32_t targetId,
                     const MsMultipliers* multipliers)
{
    const int64_t now = System::currentTimeMillis();
    m_startedAt = now;
    m_groupId = groupId;
    m_initArg = initArg;
    m_targetId = targetId;
    m_multipliers = multipliers ? *multipliers : MsMultipliers();
    if (attackRecord)
        setAttackRecord(*attackRecord);
    m_running = true;
    startCheck(now);
    volleyCheck(now);
    return true;
}

// Clearing the loaded flag makes the next start wait out its delay and read the row again. The
// loaded values, launch poses and attack record stay.
void CEmitter::finish()
{
    m_loaded = false;
    m_targetId = 0;
    m_volleysFired = 0;
    m_groupId = -1;
    m_startedAt = 0;
    m_running = false;
}

void CEmitter::stop()
{
    finish();
}

void CEmitter::tick(int64_t now)
{
    startCheck(now);
    volleyCheck(now);
}

void CEmitter::startCheck(int64_t now)
{
    // A negative delay never passes this check. With a start at 1000 and a delay of 500, the first
    // tick at or after 1500 fires.
    if (!m_running || m_loaded || m_startDelayMs < 0 || now - m_startedAt < m_startDelayMs)
        return;
    loadProps();
    // Set before the volley: when that volley is the last, finish clears the flag, and setting it
    // afterwards would mark an ended emitter as loaded.
    m_loaded = true;
    fireVolley();
    // Stored whether or not the volley fired, so a failed first volley is tried again only after a
    // full interval.
    m_lastVolleyAt = now;
}

void CEmitter::volleyCheck(int64_t now)
{
    if (!m_running || !m_loaded || now - m_lastVolleyAt < m_intervalMs)
        return;
    // Only a fired volley moves the time, so a refused one is retried at the next tick. The
    // interval counts from the actual firing: with 100 ms, a volley due at 1100 but fired at 1130
    // puts the next at 1230.
    if (fireVolley())
        m_lastVolleyAt = now;
}

// Runs once per start, after the multipliers are set, since speed, lifetime, activations and
// retrigger time are scaled here. If the row can't be read, the values of the last load stay.
void CEmitter::loadProps()
{
    MsPropsRow row;
    if (!readMsDefProps(m_propsType, row))
        return;
    Loaded& p = m_props;
    p.loadedType = m_propsType;
    // A text that reaches the capacity counts as empty instead of being cut; for the class name
    // this selects the configured default.
    p.className = row.className.size() >= kShortTextCapacity ? std::string() : row.className;
    if (p.className.empty())
        p.className = msConfig().defaultClassName;
    float hit[3] = {0, 0, 0};
    parseFloatList(row.hitBoxText.c_str(), 3, hit);
    // Keeps the length just above the radius, so that the difference launch passes as a box size
    // stays positive: a length of 0.5 with a radius of 2 becomes 2.00001.
    p.hitLength = std::max(hit[0], hit[1] + 0.00001f);
    p.hitRadius = hit[1];
    p.speed = m_multipliers.speed * row.speed;
    p.dirCtlType = row.dirCtlType;
    p.gravity = row.gravity;
    p.modelFile = row.modelFile.size() >= kShortTextCapacity ? std::string() : row.modelFile;
    p.shaderFile = row.shaderFile.size() >= kShortTextCapacity ? std::string() : row.shaderFile;
    p.radius = row.radius;
    p.fuseMs = row.fuseMs;
    p.lifetimeMs = rounded(float(row.lifetimeMs), m_multipliers.lifetime);
    p.maxActivations = rounded(float(row.maxActivations), m_multipliers.activations);
    p.retriggerMs = rounded(float(row.retriggerMs), m_multipliers.retrigger);
    p.soundFile = row.soundFile.size() >= kShortTextCapacity ? std::string() : row.soundFile;
    if (!p.soundFile.empty())
    {
        p.soundParam1 = row.soundParam1;
        p.soundParam2 = row.soundParam2;
    }
    p.subPropsType = row.subPropsType;
    p.subPoseId = row.subPoseId;
}

// True means the volley was counted, even if single launches failed; false means nothing was tried
// and the count is unchanged.
bool CEmitter::fireVolley()
{
    // A volley count of 0 matches at once, so nothing fires; a negative count lets one volley
    // through, after which the check at the end finishes the emitter.
    if (!alive(m_parent) || m_volleysFired == m_volleys || m_launchPoses.empty())
        return false;
    // The volley's own references: a launch's script may delete the parent
    // or end the emitter's owner's interest in it.
    script::VREFT<Item> parent = m_parent;
    const int32_t area = areaId();
    aim();

    // Turns the box's local y axis onto the projectile's x axis, along which it flies, and moves
    // its centre back by half the box length: a length of 10 and a radius of 2 give -4.
    D3DXMATRIX h(0, -1, 0, 0, //
                 1, 0, 0, 0,  //
                 0, 0, 1, 0,  //
                 -(m_props.hitLength - m_props.hitRadius) / 2, 0, 0, 1);
    // Copies, because a script run by a launch may reload the poses or the row while the loop is
    // still using them.
    const std::vector<D3DXMATRIX> poses = m_launchPoses;
    const std::string className = m_props.className;
    for (const D3DXMATRIX& pose : poses)
    {
        // A launch that destroyed the parent ends the volley.
        if (parent->isDestroyed())
            break;
        script::VREFT<Item> projectile(parent->__NEW(__FILE__, __LINE__, className.c_str(), parent.get(), true));
        if (projectile)
            launch(projectile.get(), pose, h, area);
    }
    // Counts volleys, not projectiles. The last one calls finish, which resets the counter for the
    // next start.
    if (++m_volleysFired >= m_volleys)
        finish();
    return true;
}

// Rebuilds the world pose for each volley, so it follows the moving binding point. Any return
// after the multiplication below leaves that unturned pose: a target outside the limits is
// ignored, not approached as far as the limits allow.
void CEmitter::aim()
{
    if (!m_poseManager)
        return;
    // The model that answered the pose manager was deleted: no pose.
    if (m_poseOwner && m_poseOwner->isDestroyed())
        return;
    D3DXMATRIX binding = identity();
    // Without a binding point the identity stays, and the local pose alone becomes the world pose.
    if (m_bindingIndex >= 0)
        m_poseManager->GetBoneWorldMatrix(&binding, m_bindingIndex, -1);
    D3DXMatrixMultiply(&m_world, &m_local, &binding);

    if (m_targetId == 0)
        return;
    script::VREFT<Item> target = findUserItem(m_targetId, m_parent.get());
    if (!target)
        return;
    const BodyInterfaces body = getBodyInterfaces(target.get());
    if (!body.physics)
        return;
    D3DXVECTOR3 at;
    body.physics->IPhy_GetPos(&at);
    D3DXVECTOR3 d = at - D3DXVECTOR3(m_world._41, m_world._42, m_world._43);
    // A target practically at the emitter gives no usable direction to normalise.
    if (D3DXVec3LengthSq(&d) < 1e-8f)
        return;
    D3DXVec3Normalize(&d, &d);
    const D3DXVECTOR3 x(m_world._11, m_world._12, m_world._13), y(m_world._21, m_world._22, m_world._23),
        z(m_world._31, m_world._32, m_world._33);
    // The emitter rests along its -z axis. t is the sine of the target's elevation towards y, and
    // p is the rest of the direction, which gives the yaw.
    const float t = D3DXVec3Dot(&y, &d);
    D3DXVECTOR3 p = d - y * t;
    float s = 1.0f;
    // For a target straight along y, p is almost zero and has no direction; s stays 1, so the yaw
    // is 0 and only the pitch limit decides.
    if (D3DXVec3LengthSq(&p) > 1e-8f)
    {
        D3DXVec3Normalize(&p, &p);
        s = -D3DXVec3Dot(&z, &p);
        if (m_yawCos > s)
            return;
    }
    if (std::fabs(t) > m_pitchSin)
        return;
    // Rounding can push the cosine slightly past 1, where acos would give NaN, hence the clamp.
    float yaw = std::acos(std::clamp(s, -1.0f, 1.0f));
    // acos gives no side, so the sign comes from x: a target exactly along +x has s = 0 and yaw
    // -90 degrees, which swings -z onto +x.
    if (D3DXVec3Dot(&x, &p) > 0)
        yaw = -yaw;
    D3DXMATRIX r;
    D3DXMatrixRotationY(&r, yaw);
    // The rotation is the left factor, so it turns about the emitter's own axes and leaves its
    // position alone. Yaw must come before pitch, as the pitch is taken about the already turned x
    // axis.
    D3DXMatrixMultiply(&m_world, &r, &m_world);
    D3DXMatrixRotationX(&r, std::asin(std::clamp(t, -1.0f, 1.0f)));
    D3DXMatrixMultiply(&m_world, &r, &m_world);
}

// The order matters: pose, speed and armed hit box are set before any script hook runs, and Init
// comes last. Each early false ends the launch before Init.
bool CEmitter::launch(Item* projectile, const D3DXMATRIX& launchPose, const D3DXMATRIX& hitBox, int32_t area)
{
    const Loaded& p = m_props;
    script::VREFT<Item> keep(projectile);
    script::VREFT<Item> model;
    // The extension starts at the first dot, so a model name may hold only one: "a.K3F" makes an
    // fmodel, while "a.b.k3f" makes no model.
    const size_t dot = p.modelFile.find('.');
    if (dot != std::string::npos)
    {
        const std::string_view ext = std::string_view(p.modelFile).substr(dot + 1);
        if (extensionIs(ext, "k3f"))
        {
            model = projectile->__NEW(__FILE__, __LINE__, "fmodel", projectile, true);
            if (auto* movable = dynamic_cast<LM3D_Movable*>(model.get()))
                movable->set_GroupType(movable->get_GroupType() | 1u);
        }
        else if (extensionIs(ext, "k3p"))
            model = projectile->__NEW(__FILE__, __LINE__, "particle", projectile, true);
    }

    const BodyInterfaces body = getBodyInterfaces(projectile);
    script::VREFT<Item> pose(projectile->find("ModelPose", 0));
    if (!body.body || !body.physics || !body.hitBody || !pose)
        return false;
    script::VREFT<Item> bodyItem(body.body);
    if (model)
        pose->fun("setmodel", script::ARGS(model.get()));

    IPhysics4Game* physics = body.physics;
    physics->IPhy_SetG(p.gravity);
    bodyItem->fun("SetCollisionFlag", script::ARGS(0L));
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &launchPose, &m_world);
    physics->IPhy_SetCtrPose(m);
    physics->IPhy_SetRad(p.radius);
    // The first row of the combined pose is its x axis, the flight direction. It is not normalised
    // here, so a scale in the poses would also scale the speed.
    physics->IPhy_SetVel(D3DXVECTOR3(m._11, m._12, m._13) * p.speed);
    bodyItem->fun("DirCtlType", script::ARGS(long(p.dirCtlType)));

    // The record must carry the id of the box just added before ArmBox gets it. A length of 10 and
    // a radius of 2 give sizes 8 and 1.
    m_attackRecord.boxId = body.hitBody->AddModelBox(p.hitLength - p.hitRadius, p.hitRadius / 2, &hitBox, 1);
    body.hitBody->ArmBox(&m_attackRecord);

    const std::string worldName = g_GetHitWorldName(area);
    if (!worldName.empty() && alive(m_parent))
        if (Window* window = m_parent->getWindow())
            if (Item* world = window->find(worldName.c_str(), 10))
                bodyItem->scriptprc("InitOK", script::ARGS(world));
    // InitOK runs script code that may have deleted the projectile.
    if (projectile->isDestroyed())
        return false;
    if (m_groupId != -1)
        bodyItem->fun("SetGroupId", script::ARGS(long(m_groupId)));

    if (model)
    {
        auto* renderable = dynamic_cast<LM3D_RenderAble*>(model.get());
        if (!renderable)
            return false;
        // Folder and file name are joined as they are, so the folder setting must bring its own
        // trailing separator.
        model->setSrc((std::string(msConfig().modelFolder) + p.modelFile).c_str());
        if (!p.shaderFile.empty())
            renderable->SetShader(qfx_singlebyte::XString(p.shaderFile.c_str()), 0);
        // Reached only when a model was made, because the model is one of the script's arguments;
        // a row with a sound but no model passes no sound.
        if (!p.soundFile.empty())
        {
            const std::string sound = std::string(msConfig().soundFolder) + p.soundFile;
            script::ARGS args(sound.c_str());
            args.add(double(p.soundParam1));
            args.add(double(p.soundParam2));
            args.add(model.get());
            const script::CFUNRESULT r = projectile->scriptprc("OnSetParamSnd", args);
            if (!r.IsCall() || r.isError() || projectile->isDestroyed())
                return false;
        }
    }

    script::ARGS init;
    // Init takes these by position, so a change in the order here needs the same change in the
    // projectile class.
    for (long v : {long(m_propsType), long(p.lifetimeMs), long(p.fuseMs), long(p.subPropsType), long(p.subPoseId),
                   long(m_ownerId), long(area), long(p.maxActivations), long(m_initArg), long(p.retriggerMs)})
        init.add(v);
    projectile->fun("Init", init);
    return true;
}
} // namespace VMissile
