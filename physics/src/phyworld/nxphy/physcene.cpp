// Scenes and actors (physcene.h).
#include "physcene.h"

#include <algorithm>
#include <cfloat>

#include "physhape.h"
#include "phytrimeshshape.h"
#include "primitives.h"

namespace
{
// Removes the first entry equal to x by moving the last one into its place.
template <class T> void eraseFirst(std::vector<T*>& list, T* x)
{
    auto it = std::find(list.begin(), list.end(), x);
    // An absent entry is no error: releaseActor runs this over every other actor's ignore list,
    // whether or not the actor is named there.
    if (it == list.end())
        return;
    *it = list.back();
    // Order is not kept: removing A from A, B, C leaves C, B. When the match is itself the last
    // entry, the copy onto itself does nothing.
    list.pop_back();
}

bool inMask(const PhyShape* shape, uint32_t mask)
{
    // The remainder keeps the shift inside the 32-bit mask, so groups 32 apart share a bit: group
    // 35 is tested by bit 3, just like group 3.
    return (mask >> (shape->getGroup() % 32)) & 1u;
}

PhyShapeImp* imp(PhyShape* shape)
{
    // The cast is unchecked and relies on shapes coming from PhyActorImp::createShape, which makes
    // nothing but PhyShapeImp kinds.
    return static_cast<PhyShapeImp*>(shape);
}

PhyActorImp* imp(PhyActor* actor)
{
    return static_cast<PhyActorImp*>(actor);
}
} // namespace

// ---- Actors ----------------------------------------------------------------

PhyActorImp::PhyActorImp(PhySceneImp* scene) : m_scene(scene)
{
    D3DXMatrixIdentity(&m_pose);
}

PhyActorImp::~PhyActorImp()
{
    // A shape ending its touches asks this actor for its scene, so the list
    // stays whole while they go.
    for (PhyShape* shape : m_shapes)
        shape->release();
}

void PhyActorImp::fill(const PhyActorDesc& desc)
{
    m_hasReference = desc.reference != 0;
    m_extraShort = desc.extraShort;
    m_userData = desc.userData;
    m_extraFloat = desc.extraFloat;
    m_extraWord = desc.extraWord;
    // Shapes come before the pose, because setPose hands world poses only to the shapes listed at
    // that moment.
    for (const PhyShapeDesc* shape : desc.shapes)
        createShape(shape);
    setPose(desc.globalPose);
}

void PhyActorImp::release()
{
    // The scene must have unlinked the actor first, as releaseActor does; otherwise m_actors and
    // the ignore lists keep a dangling pointer.
    delete this;
}

void PhyActorImp::setPose(const D3DXMATRIX& m)
{
    m_neverPosed = 0;
    m_pose = m;
    for (PhyShape* shape : m_shapes)
    {
        D3DXMATRIX local, global;
        shape->getLocalPose(local);
        // Local first, then the actor: with row vectors a shape 1 along x in an actor moved 10
        // along x ends at 11, and the actor's rotation turns the shape's offset too.
        D3DXMatrixMultiply(&global, &local, &m_pose);
        shape->setGlobalPose(global);
    }
}

void PhyActorImp::setPosition(const D3DXVECTOR3& v)
{
    m_position = v;
    // Only the translation row changes, so the rotation stays. setPose then receives m_pose
    // itself, which makes its assignment a harmless self-copy, and carries the move to the shapes.
    m_pose._41 = v.x;
    m_pose._42 = v.y;
    m_pose._43 = v.z;
    setPose(m_pose);
}

D3DXMATRIX& PhyActorImp::getPose(D3DXMATRIX& out) const
{
    out = m_pose;
    return out;
}

D3DXVECTOR3& PhyActorImp::getPosition(D3DXVECTOR3& out) const
{
    out = m_position;
    return out;
}

PhyShape* PhyActorImp::createShape(const PhyShapeDesc* desc)
{
    if (!desc)
        return nullptr;
    // Stays null for a kind that is neither box nor triangle mesh, so an unknown kind ends in the
    // same null return as a failed allocation.
    PhyShapeImp* shape = nullptr;
    if (desc->kind == kPhyShapeBox)
        shape = PHY_NEW("PhyActorImp::createShape") PhyBoxShapeImp();
    else if (desc->kind == kPhyShapeTriMesh)
        shape = PHY_NEW("PhyActorImp::createShape") PhyTriMeshShapeImp();
    if (!shape)
        return nullptr;
    shape->create(desc);
    m_shapes.push_back(shape);
    shape->setActor(this);
    return shape;
}

void PhyActorImp::releaseShape(PhyShape* shape)
{
    if (!shape)
        return;
    // Unlinked before the release so the list never holds a released shape. The shape must belong
    // to this actor: the release follows even when the list does not contain it.
    eraseFirst(m_shapes, shape);
    shape->release();
}

