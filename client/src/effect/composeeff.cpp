/*
 * Runs the elements of a composed effect, each showing one pooled item after a delay. Init looks
 * up the definition records and makes an element per record; the element joins the composed
 * effect's user list and gets its updates from there. At its time an element takes a model,
 * particle or sound from the effect group, puts it to work and places it by offset, parent matrix
 * and binding. Elements keep pointers to the composed effect's binding, target and matrix instead
 * of copies, so it has to outlive them. An element gives its items back in its destructor.
 */
#include "effect/composeeff.h"

#include <cmath>

#include "effect/effectgroup.h"
#include "gamestatic/gamestatic.h"
#include "subeffectinterface.h"
#include "system.h"

uint32_t& EffectColor()
{
    static uint32_t color = 0;
    return color;
}

const std::string& PickComposeFile(const ComposeEffItemDef& def)
{
    const size_t n = def.vExtraSrc.size();
    if (!def.iRand || n == 0)
        return def.sSrc;
    const size_t k = size_t(CGameStatic::Rand()) % (n + 1);
    return k < n ? def.vExtraSrc[k] : def.sSrc;
}

// The step is 0 to 19 twentieths, so b itself is never drawn: 0 and 10 give 0, 0.5 and so on up to
// 9.5. It works the same with b below a. Values that nearly agree use up no random number.
float DrawBetween(float a, float b)
{
    if (std::fabs(b - a) < 0.000001f)
        return a;
    return a + float(CGameStatic::Rand() % 20) * (b - a) / 20.0f;
}

K3Matrix4 ComposeOffset(const ComposeEffItemDef& def)
{
    if (!def.iRand)
        return def.mat;
    const D3DXVECTOR3 at(DrawBetween(def.posx, def.randposx), DrawBetween(def.posy, def.randposy),
                         DrawBetween(def.posz, def.randposz));
    const float s = DrawBetween(def.scalex, def.randscalex);
    const D3DXVECTOR3 scale(s, s, s);
    const float yaw = DrawBetween(def.rotatey, def.randrotatey);
    const float pitch = DrawBetween(def.rotatex, def.randrotatex);
    const float roll = DrawBetween(def.rotatez, def.randrotatez);
    D3DXQUATERNION rotation;
    D3DXQuaternionRotationYawPitchRoll(&rotation, yaw, pitch, roll);
    K3Matrix4 out;
    // The null arguments leave out the scaling centre, scaling rotation and rotation centre, so
    // scale and rotation act about the element's own origin before the translation moves it.
    D3DXMatrixTransformation(&out, nullptr, nullptr, &scale, nullptr, &rotation, &at);
    return out;
}

// ---- ComposeEff ----

ComposeEff::ComposeEff(EffUserMgr* owner, Item* groupItem) : EffUserInterface(owner), m_pGroupItem(groupItem)
{
}

ComposeEff::~ComposeEff()
{
    // Each deleted element takes itself off the list, which is what ends the loop; an iterator
    // over the list would not survive that. It runs here, while the binding and matrix the
    // elements point to still exist.
    while (!GetUsers().empty())
        delete GetUsers().back();
}

bool ComposeEff::Init(const char* file, const char* folder, SubEffectInterface* listener,
                      const SubEffBindInfo* bind, LM3D_SkinModel* target, const K3Matrix4* parentMatrix,
                      int ownerKey)
{
    if (!file || !folder)
        return false;
    if (bind)
        m_Bind = *bind;
    m_pTarget = target;
    if (parentMatrix)
        m_ParentMatrix = *parentMatrix;
    // The two parts are joined without a separator, so the folder has to end with one.
    const std::string path = std::string(folder) + file;
    const std::vector<ComposeEffItemDef>* records = EffTools::FindComposeEff(ownerKey, path.c_str());
    if (!records)
        return false;
    // The cache entry may be read again while the elements start.
    const std::vector<ComposeEffItemDef> list = *records;
    for (ComposeEffItemDef record : list)
    {
        record.sFolder = folder;
        auto* element = new SubComposeEff(this);
        // The elements get the addresses of this object's members but the time scale by value: a
        // later SetTimeScale does not change elements already started.
        element->Start(record, listener, &m_Bind, m_pTarget.get(), &m_ParentMatrix, m_fTimeScale);
    }
    return !list.empty();
}

void ComposeEff::SetVisible(bool visible)
{
    for (EffUserInterface* user : GetUsers())
        if (auto* element = dynamic_cast<SubComposeEff*>(user))
            element->SetVisible(visible);
}

void ComposeEff::SetParentMatrix(const K3Matrix4& matrix)
{
    m_ParentMatrix = matrix;
    for (EffUserInterface* user : GetUsers())
        if (auto* element = dynamic_cast<SubComposeEff*>(user))
            element->PlaceAgain();
}

// ---- SubComposeEff ----

Item* ComposeEff::GroupItem() const
{
    if (m_pHeldGroupItem)
        return m_pHeldGroupItem->isDestroyed() ? nullptr : m_pHeldGroupItem.get();
    return m_pGroupItem;
}

SubComposeEff::SubComposeEff(ComposeEff* owner) : EffUserInterface(owner), m_pCompose(owner) {}

SubComposeEff::~SubComposeEff()
{
    if (m_pModel)
        EffectGroup::ItemOutOfWork(m_pModel.get());
    if (m_pParticle)
        EffectGroup::ItemOutOfWork(m_pParticle.get());
    // A sound still playing is this element's user; out of work it stops
    // and leaves the list.
    while (!GetUsers().empty())
    {
        EffUserInterface* user = GetUsers().back();
        if (auto* sound = dynamic_cast<KS3DSound*>(user); sound && EffectGroup::IsPooledItem(sound))
            EffectGroup::ItemOutOfWork(sound);
        else
            user->Stop();
        // A user still last in the list after being stopped is taken off by hand, otherwise the
        // loop would meet it again without end.
        if (!GetUsers().empty() && GetUsers().back() == user)
            RemoveUser(user);
    }
}

