// KsFsm: the queue, state entry and creation, the frame update and the
// interface slots.
#include "ksfsm.h"

#include "gamestatic/gamestatic.h"
#include "ihitbody.h"
#include "ksstatebase.h"
#include "posmgrinterface.h"
#include "speelcheckinterface.h"
#include "userdtmgrinterface.h"

void KsFsmItemPart::SlowDown(int ms, float factor)
{
    (void)ms;
    (void)factor;
}

void KsFsmInterfacePart::SlowDown(int ms, float factor)
{
    KsFsm* fsm = static_cast<KsFsm*>(this);
    fsm->SlowDown(ms, factor + fsm->m_slowDownBias);
}

const KsFsm::StateCreator* KsFsm::CreatorOf(int32_t className)
{
    (void)className;
    return nullptr;
}

KsFsm::KsFsm() = default;

KsFsm::~KsFsm()
{
    ReleaseState();
}

void KsFsm::update()
{
    Item::update();
}

void KsFsm::OnCreated()
{
    Item::OnCreated();
}

void KsFsm::OnUpdate(unsigned long updateCount)
{
    Item::OnUpdate(updateCount);
}

bool KsFsm::OnDelete()
{
    ReleaseState();
    return Item::OnDelete();
}

int KsFsm::QueryInterface2(uint64_t id, void** out)
{
    if (id == FsmInterface::kId)
    {
        *out = static_cast<FsmInterface*>(this);
        return 1;
    }
    if (out)
        *out = nullptr;
    return 0;
}

void KsFsm::SetStateParts(Item* phyBody, Item* action, int, int, IHitBody* hitBoxes, Item* hitItem)
{
    m_phyBody = phyBody;
    m_action = action;
    m_hitBoxes = hitBoxes;
    (void)hitItem;
}

bool KsFsm::SetInputDir(float angle)
{
    m_inputDir = angle;
    return false;
}

bool KsFsm::ProcessDirInput(int)
{
    return false;
}

bool KsFsm::Ai_Input(const FsmAiInput*)
{
    return false;
}

bool KsFsm::SwitchState(int index)
{
    return RequestSwitch(index, 1.0f, 1.0f, 1.0f);
}

bool KsFsm::DClearSet(int)
{
    return false;
}

void KsFsm::SetActBlend(float factor, int on)
{
    m_enterFactor = factor;
    m_factorSwitch = on;
}

xref<TBDATA::CDBRow> KsFsm::GetCurStateRow()
{
    return m_curRow;
}

void KsFsm::ClearPosUpOff() {}

void KsFsm::ClearPosPlanOff() {}

int KsFsm::IFSM_GetNexAct(int)
{
    return -1;
}

void KsFsm::SetStateParamF(float) {}

float KsFsm::GetCurStateProgress()
{
    return 0.0f;
}

bool KsFsm::RequestSwitch(int, float, float, float)
{
    return false;
}

bool KsFsm::EnterState(int, float, float, float)
{
    return false;
}

KsStateBase* KsFsm::GenerateState(TBDATA::CDBRow*)
{
    return nullptr;
}

void KsFsm::ApplyTransition(int, int) {}

void KsFsm::SetNextState(int) {}

bool KsFsm::SkillTargetNotQueued() const
{
    return true;
}

void KsFsm::SetBodyIdSetState() {}

void KsFsm::SetPosmgr(PosmgrInterface* posmgr, Item* item)
{
    m_posmgr = posmgr;
    m_posmgrItem = item;
}

void KsFsm::SetHitBoxes(IHitBody* hitBoxes)
{
    m_hitBoxes = hitBoxes;
}

void KsFsm::SetUserDt(userdtmgrinterface* userdt)
{
    m_userdt = userdt;
}

void KsFsm::SetClimbChecker(Item* item)
{
    m_speel = nullptr;
    m_speelItem = VREF();
    if (!item)
        return;
    VREF as = item->QueryInterface("SpeelCheck");
    if (SpeelCheckInterface* speel = dynamic_cast<SpeelCheckInterface*>(as.get()))
    {
        m_speel = speel;
        m_speelItem = as;
    }
}

bool KsFsm::IsPlayerBody()
{
    Item* parent = getParent();
    return parent && parent->getObjectType() == 1;
}

bool KsFsm::IsNpcBody()
{
    return false;
}

bool KsFsm::IsOwnRole()
{
    return false;
}

void KsFsm::GapTmOver() {}

void KsFsm::ClimbCheck(int64_t) {}

void KsFsm::RetireCurrent() {}

void KsFsm::DeleteRetired() {}

void KsFsm::ReleaseState()
{
    delete m_curState;
    m_curState = nullptr;
    for (KsStateBase* s : m_retired)
        delete s;
    m_retired.clear();
}

bool KsFsm::OpenStateRow(int, xref<TBDATA::CDBRow>&) const
{
    return false;
}

void KsFsm::RunOwnRoleReports(int) {}

void KsFsm::RunCommandGenerator(int) {}

void KsFsm::LockCameraRelease() {}

void KsFsm::DrawFacingLine() {}

TBDATA::CDBRow* KsFsm::UserRow() const
{
    if (!m_userOwner || !m_userOwner->usersvp.IsReady())
        return nullptr;
    return &m_userOwner->usersvp;
}