PhyScene* PhyActorImp::getScene() const
{
    return m_scene;
}

bool PhyActorImp::takeSkip()
{
    // The skip is good for one query: asking consumes it. Callers therefore ask last, after the
    // enabled and group tests, so that an actor already ruled out keeps its skip.
    if (!m_skipNextQuery)
        return false;
    m_skipNextQuery = 0;
    return true;
}

// ---- Scenes ----------------------------------------------------------------

PhySceneImp::PhySceneImp(const PhySceneDesc& desc)
    : m_gravity(desc.gravity), m_sceneFlag(desc.sceneFlag), m_triggerReport(desc.triggerReport),
      m_contactReport(desc.contactReport), m_maxTimestep(desc.maxTimestep),
      m_maxIterations(desc.maxIterations)
{
}

PhySceneImp::~PhySceneImp()
{
    // releaseActor reorders and shrinks the list, so the front is taken anew each time. During a
    // step it would leave the actor listed and this loop would not end, so a report must not
    // destroy the scene.
    while (!m_actors.empty())
        releaseActor(m_actors.front());
}

void PhySceneImp::release()
{
    delete this;
}

D3DXVECTOR3& PhySceneImp::getGravity(D3DXVECTOR3& out) const
{
    out = m_gravity;
    return out;
}

PhyActor* PhySceneImp::createActor(const PhyActorDesc* desc)
{
    if (!desc)
        return nullptr;
    PhyActorImp* actor = PHY_NEW("PhySceneImp::createActor") PhyActorImp(this);
    if (!actor)
        return nullptr;
    // Filled before it is listed, so the scene's loops never meet an actor without its shapes and
    // pose.
    actor->fill(*desc);
    m_actors.push_back(actor);
    return actor;
}

void PhySceneImp::releaseActor(PhyActor* actor)
{
    if (!actor)
        return;
    // While a step walks the lists, a listed actor is only disabled and queued; this keeps the
    // indexes and shape pointers of findTouches and endTouches valid. step calls again once both
    // passes are over.
    if (m_stepping && std::find(m_actors.begin(), m_actors.end(), actor) != m_actors.end())
    {
        // Its owner is going: nothing more may reach the owner through it.
        actor->setUserData(0);
        // findTouches passes over disabled actors, but endTouches does not look at the flag, so
        // touches left from the step before still get their end report.
        actor->setEnabled(0);
        // Queued once however often it is released during the step; a second entry would make step
        // release a deleted actor.
        if (std::find(m_releasedInStep.begin(), m_releasedInStep.end(), actor) == m_releasedInStep.end())
            m_releasedInStep.push_back(actor);
        return;
    }
    eraseFirst(m_actors, actor);
    // No ignore list may keep the pointer: it would dangle, and a new actor allocated at the same
    // address would be ignored by mistake.
    for (PhyActor* other : m_actors)
        eraseFirst(imp(other)->ignoredActors(), actor);
    actor->release();
}

void PhySceneImp::setActorPairIgnored(PhyActor* a, PhyActor* b, uint32_t flags)
{
    if (!a || !b)
        return;
    // The pair is entered on both sides, which lets findTouches ask just one of the two actors.
    std::vector<PhyActor*>& ofA = imp(a)->ignoredActors();
    std::vector<PhyActor*>& ofB = imp(b)->ignoredActors();
    // Bit 0 alone decides: set, the pair is ignored; clear, it is restored.
    if (flags & 1)
    {
        // No duplicates, since eraseFirst takes out a single entry and a second one would keep the
        // pair ignored after it was restored.
        if (std::find(ofA.begin(), ofA.end(), b) == ofA.end())
            ofA.push_back(b);
        if (std::find(ofB.begin(), ofB.end(), a) == ofB.end())
            ofB.push_back(a);
    }
    else
    {
        eraseFirst(ofA, b);
        eraseFirst(ofB, a);
    }
}

void PhySceneImp::setStepTiming(float step, uint32_t iterations)
{
    m_maxTimestep = step;
    m_maxIterations = iterations;
}

void PhySceneImp::getStepTiming(float& step, uint32_t& iterations) const
{
    step = m_maxTimestep;
    iterations = m_maxIterations;
}

PhysicsSDK* PhySceneImp::getSDK() const
{
    return GetPhysicsSDK();
}

// ---- Queries ---------------------------------------------------------------

