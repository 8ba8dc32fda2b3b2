#include "effect/subeffect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

#include "actioninterface.h"
#include "codepage.h"
#include "effect/ceffect.h"
#include "effect/composeeff.h"
#include "effect/effectgroup.h"
#include "effect/effpool.h"
#include "effect/efftrace.h"
#include "ixprobe.h"
#include "system.h"
#include "winmsgbox.h"

namespace
{
unsigned NowMs()
{
    return static_cast<unsigned>(System::currentTimeMillis());
}

// A pooled item of the kind asked for, put to work; null when the pool
// gives none.
template <class T> T* TakeItem(EffItemInterface* (*take)(Item*), Item* owner)
{
    EffItemInterface* face = take(owner);
    T* item = dynamic_cast<T*>(face);
    if (!item)
        return nullptr;
    EffectGroup::ItemOnWork(face);
    return item;
}

// What D3DXMatrixTransformation makes of scale, rotation and position
// without centres (the same products in the same order), written straight
// into the placement: every sub-effect of a hit makes one.
void Place(K3Matrix4& m, const EffTransInfo& t)
{
    const float x = t.qRot.x, y = t.qRot.y, z = t.qRot.z, w = t.qRot.w;
    const float sx = t.vScale.x, sy = t.vScale.y, sz = t.vScale.z;
    m._11 = (1 - 2 * (y * y + z * z)) * sx;
    m._12 = (2 * (x * y + w * z)) * sx;
    m._13 = (2 * (x * z - w * y)) * sx;
    m._14 = 0;
    m._21 = (2 * (x * y - w * z)) * sy;
    m._22 = (1 - 2 * (x * x + z * z)) * sy;
    m._23 = (2 * (y * z + w * x)) * sy;
    m._24 = 0;
    m._31 = (2 * (x * z + w * y)) * sz;
    m._32 = (2 * (y * z - w * x)) * sz;
    m._33 = (1 - 2 * (x * x + y * y)) * sz;
    m._34 = 0;
    m._41 = 0.0f + t.vPos.x;
    m._42 = 0.0f + t.vPos.y;
    m._43 = 0.0f + t.vPos.z;
    m._44 = 1;
}

void SetShaderOf(LM3D_RenderAble* item, const std::string& shader)
{
    if (!shader.empty())
        item->SetShader(qfx_singlebyte::XString(shader.c_str()), 0);
}
} // namespace

// ---- the sub-effect ----

const SubEffMainInfo SubEffect::kNoMain;

// A main record of the sub-effect's own, in the effect pool's blocks.
struct SubEffect::OwnMain : SubEffMainInfo
{
    static void* operator new(size_t size) { return EffPool<sizeof(SubEffMainInfo)>::Take(size); }
    static void operator delete(void* p, size_t size) { EffPool<sizeof(SubEffMainInfo)>::Give(p, size); }
};

SubEffect::SubEffect(EffUserMgr* owner, Item* groupItem) : EffUserInterface(owner), m_pGroupItem(groupItem)
{
    m_nKind = 1;
}

void* SubEffect::operator new(size_t size)
{
    return EffPool<sizeof(SubEffect)>::Take(size);
}

void SubEffect::operator delete(void* p, size_t size)
{
    EffPool<sizeof(SubEffect)>::Give(p, size);
}

SubEffect::~SubEffect()
{
    if (m_bHoldsMain)
        EffTools::ReleaseSubEffMain(m_pMain);
    delete m_pOwnMain;
    if (m_pModel)
    {
        m_pModel->SetFader(nullptr);
        EffectGroup::ItemOutOfWork(m_pModel.get());
    }
    if (m_pParticle)
        EffectGroup::ItemOutOfWork(m_pParticle.get());
    if (m_pBlade)
        EffectGroup::ItemOutOfWork(m_pBlade.get());
    // The composed effects it made are its only users.
    while (!GetUsers().empty())
        delete GetUsers().back();
}

