// The emitter manager (mgrms.h).
#include "mgrms.h"

#include "attackboxdata.h"
#include "iobjposemgr.h"
#include "ixprobe.h"
#include "lm3dconvert.h"
#include "mstables.h"
#include "qfxnativeobjects.h"
#include "sharedt.h"
#include "system.h"

namespace VMissile
{
namespace
{
// The attack record of a handle the caller registered for the call, as the
// hit body's record type; false when the value is no such handle.
bool attackRecordOf(long handle, HitData& out)
{
    // The lookup is given the handle type along with the handle, which is what justifies the cast;
    // an unknown handle ends in false and leaves out untouched.
    const auto* d =
        static_cast<const AttackBoxData*>(qfx::NativeObjectTable::instance().find(handle, AttackBoxData::kHandleType));
    if (!d)
        return false;
    out.word0 = d->act;
    out.boxId = d->partId;
    out.startTime = d->start;
    out.endTime = d->end;
    out.time3 = d->elapsed;
    out.word5 = d->kind;
    out.word6 = d->stateStart;
    out.word7 = d->duration;
    out.word8 = d->mode;
    std::copy(std::begin(d->boxMatrix), std::end(d->boxMatrix), std::begin(out.matrix));
    // The source record has no counterpart for this word, so it is set to zero rather than left as
    // the caller had it.
    out.word25 = 0;
    out.list = d->conditions;
    return true;
}

// The result points into the registered object, not to a copy; null means that the call carries no
// multipliers.
const MsMultipliers* multipliersOf(long handle)
{
    return static_cast<const MsMultipliers*>(qfx::NativeObjectTable::instance().find(handle, kMsMultipliersHandleType));
}

// A vector value or a text of numbers, as scripts pass either; (0, 0, 0)
// when missing.
D3DXVECTOR3 vectorArg(script::MemberArgs& a, int i)
{
    // The zeros are the result for a missing argument, so a short script call gives a null vector
    // instead of reading past the arguments.
    D3DXVECTOR3 v(0, 0, 0);
    if (i < a.count())
        _FromScriptObject(a.value(i).get(), v);
    return v;
}
} // namespace

CMgrMs::CMgrMs() : m_trackAim(std::make_unique<CTrackAim>()) {}

CMgrMs::~CMgrMs() = default;

// The interface pointer holds no reference of its own; it may be used only while the item that
// answered it is alive, so callers go through this check instead of reading the field.
IObjPoseMgr* CMgrMs::poseManager() const
{
    return m_poseOwner && !m_poseOwner->isDestroyed() ? m_poseManager : nullptr;
}

// The old model is dropped first, so a failed call leaves the manager without one. Emitters
// already built keep the model they were given until ReloadAllEmitter replaces them.
bool CMgrMs::SetMgrPose(script::ScriptObject* model)
{
    m_poseManager = nullptr;
    m_poseOwner = nullptr;
    if (!model)
        return false;
    VREF inner = model->exuviate();
    VREF as = inner ? inner->QueryInterface("Item") : VREF();
    auto* item = dynamic_cast<Item*>(as.get());
    if (!item || item->isDestroyed())
        return false;
    void* found = nullptr;
    if (!item->QueryInterface2(IID_IObjPoseMgr, &found) || !found)
        return false;
    m_poseManager = static_cast<IObjPoseMgr*>(found);
    // Stored together with the interface, because poseManager judges the pointer's validity by
    // this item.
    m_poseOwner = item;
    return true;
}

// Needs the body id and the model set beforehand: without a live model addEmitter adds nothing and
// the list stays empty. Running emitters are dropped, and areas set by OnEnterArea are lost, so
// the new emitters look theirs up.
void CMgrMs::ReloadAllEmitter()
{
    m_emitters.clear();
    for (const MsEmitterRow& row : readMsDefEmitter(m_bodyId))
        addEmitter(row, m_ownerId);
}

void CMgrMs::addEmitter(const MsEmitterRow& row, int32_t ownerId)
{
    Item* group = getGroup();
    IObjPoseMgr* pose = poseManager();
    // Without a group to parent the projectiles, or a live pose manager, the row is skipped
    // silently.
    if (!group || !pose)
        return;
    // An empty name gives -1, which the emitter takes as no binding point: its local pose is then
    // used as a world pose.
    const int32_t binding = row.bindingName.empty() ? -1 : pose->FindBone(row.bindingName.c_str());
    D3DXMATRIX local;
    D3DXMatrixIdentity(&local);
    if (!row.localText.empty())
    {
        // A text of fewer than 16 numbers keeps the identity's values for
        // the elements it does not reach.
        float m[16];
        // Flat index to row and column: 13 is row 3, column 1, the y of the translation.
        for (int i = 0; i < 16; ++i)
            m[i] = local.m[i / 4][i % 4];
        parseFloatList(row.localText.c_str(), 16, m);
        local = D3DXMATRIX(m);
    }
    // Ids are not checked for duplicates; the lookups take the first match, so a second row with
    // the same id is never started by id.
    m_emitters.emplace_back(row.emitterId,
                            std::make_shared<CEmitter>(binding, local, group, row.startDelayMs, ownerId,
                                                       row.yawLimitDeg, row.pitchLimitDeg, pose, m_poseOwner.get(),
                                                       row.poseId));
}

// Returns a pointer owned by the list, valid only until the list changes; code that may run
// scripts should hold the shared pointer, as StartEmitter does.
CEmitter* CMgrMs::emitter(int32_t id) const
{
    for (const auto& e : m_emitters)
        if (e.first == id)
            return e.second.get();
    return nullptr;
}

// Takes its own shared pointer because the target query and the first volley run scripts that may
// rebuild the list. An emitter that is still running is refused; it must finish or be stopped
// first.
bool CMgrMs::StartEmitter(int32_t id, int32_t volleys, int32_t type, int32_t intervalMs, const HitData* record,
                          int32_t initArg, int32_t targetId)
{
    ixprobe::getInstance()->trace("【Ms】StartEmitter(%p, %u)\n", static_cast<void*>(this), unsigned(type));
    std::shared_ptr<CEmitter> e;
    for (const auto& p : m_emitters)
        if (p.first == id)
        {
            e = p.second;
            break;
        }
    if (!e || e->running())
        return false;
    // Those scripts may also delete the manager, so it is held until the call ends.
    script::VREFT<CMgrMs> keep(this);
    const int32_t groupId = getGroupIdOf(getParent());
    // The parameter is this function's own copy: prepare may replace a negative id with the
    // window's choice, and start must get the result.
    e->prepare(volleys, type, intervalMs, id, targetId);
    e->start(record, groupId, initArg, targetId, nullptr);
    return true;
}

// Builds a short-lived emitter on the stack that never enters the list, so OnUpdate does not see
// it and all its work has to happen within this call.
bool CMgrMs::PulseEmitter(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, int32_t poseId, int32_t type,
                          const HitData* record, int32_t initArg, int32_t targetId, const MsMultipliers* multipliers)
{
    script::VREFT<Item> group(getGroup());
    if (!group)
        return false;
    script::VREFT<CMgrMs> keep(this);
    // Area 0 makes the emitter look the area up from the owner; the 1 and the 0 after the type are
    // one volley and no interval.
    CEmitter pulse(frameFromDirection(direction, position), m_ownerId, group.get(), 0, type, 1, 0);
    // The pulse has no pose manager, so the window is not asked for a target and aim changes
    // nothing: the shots keep the given direction.
    pulse.prepare(1, type, 0, 0, targetId);
    pulse.loadLaunchPoses(poseId);
    // With a start delay of 0 this already fires the volley and finishes the emitter, and the tick
    // below then finds nothing running.
    pulse.start(record, getGroupIdOf(getParent()), initArg, targetId, multipliers);
    pulse.tick(System::currentTimeMillis());
    return true;
}

void CMgrMs::update()
{
    ixprobe* probe = ixprobe::getInstance();
    probe->markBegin(__FILE__, __LINE__, "CMgrMs::update");
    Item::update();
    probe->markEnd(__FILE__, __LINE__, "CMgrMs::update");
}

// One time is read for the whole pass, so all emitters measure their delays and intervals against
// the same moment.
void CMgrMs::OnUpdate(unsigned long updateCount)
{
    Item::OnUpdate(updateCount);
    script::VREFT<CMgrMs> keep(this);
    const int64_t now = System::currentTimeMillis();
    // A copy: a launch's script may change or empty the list.
    const auto emitters = m_emitters;
    for (const auto& e : emitters)
    {
        // An earlier emitter's launch may have deleted this manager; the reference held above
        // keeps the object valid so that it can still be asked.
        if (isDestroyed())
            return;
        // Tested at its turn and not when the copy was made, so an emitter stopped by an earlier
        // launch in this pass is skipped.
        if (e.second->running())
            e.second->tick(now);
    }
    // Checked once more, since the last emitter's tick may have deleted the manager too.
    if (!isDestroyed())
        m_trackAim->draw();
}

// Emptying the list lets go of the references that the emitters hold to the group and the model
// item.
bool CMgrMs::OnDelete()
{
    m_emitters.clear();
    return true;
}

const script::MemberTable& CMgrMs::scriptMemberTable()
{
    using M = script::Members<CMgrMs>;
    using A = script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<CMgrMs, Item>({
        M::method("SetMgrPose",
                  [](CMgrMs& m, A& a) -> Ret
                  { return m.SetMgrPose(a.count() > 0 ? a.object(0) : nullptr) ? Ret::ok() : Ret::err(); })
            .doc("(model) the model whose binding points carry the emitters"),
        M::method("SETBODYID",
                  [](CMgrMs& m, A& a) -> Ret
                  {
                      // Both values are reset on each call, so a plain call without shared rows
                      // leaves owner 0 whatever was set before.
                      m.m_bodyId = a.count() > 0 ? int32_t(a.toLong(0)) : 0;
                      m.m_ownerId = 0;
                      // A character passes its role's shared rows along: then
                      // the body and the owner come from the user's third row.
                      if (script::CLALLFUNEXDATA* extra = a.extra(); extra && extra->data)
                      {
                          ShareDt& dt = *static_cast<ShareDt*>(extra->data);
                          // The user's values replace the argument only when both row sets are
                          // ready; otherwise the body id passed by the script stands.
                          if (dt.usersvp.IsReady() && dt.userssvp.IsReady())
                          {
                              m.m_bodyId = dt.userscp.GetInt(5);
                              m.m_ownerId = dt.userscp.GetInt(0);
                          }
                      }
                      // Only the ids change here; the emitters of the old body stay until
                      // ReloadAllEmitter is called.
                      return Ret::ok();
                  })
            .doc("(body id) the key of the body's MsDefEmitter rows; a character's call passes its shared rows, "
                 "and the body and owner are then the user's"),
        M::method("ReloadAllEmitter",
                  [](CMgrMs& m, A&) -> Ret
                  {
                      m.ReloadAllEmitter();
                      return Ret::ok();
                  })
            .doc("() rebuilds the emitters from MsDefEmitter"),
        M::method("StartEmitter",
                  [](CMgrMs& m, A& a) -> Ret
                  {
                      if (a.count() < 4)
                          return Ret::err();
                      HitData record;
                      // A handle that is not registered is no error: a null record is passed on,
                      // and the emitter keeps the record it had.
                      const bool hasRecord = a.count() > 4 && attackRecordOf(a.toLong(4), record);
                      const int32_t initArg = a.count() > 5 ? int32_t(a.toLong(5)) : 0;
                      // The default 0 means no target; a script passes a negative id to have the
                      // window choose one.
                      const int32_t target = a.count() > 6 ? int32_t(a.toLong(6)) : 0;
                      return m.StartEmitter(int32_t(a.toLong(0)), int32_t(a.toLong(1)), int32_t(a.toLong(2)),
                                            int32_t(a.toLong(3)), hasRecord ? &record : nullptr, initArg, target)
                                 ? Ret::ok()
                                 : Ret::err();
                  })
            .doc("(emitter id, volleys, projectile type, interval ms[, attack record handle, OnInit argument, "
                 "target id]) starts an idle emitter"),
        M::method("StopEmitter",
                  [](CMgrMs& m, A& a) -> Ret
                  {
                      // An unknown id is ignored and still answers ok. A stopped emitter can be
                      // started again and then begins with its delay and a fresh volley count.
                      if (a.count() > 0)
                          if (CEmitter* e = m.emitter(int32_t(a.toLong(0))))
                              e->stop();
                      return Ret::ok();
                  })
            .doc("(emitter id) ends its volleys"),
        M::method("SetAttackInfo",
                  [](CMgrMs& m, A& a) -> Ret
                  {
                      if (a.count() < 2 || a.toLong(0) < 0)
                          return Ret::err();
                      HitData record;
                      // A bad handle fails the call, whereas a valid handle with an unknown
                      // emitter id answers ok and changes nothing.
                      if (!attackRecordOf(a.toLong(1), record))
                          return Ret::err();
                      if (CEmitter* e = m.emitter(int32_t(a.toLong(0))))
                          e->setAttackRecord(record);
                      return Ret::ok();
                  })
            .doc("(emitter id, attack record handle) the record the emitter's projectiles carry"),
        M::method("OnEnterArea",
                  [](CMgrMs& m, A& a) -> Ret
                  {
                      const int32_t area = a.count() > 0 ? int32_t(a.toLong(0)) : 0;
                      // Reaches only the emitters present now. An area of 0, also the value for a
                      // missing argument, makes each one look its area up again.
                      for (const auto& e : m.m_emitters)
                          e.second->setArea(area);
                      return Ret::ok();
                  })
            .doc("(area id) the area of every emitter"),
        M::method("PulseEmitter",
                  [](CMgrMs& m, A& a) -> Ret
                  {
                      HitData record;
                      const bool hasRecord = a.count() > 4 && attackRecordOf(a.toLong(4), record);
                      // Without valid multipliers a null is passed on, and start falls back to the
                      // default ones.
                      const MsMultipliers* mult = a.count() > 7 ? multipliersOf(a.toLong(7)) : nullptr;
                      const MsMultipliers copy = mult ? *mult : MsMultipliers();
                      const bool fired = m.PulseEmitter(
                          vectorArg(a, 0), vectorArg(a, 1), a.count() > 2 ? int32_t(a.toLong(2)) : 0,
                          a.count() > 3 ? int32_t(a.toLong(3)) : 0, hasRecord ? &record : nullptr,
                          a.count() > 5 ? int32_t(a.toLong(5)) : 0, a.count() > 6 ? int32_t(a.toLong(6)) : 0,
                          mult ? &copy : nullptr);
                      return Ret::integer(fired ? 1 : 0);
                  })
            .doc("(position, direction, launch pose id, projectile type[, attack record handle, OnInit "
                 "argument, target id, multipliers handle]) one volley at once; 1 when fired"),
        M::method("SetTrackEmit",
                  [](CMgrMs& m, A& a) -> Ret
                  {
                      // Missing arguments count as 0 and replace the earlier values; they do not
                      // keep them.
                      m.m_trackAim->setParamEmit(a.count() > 0 ? int32_t(a.toLong(0)) : 0,
                                                 a.count() > 1 ? int32_t(a.toLong(1)) : 0);
                      return Ret::ok();
                  })
            .doc("(launch pose id, projectile type) what the throw preview shows"),
        M::method("EnableTrack",
                  [](CMgrMs& m, A& a) -> Ret
                  {
                      // A missing scale is given as -1 so that it meets the same test as a
                      // negative one: both become 1.0, while an explicit 0 stays 0.
                      double scale = a.count() > 2 ? a.toDouble(2) : -1.0;
                      if (scale < 0)
                          scale = 1.0;
                      return Ret::integer(m.m_trackAim->build(vectorArg(a, 0), vectorArg(a, 1), float(scale)) ? 1 : 0);
                  })
            .doc("(position, direction[, speed scale]) builds the throw preview; 1 when built"),
        M::method("DisableTrack",
                  [](CMgrMs& m, A&) -> Ret
                  {
                      m.m_trackAim->clear();
                      return Ret::ok();
                  })
            .doc("() clears the throw preview"),
    });
    return t;
}
} // namespace VMissile