template <class Pass, class Cast> PhyShape* PhySceneImp::nearest(PhyRaycastHit& hit, Pass pass, Cast cast)
{
    // Walks every shape of the actors that pass and keeps the closest hit. The caller's hit is
    // written only when something was found, so a miss leaves it as it came.
    PhyShape* best = nullptr;
    float bestDistance = FLT_MAX;
    PhyRaycastHit bestHit = hit;
    for (PhyActor* actor : m_actors)
    {
        // Asked exactly once per actor, not per shape, because pass may consume the actor's skip.
        if (!pass(imp(actor)))
            continue;
        for (PhyShape* shape : imp(actor)->shapes())
        {
            // Starts as the caller's, so the words no shape writes travel on.
            PhyRaycastHit candidate = hit;
            // Strictly nearer wins, so equal distances keep the earlier shape: of 7, 3 and 3 the
            // second is returned.
            if (cast(shape, candidate) && candidate.distance < bestDistance)
            {
                bestDistance = candidate.distance;
                bestHit = candidate;
                best = shape;
            }
        }
    }
    if (best)
        hit = bestHit;
    return best;
}

PhyShape* PhySceneImp::rayNearestShape(const PhyRay& ray, uint32_t, PhyRaycastHit& hit, uint32_t groupMask,
                                       float maxDist, uint32_t)
{
    // The group mask is applied here, so the shape itself is given a mask with all bits set. The
    // unnamed parameters have no effect.
    return nearest(
        hit, [](PhyActorImp* a) { return a->isEnabled() && !a->takeSkip(); },
        [&](PhyShape* s, PhyRaycastHit& h)
        { return inMask(s, groupMask) && s->rayCast(ray, maxDist, ~0u, h, 1); });
}

PhyShape* PhySceneImp::segmentNearestShape(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, uint32_t,
                                           PhyRaycastHit& hit, uint32_t groupMask, uint32_t)
{
    return nearest(
        hit, [](PhyActorImp* a) { return a->isEnabled() && !a->takeSkip(); },
        [&](PhyShape* s, PhyRaycastHit& h) { return inMask(s, groupMask) && s->segmentCast(p0, p1, h); });
}

PhyShape* PhySceneImp::segmentNearestShapeOfGroup(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, uint32_t,
                                                  PhyRaycastHit& hit, uint32_t actorGroup,
                                                  uint8_t includeDisabled)
{
    // Selects by the actor's group, which must match exactly, and applies no mask to the shapes. A
    // nonzero includeDisabled lets disabled actors in as well.
    return nearest(
        hit,
        [&](PhyActorImp* a)
        { return a->getGroup() == actorGroup && (a->isEnabled() || includeDisabled) && !a->takeSkip(); },
        [&](PhyShape* s, PhyRaycastHit& h) { return s->segmentCast(p0, p1, h); });
}

void PhySceneImp::sphereContacts(const D3DXVECTOR3& centre, float radius,
                                 std::vector<PhyShapeContacts>& results, uint32_t groupMask)
{
    for (PhyActor* actor : m_actors)
    {
        // The skip is spent here even if the mask then rules out all of the actor's shapes.
        if (!actor->isEnabled() || imp(actor)->takeSkip())
            continue;
        for (PhyShape* shape : imp(actor)->shapes())
        {
            if (!inMask(shape, groupMask))
                continue;
            PhyShapeContacts found{shape, {}};
            // Results are appended, one entry per touching shape; what the caller already had in
            // the list stays.
            if (shape->sphereContacts(centre, radius, found.contacts))
                results.push_back(std::move(found));
        }
    }
}

bool PhySceneImp::sweepSphere(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, float radius,
                              const IPhySweepBody* body, std::vector<sCollision>& contacts,
                              const std::vector<SFaceId>& ignore, const IPhyCollisionPairs* pairs)
{
    for (PhyActor* actor : m_actors)
    {
        // Skips are neither honoured nor spent by a sweep, so a pending one waits for the next
        // ray, segment or sphere query.
        if (actor->getGroup() == kPhyCameraLimitGroup || !actor->isEnabled())
            continue;
        // The pair filter needs both the table and the body; if either is null, collision groups
        // rule out nobody.
        if (pairs && body && !pairs->collides(body->getCollisionGroup(), actor->getCollisionGroup()))
            continue;
        for (PhyShape* shape : imp(actor)->shapes())
            shape->sweepSphere(p0, p1, radius, contacts, ignore);
    }
    // Judged by the list, not by the shapes' answers: entries present before the call also make it
    // true.
    return !contacts.empty();
}

// ---- Touches ---------------------------------------------------------------

void PhySceneImp::simulate(float dt)
{
    // The time is not reduced by a step: once past the step length, every
    // call steps.
    if (m_accumulated > m_maxTimestep)
        step();
    else
        m_accumulated += dt;
}

// Reached from simulate once the time exceeds the step length. From 0, with a length of 0.25 and
// dt of 0.125, three calls only add up to 0.375 and every later call steps.
void PhySceneImp::step()
{
    m_stepping = true;
    // The order matters: findTouches fills the current touches, which endTouches compares with the
    // previous ones and then rolls over.
    findTouches();
    endTouches();
    // Cleared before the queue is worked off, or releaseActor would only queue the same actors
    // again.
    m_stepping = false;
    std::vector<PhyActor*> released;
    released.swap(m_releasedInStep);
    for (PhyActor* actor : released)
        releaseActor(actor);
}