bool SubEffect::CreateByData(int ownerKey, const SubEffMainInfo* main, int transId, int bindId,
                             LM3D_SkinModel* target, const char* resourcePath, EffTransInfo& transform,
                             int stage, const HeldSoundMgr& sound, int environmentFlag, int environment,
                             float bindScale, float timeScale, int bladeOn)
{
    const bool cached = m_bMainCached != 0;
    m_bMainCached = 0;
    if (!main || !main->iFound)
        return false;
    m_nOwnerKey = ownerKey;
    m_nEnvFlag = environmentFlag;
    m_nEnv = environment;
    m_SoundMgr = sound;
    m_fTimeScale = timeScale;
    m_nBladeOn = bladeOn;

    const std::string_view kind = main->sKind;
    if (kind == "fmodel")
        m_eKind = kFModel;
    else if (kind == "particle")
        m_eKind = kParticle;
    else if (kind == "blade")
        m_eKind = kBlade;
    else if (kind == "compose")
        m_eKind = kCompose;
    else if (kind == "skinmodel" || kind == "Fn" || kind == "light" || kind == "snd")
        m_eKind = kSilent;
    else
        m_eKind = kUnknown;

    // The long sword's blade light: none before its second stage, the
    // bright one at the third. A bare name has a variant per ground kind.
    const bool bladeLight = std::string_view(main->sFile) == "daoguang.k3f";
    const bool bare = main->sFile.find('.') == std::string::npos &&
                      (m_eKind == kFModel || m_eKind == kParticle || m_eKind == kCompose);
    // The cache's record is read as it is, held so that a fresh read or a
    // clear keeps it; any other, or one whose name changes here, is copied.
    const SubEffMainInfo* held = m_bHoldsMain ? m_pMain : nullptr;
    if (cached && !bare && !(bladeLight && stage == 3))
    {
        EffTools::HoldSubEffMain(main);
        m_bHoldsMain = 1;
        m_pMain = main;
    }
    else
    {
        if (!m_pOwnMain)
            m_pOwnMain = new OwnMain();
        static_cast<SubEffMainInfo&>(*m_pOwnMain) = *main;
        m_pMain = m_pOwnMain;
        m_bHoldsMain = 0;
    }
    if (held)
        EffTools::ReleaseSubEffMain(held);
    if (bladeLight)
    {
        if (stage == 1)
            return false;
        if (stage == 3)
            m_pOwnMain->sFile = "daoguangb.k3f";
    }
    if (bare)
    {
        EffTools::AddEnvSuffix(m_pOwnMain->sFile, environment);
        m_pOwnMain->sFile += m_eKind == kFModel ? ".k3f" : m_eKind == kParticle ? ".k3p" : ".ini";
    }
    const std::string& file = m_pMain->sFile;

    if (EffTrace::On())
        ixprobe::getInstance()->traceLevel(
            kEffectTraceLevel,
            "特效 subeffect 2 CreateByData iUserId %d  iTrans %d iBind %d name %s , "
            "iStartTime %d , iLastTime %d \n",
            ownerKey, transId, bindId, file.c_str(), main->iDelay, main->iLife);

    K3Matrix4& placement = m_Placement;
    Place(placement, transform);
    if (bindId != -1)
    {
        K3Matrix4 scaling;
        D3DXMatrixScaling(&scaling, bindScale, bindScale, bindScale);
        D3DXMatrixMultiply(&placement, &scaling, &placement);
    }
    if (transId != -1)
    {
        const SubEffTransInfo* record = EffTools::FindSubEffTransform(ownerKey, transId);
        if (record && record->iFound)
        {
            const K3Matrix4 kept = placement;
            D3DXQUATERNION rotation;
            D3DXQuaternionRotationYawPitchRoll(&rotation, record->vRot.y, record->vRot.x, record->vRot.z);
            K3Matrix4 local;
            D3DXMatrixTransformation(&local, nullptr, nullptr, &record->vScale2, nullptr, &rotation,
                                     &record->vTrans2);
            D3DXMatrixMultiply(&m_Placement, &local, &kept);
        }
    }
    if (bindId != -1)
    {
        const SubEffBindInfo* record = EffTools::FindSubEffBind(ownerKey, bindId);
        if (record && record->iFound)
            m_Bind = *record;
    }

    m_fShowAt = float(main->iDelay) * timeScale;
    m_bHasLife = main->iLife > 0 ? 1 : 0;
    m_fEndAt = m_fShowAt + float(main->iLife);
    m_pTarget = target;
    // The creator's reading of the clock, when it handed one down.
    const unsigned now = m_nGivenStart != 0 ? m_nGivenStart : NowMs();
    m_nGivenStart = 0;
    // 0 means "not started".
    m_nStartTime = now != 0 ? now : 1;
    m_sResPath = resourcePath ? resourcePath : "";
    return true;
}

void SubEffect::NotifyCreated(const char* itemKind, const char* fileName)
{
    if (SoundManagerInterface* sound = m_SoundMgr.get())
        sound->PlayEffSound(itemKind, fileName, this);
}