void SubComposeEff::Start(const ComposeEffItemDef& def, SubEffectInterface* listener,
                          const SubEffBindInfo* bind, LM3D_SkinModel* target, const K3Matrix4* parentMatrix,
                          float timeScale)
{
    m_Def = def;
    m_pListener = listener;
    m_Def.iListener = listener ? 1 : 0;
    m_pBind = bind;
    m_pTarget = target;
    m_pParentMatrix = parentMatrix;
    m_fTimeScale = timeScale;
    m_nStartTime = static_cast<unsigned>(System::currentTimeMillis());
}

void SubComposeEff::Update(int, unsigned now)
{
    // The time scale stretches the delay but not the duration: with iStart 500, iLast 300 and a
    // scale of 2 the item is due 1000 ms after Start and the element goes at 1300. The signed
    // differences keep the comparisons right when the unsigned millisecond clock wraps.
    const unsigned begin = m_nStartTime + static_cast<unsigned>(float(m_Def.iStart) * m_fTimeScale);
    if (!m_bStarted && static_cast<int>(now - begin) >= 0)
    {
        m_bStarted = 1;
        CreateItem(PickComposeFile(m_Def));
        if (m_pListener)
            m_pListener->NotifyCreated(m_Def.sType.c_str(), PickComposeFile(m_Def).c_str());
    }
    // Has to stay the last statement, since no member may be touched after the delete; the walk
    // that made the call has to bear a user leaving its list.
    if (m_bStarted && m_Def.iLast > 0 && static_cast<int>(now - (begin + unsigned(m_Def.iLast))) >= 0)
        delete this;
}

int SubComposeEff::Place(LM3D_Movable* item, bool particle)
{
    K3Matrix4 offset = ComposeOffset(m_Def);
    if (m_pParentMatrix)
        D3DXMatrixMultiply(&offset, &offset, m_pParentMatrix);
    return EffTools::BindMovable(item, particle ? 1 : 0, offset, m_pTarget,
                                 const_cast<SubEffBindInfo*>(m_pBind));
}

void SubComposeEff::CreateItem(const std::string& file)
{
    const std::string path = m_Def.sFolder + file;
    const std::string& type = m_Def.sType;
    if (type == "fmodel")
    {
        EffItemInterface* face = EffectGroup::GetAlphaModel(m_pCompose->GroupItem());
        auto* model = dynamic_cast<AlphaModel*>(face);
        if (!model)
            return;
        // Taking an item does not reserve it. Until it is on work the pool would hand the same one
        // to the next caller.
        EffectGroup::ItemOnWork(face);
        m_pModel = model;
        model->setVisible(m_bVisible != 0);
        Place(model, false);
        if (m_Def.iBlood == 1)
            model->set_CustomColor(EffectColor());
        model->SetAlphaSrc(path.c_str());
        if (!m_Def.sShader.empty())
            model->SetShader(qfx_singlebyte::XString(m_Def.sShader.c_str()), 0);
        model->set_GroupType(8);
    }
    else if (type == "particle")
    {
        EffItemInterface* face = EffectGroup::GetParticle(m_pCompose->GroupItem());
        auto* particle = dynamic_cast<KSParticle*>(face);
        if (!particle)
            return;
        EffectGroup::ItemOnWork(face);
        m_pParticle = particle;
        particle->setVisible(m_bVisible != 0);
        Place(particle, false);
        if (m_Def.iBlood == 1)
            particle->set_CustomColor(EffectColor());
        particle->SetAlphaSrc(path.c_str());
        particle->set_GroupType(8);
        if (!m_Def.sShader.empty())
            particle->SetShader(qfx_singlebyte::XString(m_Def.sShader.c_str()), 0);
    }
    else if (type == "snd")
    {
        EffItemInterface* face = EffectGroup::GetSound3d(m_pCompose->GroupItem());
        auto* sound = dynamic_cast<KS3DSound*>(face);
        if (!sound)
            return;
        // The sound leaves this list by itself when it has played out.
        sound->SetOwner(this);
        EffectGroup::ItemOnWork(face);
        Place(sound, false);
        if (m_Def.iLast == 0)
            sound->set_LoopCount(-1);
        sound->set_MinDistance(m_Def.fMinDis);
        sound->set_MaxDistance(m_Def.fMaxDis);
        sound->setSrc((m_Def.sFolder + "../sound/effectsnd/" + file).c_str());
    }
}

// Sounds take no alpha, and an alpha that comes before the item exists is not kept for it, unlike
// the visibility, which CreateItem applies.
void SubComposeEff::SetAlpha(float alpha)
{
    if (m_pModel)
        m_pModel->SetItemAlpha(alpha);
    if (m_pParticle)
        m_pParticle->SetItemAlpha(alpha);
}

void SubComposeEff::SetVisible(bool visible)
{
    m_bVisible = visible ? 1 : 0;
    if (m_pModel)
        m_pModel->setVisible(visible);
    if (m_pParticle)
        m_pParticle->setVisible(visible);
}

void SubComposeEff::PlaceAgain()
{
    // With the random flag each Place draws a new offset, so the items move to a new spot even
    // under the same parent matrix.
    if (m_pModel)
        Place(m_pModel.get(), false);
    if (m_pParticle)
        Place(m_pParticle.get(), true);
    for (EffUserInterface* user : GetUsers())
        if (auto* sound = dynamic_cast<KS3DSound*>(user))
            Place(sound, false);
}
