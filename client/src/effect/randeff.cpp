/*
 * Shows a model, a particle system and a sound by chance, redrawn at intervals. Set stores the
 * configuration and enables the item, OnUpdate watches the clock and rolls the chance, and Draw
 * replaces the children. A later Set doesn't touch the clock or the children, so new values show
 * only at the next successful draw.
 */
#include "effect/randeff.h"

#include "effect/particlelocctrl.h"
#include "gamestatic/gamestatic.h"
#include "lm3dmovable.h"
#include "lm3dparticle.h"
#include "lm3dsound.h"
#include "system.h"

const script::MemberTable& RandEff::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<RandEff, Item>({});
    return t;
}

RandEff::RandEff() : m_Placement(K3Matrix4::IDENTITY) {}

RandEff::~RandEff() = default;

void RandEff::Set(const char* root, const char* model, const char* particle, const char* sound,
                  float minDistance, float maxDistance, int chance, int interval, const K3Matrix4& placement)
{
    if (root)
        m_strRoot = root;
    if (model)
        m_strModel = model;
    if (particle)
        m_strParticle = particle;
    if (sound)
        m_strSound = sound;
    m_fMinDistance = minDistance;
    m_fMaxDistance = maxDistance;
    m_nChance = chance;
    m_nInterval = interval;
    m_Placement = placement;
    m_bEnabled = 1;
}

void RandEff::OnUpdate(unsigned long tick)
{
    if (m_bEnabled)
    {
        const int64_t now = System::currentTimeMillis();
        // m_bDrawn lets the first enabled frame through whatever the clock reads. The comparison
        // is strict: with an interval of 50000 the next roll comes after 50001 ms at the earliest.
        if (!m_bDrawn || now > m_nLastDraw + m_nInterval)
        {
            // 1..100 from the game's one generator.
            const int d = CGameStatic::Rand() * 100 / 32768 + 1;
            // A draw of 0 gives d = 1 and one of 32767 gives 99 + 1 = 100, so a chance of 0 never
            // succeeds and one of 100 always does.
            if (m_nChance >= d)
                Draw();
            m_nLastDraw = now;
            m_bDrawn = true;
        }
    }
    Item::OnUpdate(tick);
}

void RandEff::Draw()
{
    delAllChild();
    if (!m_strModel.empty())
        if (auto* model = dynamic_cast<LM3D_Movable*>(__NEW(__FILE__, __LINE__, "fmodel", this, true)))
        {
            model->set_Matrix(m_Placement);
            model->setSrc((m_strRoot + m_strModel).c_str());
        }
    if (!m_strParticle.empty())
        if (auto* particle = dynamic_cast<LM3D_Particle*>(__NEW(__FILE__, __LINE__, "particle", this, true)))
        {
            auto* at =
                new Pos_ParticleLocationCtrl(K3Vector3(m_Placement._41, m_Placement._42, m_Placement._43));
            particle->set_Location(at);
            // The particle system has added its own reference by now, so this gives up the
            // creator's. Releasing earlier would free the controller before it is stored, and not
            // releasing would keep it alive for good.
            at->Release();
            particle->setSrc((m_strRoot + m_strParticle).c_str());
        }
    if (!m_strSound.empty())
        if (auto* sound = dynamic_cast<LM3D_Sound*>(__NEW(__FILE__, __LINE__, "sound3d", this, true)))
        {
            sound->set_Matrix(m_Placement);
            // Plays until the item goes, as effect sounds without an end.
            sound->set_LoopCount(-1);
            sound->set_MinDistance(m_fMinDistance);
            sound->set_MaxDistance(m_fMaxDistance);
            // The parts are joined as they stand, so the root must end in a separator: "a/b/" and
            // "c.ogg" give "a/b/../sound/c.ogg", a folder beside the root.
            sound->setSrc((m_strRoot + "../sound/" + m_strSound).c_str());
        }
}