int SubEffect::BindItem(LM3D_Movable* item, bool particle)
{
    if (m_Bind.bEnable && !m_Bind.sBone.empty())
        m_bBoneBound = 1;
    return BindMovable(item, particle, m_Placement);
}

int SubEffect::BindMovable(LM3D_Movable* item, bool particle, K3Matrix4& matrix)
{
    return EffTools::BindMovable(item, particle ? 1 : 0, matrix, m_pTarget.get(), &m_Bind);
}

void SubEffect::Update(int tick, unsigned now)
{
    if (m_nStartTime == 0)
        return;
    if (!GetUsers().empty())
        UpdateUsers(tick, now);
    const float elapsed = float(static_cast<int>(now - m_nStartTime));
    if (!m_bCreated && !m_bStopped && m_fShowAt < elapsed)
    {
        CreateItem(now);
        m_bCreated = 1;
    }
    if (m_bCreated && m_eKind == kFModel)
        ApplyTrack(now);
    if (m_bHasLife && elapsed > m_fEndAt)
    {
        delete this;
        return;
    }
    SyncSlot();
}

void SubEffect::ApplyTrack(unsigned now)
{
    float value = 0;
    if (!m_pAlphaTarget || !m_AlphaTrack.GetValueAtFrame(now, &value))
        return;
    const uint8_t byte = uint8_t(EffTrackColor(value));
    WriteAlpha(byte);
    if (SubEffSlot* slot = Slot())
    {
        slot->nLast = byte;
        slot->bDirty = 0;
        m_pSlotOwner->WakeSlots();
    }
}

void SubEffect::WriteAlpha(uint8_t byte)
{
    // What set_CustomColor(EffTrackColor(value)) stores and tells, without
    // packing a word to unpack it again: all four bytes are the same.
    const float a = float(byte) * (1.0f / 255.0f);
    m_pAlphaTarget->set_CustomColorValue(a, a, a, a);
    m_pAlphaTarget->_SetAlpha(a);
}

int32_t SubEffect::LastLivingMs(float endAt)
{
    // Update ends the life at the first elapsed k with float(k) > endAt;
    // float(k) never falls as k grows, so the living ks are those up to one
    // last. An end at or past the top of the range (or NaN) never comes.
    if (!(endAt < 2147483648.0f))
        return INT32_MAX;
    int64_t k = int64_t(std::floor(double(endAt)));
    while (k < INT32_MAX && !(float(k + 1) > endAt))
        ++k;
    while (k > INT32_MIN && float(k) > endAt)
        --k;
    return int32_t(k);
}

SubEffSlot* SubEffect::Slot()
{
    // A sub-effect moved to another owner, or detached by an owner that
    // went, has no slot there.
    if (!m_pSlotOwner || GetOwner() != static_cast<EffUserMgr*>(m_pSlotOwner))
        return nullptr;
    return m_pSlotOwner->SlotOf(this);
}

void SubEffect::JoinSlot(CEffect* owner)
{
    m_pSlotOwner = owner;
    SyncSlot();
}

void SubEffect::SyncSlot()
{
    SubEffSlot* slot = Slot();
    if (!slot)
        return;
    m_pSlotOwner->WakeSlots();
    // Steady: a model showing and fading by a running stage, nothing of its
    // own to update, the frame is the track into the model and the end.
    const ShaderStage* stage = m_AlphaTrack.Current();
    // An end before any frame time (not made in play) is left to Update.
    const float endAt = m_bHasLife ? m_fEndAt : std::numeric_limits<float>::infinity();
    slot->bSteady = m_nStartTime != 0 && m_bCreated && m_eKind == kFModel && m_pAlphaTarget &&
                    !(endAt < -2147483648.0f) && m_pAlphaTarget == m_pModel.get() && stage &&
                    GetUsers().empty();
    if (!slot->bSteady)
        return;
    slot->pModel = m_pModel.get();
    slot->nStart = m_nStartTime;
    slot->nLifeLast = LastLivingMs(endAt);
    slot->nTrackStart = uint32_t(m_AlphaTrack.StartTime());
    slot->fFrom = stage->fStart;
    slot->fRate = stage->fRate;
    slot->nDuration = stage->iDuration;
    slot->nSpan = 0;
    slot->nValue = INT32_MIN;
}

void SubEffect::Unsteady()
{
    if (SubEffSlot* slot = Slot())
    {
        slot->bSteady = 0;
        m_pSlotOwner->WakeSlots();
    }
}

void SubEffect::ModelTouched()
{
    if (SubEffSlot* slot = Slot())
    {
        slot->bDirty = 1;
        m_pSlotOwner->WakeFades();
    }
}

