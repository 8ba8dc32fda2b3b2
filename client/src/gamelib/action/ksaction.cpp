// ksAction's life: construction, the interface query, the per-frame build
// and update, deletion, the deferred-call queue and visibility.
#include "ksaction.h"

#include <chrono>
#include <thread>

#include "ixprobe.h"
#include "scriptvalue.h"
#include "system.h"
#include "window.h"

namespace ksaction
{
// A call on the action itself is queued with a plain pointer: the action owns the queue, and a
// counted reference back to it would keep it alive. Other targets are counted so that they last
// until the drain. The arguments are copied one by one into the entry's own list.
ArgStack::ArgStack(int methodId, script::ScriptObject* target, const script::Argument& args, bool counted)
    : m_methodId(methodId), m_target(counted ? target : nullptr), m_self(counted ? nullptr : target)
{
    for (int i = 0; i < args.size(); ++i)
        m_args.add(args[i]);
}

ArgStack::~ArgStack() = default;

// Null for an item destroyed while its call waited, which makes the drain drop the call. Targets
// that are not items are returned as they are.
script::ScriptObject* ArgStack::target() const
{
    script::ScriptObject* t = m_self ? m_self : m_target.get();
    if (auto* item = dynamic_cast<Item*>(t); item && item->isDestroyed())
        return nullptr;
    return t;
}

namespace
{
void realSleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
SleepFn g_sleep = &realSleep;
} // namespace

void setSleepFunction(SleepFn fn)
{
    // Null puts the real sleep back, so g_sleep can be called without a check.
    g_sleep = fn ? fn : &realSleep;
}

void sleepMs(int ms)
{
    g_sleep(ms);
}
} // namespace ksaction

ksAction::ksAction() = default;

ksAction::~ksAction() = default;

int ksAction::QueryInterface2(uint64_t id, void** out)
{
    if (id == ActionInterface::kId)
    {
        *out = static_cast<ActionInterface*>(this);
        return 1;
    }
    if (id == GroundPosInterface::kId)
    {
        *out = static_cast<GroundPosInterface*>(this);
        return 1;
    }
    *out = nullptr;
    return 0;
}

void ksAction::update()
{
    xprobescope scope(__FILE__, __LINE__, "ksAction::update");
    if (m_nShown)
    {
        // The model goes first, because the binding point takes its targets from the model's world
        // matrix.
        LM3D_SkinModel::update();
        if (m_pBindingPoint)
            UpdateBindingPoint();
        return;
    }
    // The build is tried again on each call until the role is marked ready and nothing is
    // downloading.
    if (!m_bReadyToShow || getDownloadingCount() != 0)
        return;
    // Set before the build, so that it runs once and a SetVisible made from within it already
    // takes the path for a built role.
    m_nShown = 1;
    if (m_nShowByParts == 0)
    {
        ShowRoleById(m_nRoleId);
        m_bPlayDefaultAct = 0;
    }
    else
    {
        ShowRole(m_pendingParts);
    }
    // Queued calls run once the role is built and before the owner hears that the show has
    // finished.
    DrainDeferred();
    if (Item* owner = getParent())
        owner->scriptprc("ActionShowFinished");
    if (m_pWeaponEff)
        m_pWeaponEff->ChangeWeaponOk(0);
    script_callfunc(script::idOf("SetShadowType"), script::ARGS(long(m_nShadowType)), nullptr);
    if (m_pBindingPoint)
        BindBindingPoint();
    // Carries out a hide asked for before the build. The wish is then set back, so it is applied
    // only once.
    if (!m_bWantVisible)
    {
        SetVisible(0);
        m_bWantVisible = 1;
    }
}

void ksAction::OnCreated()
{
    LM3D_SkinModel::OnCreated();
    Item* owner = getParent();
    m_pPosMgr = owner ? owner->find("POSMGR", 0) : nullptr;
    Window* window = getWindow();
    m_pFrameTrace = window ? window->find("_frame", 5) : nullptr;
}

bool ksAction::OnDelete()
{
    // Deleted while this model is still whole, since the point holds the model without a count.
    if (Item* point = m_pBindingPoint.get())
        point->del();
    m_pBindingPoint = nullptr;
    // Calls still waiting are dropped, not run.
    m_deferred.clear();
    m_pFootPrintMgr = nullptr;
    m_pFootPrintItem = nullptr;
    m_pRoleInfo = nullptr;
    m_roleInfoItem = nullptr;
    return LM3D_SkinModel::OnDelete();
}

void ksAction::OnUpdate(unsigned long frame)
{
    (void)frame;
    if (!m_nShown)
        return;
    const int64_t now = System::currentTimeMillis();
    // Zero means no tick yet, so the first update after the build fades by 0 ms: ticks at 1000 and
    // 1016 give 0, then 16.
    if (m_nLastTick == 0)
        m_nLastTick = now;
    const int32_t elapsed = int32_t(uint32_t(uint64_t(now - m_nLastTick)));
    m_nLastTick = now;
    UpdateFade(elapsed);
}