void PhySceneImp::reportEnd(PhyShape* a, PhyShape* b)
{
    // The same split as in findTouches: a trigger on either side sends the pair to the trigger
    // report, otherwise it goes to the contact report. Both use 2 for the end.
    if (!imp(a)->isTrigger() && !imp(b)->isTrigger())
    {
        if (m_contactReport)
            m_contactReport->onContact(a, b, 2);
    }
    else if (m_triggerReport)
        m_triggerReport->onTrigger(a, b, 2);
}

void PhySceneImp::findTouches()
{
    const PhysicsSDK* sdk = GetPhysicsSDK();
    // Indexes, not iterators: a report may release actors (they stay listed
    // until the step is over) but may also create some.
    for (size_t i = 0; i < m_actors.size(); ++i)
    {
        // Starting past i visits each pair once: for three actors 0-1, 0-2 and 1-2. Shapes of one
        // actor are never tested against each other.
        for (size_t j = i + 1; j < m_actors.size(); ++j)
        {
            PhyActorImp* a = imp(m_actors[i]);
            PhyActorImp* b = imp(m_actors[j]);
            // Read afresh for every pair, since a report for an earlier pair may have disabled or
            // released either actor.
            if (!a->isEnabled() || !b->isEnabled())
                continue;
            const std::vector<PhyActor*>& ignored = b->ignoredActors();
            if (std::find(ignored.begin(), ignored.end(), a) != ignored.end())
                continue;
            for (size_t si = 0; si < a->shapes().size(); ++si)
            {
                for (size_t sj = 0; sj < b->shapes().size(); ++sj)
                {
                    PhyShapeImp* sa = imp(a->shapes()[si]);
                    PhyShapeImp* sb = imp(b->shapes()[sj]);
                    if (sdk && !sdk->isGroupPairEnabled(sa->getGroup(), sb->getGroup()))
                        continue;
                    // Triangle meshes take part in queries only.
                    if (sa->getKind() != kPhyShapeBox || sb->getKind() != kPhyShapeBox)
                        continue;
                    const auto* ba = static_cast<PhyBoxShapeImp*>(sa);
                    const auto* bb = static_cast<PhyBoxShapeImp*>(sb);
                    if (!OBB_Overlap(ba->globalPose(), ba->halfExtents(), bb->globalPose(),
                                     bb->halfExtents()))
                        continue;
                    // Recorded on both shapes, because endTouches judges each shape by its own
                    // lists and would otherwise end the pair from the side that lacks it.
                    sa->addTouch(sb);
                    sb->addTouch(sa);
                    // The previous list still holds the last step's touches here, as rolling waits
                    // for endTouches. A touch found there is reported as continuing: 1 instead of
                    // 0 for contacts, 4 instead of 1 for triggers.
                    const bool again = sa->findPreviousTouch(sb) != nullptr;
                    if (!sa->isTrigger() && !sb->isTrigger())
                    {
                        if (m_contactReport)
                            m_contactReport->onContact(sa, sb, again ? 1 : 0);
                    }
                    else if (m_triggerReport)
                    {
                        // The trigger is passed first; when both are triggers, sa takes that
                        // place.
                        PhyShapeImp* trigger = sa->isTrigger() ? sa : sb;
                        m_triggerReport->onTrigger(trigger, trigger == sa ? sb : sa, again ? 4 : 1);
                    }
                }
            }
        }
    }
}

void PhySceneImp::endTouches()
{
    for (size_t i = 0; i < m_actors.size(); ++i)
    {
        std::vector<PhyShape*>& shapes = imp(m_actors[i])->shapes();
        for (size_t s = 0; s < shapes.size(); ++s)
        {
            PhyShapeImp* shape = imp(shapes[s]);
            std::vector<PhyShape*>& previous = shape->previousTouches();
            const std::vector<PhyShape*>& current = shape->currentTouches();
            // Touches that go on are blanked, leaving the ended ones: with A and B before and B
            // and C now, only A is reported.
            for (PhyShape*& x : previous)
                if (x && std::find(current.begin(), current.end(), x) != current.end())
                    x = nullptr;
            for (size_t k = 0; k < previous.size(); ++k)
            {
                PhyShape* x = previous[k];
                if (!x)
                    continue;
                reportEnd(shape, x);
                // The partner will not end the pair a second time.
                x->removePreviousTouch(shape);
            }
            // Rolled only after the comparison. A partner visited later is not disturbed, as it
            // compares its own two lists.
            shape->rollTouches();
        }
    }
}