void SubEffect::AddUser(EffUserInterface* user)
{
    EffUserMgr::AddUser(user);
    Unsteady();
}

void SubEffect::CreateItem(unsigned now)
{
    const std::string path = m_sResPath + m_pMain->sFile;
    switch (m_eKind)
    {
    case kFModel:
        if (AlphaModel* model = TakeItem<AlphaModel>(&EffectGroup::GetAlphaModel, m_pGroupItem))
        {
            m_pModel = model;
            m_pAlphaTarget = model;
            // Told of every change to the model from here on.
            model->SetFader(this);
            model->SetAlphaSrc(path.c_str());
            model->set_GroupType(8);
            SetShaderOf(model, m_pMain->sShader);
            BindItem(model, false);
            ApplyTrack(now);
        }
        break;
    case kParticle:
        // The particle system has no ground-colour source to take the
        // group's pick colour.
        if (KSParticle* particle = TakeItem<KSParticle>(&EffectGroup::GetParticle, m_pGroupItem))
        {
            m_pParticle = particle;
            BindItem(particle, true);
            particle->SetAlphaSrc(path.c_str());
            particle->set_GroupType(8);
            SetShaderOf(particle, m_pMain->sShader);
        }
        break;
    case kBlade:
        if (m_nBladeOn != 0)
            CreateBlade(path);
        break;
    case kCompose:
    {
        auto* composed = new ComposeEff(this, m_pGroupItem);
        composed->SetTimeScale(m_fTimeScale);
        composed->Init(m_pMain->sFile.c_str(), m_sResPath.c_str(), this, &m_Bind, m_pTarget.get(), &m_Placement,
                       m_nOwnerKey);
        break;
    }
    case kSilent:
        break;
    case kUnknown:
    {
        const std::string text =
            "无法识别的特效类型 特效文件名 " + m_pMain->sFile + " 特效type " + m_pMain->sKind;
        MessageBoxA(nullptr, text.c_str(), "错误", MB_OK);
        break;
    }
    }
    m_AlphaTrack.Start();
    NotifyCreated(m_pMain->sKind.c_str(), m_pMain->sFile.c_str());
}

void SubEffect::CreateBlade(const std::string& path)
{
    KSBlade* blade = TakeItem<KSBlade>(&EffectGroup::GetBlade, m_pGroupItem);
    if (!blade)
        return;
    m_pBlade = blade;
    LM3D_SkinModel* target = m_pTarget.get();
    LM3D_RenderAble* model = target;
    if (target && m_Bind.iPart != -1)
    {
        void* out = nullptr;
        model = nullptr;
        if (target->QueryInterface2(ActionInterface::kId, &out) && out)
            model = dynamic_cast<LM3D_RenderAble*>(
                static_cast<ActionInterface*>(out)->GetPartValue(m_Bind.iPart));
    }
    if (!model)
        return;
    m_pAlphaTarget = blade;
    blade->set_GroupType(8);
    if (m_Bind.sBone.empty())
    {
        if (m_Bind.sBone2.empty())
            return;
        const std::u16string name = codepage::GbkToUtf16(m_Bind.sBone2);
        blade->SetVertexSampler(model, name.c_str(), 0);
    }
    else if (auto* skin = dynamic_cast<LM3D_SkinModel*>(model))
        blade->SetSkeletonSampler(skin, m_Bind.sBone.c_str(), m_Bind.sBone2.c_str());
    if (!m_pMain->sShader.empty())
        blade->LM3D_Blade::SetShader(qfx_singlebyte::XString(m_pMain->sShader.c_str()), 0);
    blade->setSrc(path.c_str());
}

void SubEffect::OnEffEvent(int nameId, int)
{
    if (nameId == effevent::kStopCreateEff)
        m_bStopped = 1;
    else if (nameId == effevent::kSwordBlood)
    {
        if (m_pAlphaTarget && m_pMain->sFile == "w040015.k3f")
            m_pAlphaTarget->setSrc((m_sResPath + "w040014.k3f").c_str());
    }
    else if (nameId == effevent::kPrepareChangeWeapon)
    {
        // A piece on a bone of the old weapon goes with it.
        if (m_bBoneBound)
            delete this;
    }
}

void SubEffect::SetAlpha(float alpha)
{
    if (m_pModel)
        m_pModel->SetItemAlpha(alpha);
    if (m_pParticle)
        m_pParticle->SetItemAlpha(alpha);
    SetUsersAlpha(alpha);
}