int ksAction::OnRender(k3d::_Device* device, unsigned long mask, int clip, k3d::_LightList& lights)
{
    return LM3D_SkinModel::OnRender(device, mask, clip, lights);
}

void ksAction::DeferCall(int methodId, script::ScriptObject* target, const script::Argument& args)
{
    m_deferred.push_back(std::make_unique<ksaction::ArgStack>(methodId, target, args, target != this));
}

void ksAction::DrainDeferred()
{
    // Calls queued by the drain itself wait for the next build.
    size_t n = m_deferred.size();
    // The count is fixed up front: of 3 calls, if the first queues another, 3 run and 1 stays. The
    // queue is still tested for empty because a call may delete the action, which clears it.
    while (n-- > 0 && !m_deferred.empty())
    {
        // Taken out of the queue before it runs, so a call that adds to or clears the queue cannot
        // destroy the entry in use.
        std::unique_ptr<ksaction::ArgStack> call = std::move(m_deferred.front());
        m_deferred.pop_front();
        if (auto* target = dynamic_cast<script::ScrivoObject*>(call->target()))
            target->script_callfunc(call->methodId(), call->args(), nullptr);
    }
}

Item* ksAction::GetSubModel(int32_t slot)
{
    if (slot < 0 || slot >= kSubModels)
        return nullptr;
    return m_aSubModels[slot].get();
}

float ksAction::GetActProgress(int32_t actPart)
{
    return get_ActProgress(actPart);
}

namespace
{
// A positive number the call answered, else -1.
int32_t positiveAnswer(const script::CFUNRESULT& r)
{
    if (!r.IsCall() || r.isError() || !r.hasValue())
        return -1;
    const long v = r.value()->to_long();
    // Zero and negative answers become -1 as well, so the caller has one value for no usable
    // answer.
    return v > 0 ? int32_t(v) : -1;
}
} // namespace

// Before the build this mostly records a wish that update applies; afterwards it switches the
// model, its shadows, the owner's two managers, the weapon parts and the sub models together.
void ksAction::SetVisible(uint8_t show)
{
    Item* owner = getParent();
    if (show && !m_nShown && owner)
        if (Item* chat = owner->find("bodychatsimple", 5))
        {
            const int32_t type = positiveAnswer(
                chat->script_callfunc(script::idOf("GetChatMapType"), script::Argument(), nullptr));
            // For this answer a show also marks the role ready and hands its id to SETBODYID, so a
            // later update can build it.
            if (type == 2)
            {
                m_bReadyToShow = 1;
                script::CLALLFUNEXDATA record;
                record.data = m_pCallData;
                script_callfunc(script::idOf("SETBODYID"), script::ARGS(long(m_nRoleId)), &record);
            }
        }
    // A show cancels a hide still waiting for the build.
    if (!m_bWantVisible && show)
        m_bWantVisible = 1;
    if (!show && !m_nShown)
    {
        // Hidden before the first build: the build applies it.
        m_bWantVisible = 0;
        SwitchShadows(show, 0);
        return;
    }
    if (isVisible() != (show != 0))
        setVisible(show != 0);
    SwitchShadows(show, 0);
    if (owner)
    {
        // The name is turned into its id once and shared by all actions.
        static const int shouldCreate = script::ScrivoObject::hascord("ShouldCreate", -1);
        for (const char* name : {"bodyeffmgr", "bodysndmgr"})
            if (VREF target = owner->getVar(name))
                if (auto* object = dynamic_cast<script::ScrivoObject*>(target.get()))
                {
                    // The reference keeps the number alive until the call returns, as the argument
                    // list is built on a bare pointer to it.
                    VREF flag(new script::LongObject(show ? 1 : 0));
                    script::ScriptObject* arg = flag.get();
                    object->script_callfunc(shouldCreate, script::Argument(&arg, 1), nullptr);
                }
    }
    // Goes through every filled slot, including those with no entry in m_subShown.
    if (!show && m_pWeaponEff)
        for (int slot = 0; slot < kSubModels; ++slot)
            if (m_aSubModels[slot])
                m_pWeaponEff->SetWeaponPartShow(slot, 0);
    for (auto& [slot, shown] : m_subShown)
    {
        if (slot >= 0 && slot < kSubModels && m_aSubModels[slot])
        {
            if (!show)
                m_aSubModels[slot]->setVisible(false);
            else
            {
                // A sub model comes back only if its own flag says so: one switched off before the
                // hide stays off after the show, and a slot without a flag counts as off. Testing
                // count first keeps the lookup from adding an entry.
                const int32_t own = m_subVisible.count(slot) ? m_subVisible[slot] : 0;
                m_aSubModels[slot]->setVisible(own != 0);
                if (m_pWeaponEff)
                    m_pWeaponEff->SetWeaponPartShow(slot, own);
            }
        }
        // Records the role's state, not the sub model's own, and does so for empty slots too.
        shown = show ? 1 : 0;
    }
}
