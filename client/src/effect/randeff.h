#pragma once
// RandEff ("RandEff"): an ambient effect of a map scene that shows up by
// chance. Once configured (Set, by the scene loader for each "randeff"
// element), it draws on its first frame and then once per interval: with
// the configured chance in percent it deletes its children and makes a new
// set of up to three (a frame model, a particle system fixed at the
// placement's position, a looping 3D sound), all placed by one matrix. A
// failed draw keeps what is shown and still restarts the interval, so at
// most one set exists. Its script members are Item's. Main thread only.
#include <cstdint>
#include <string>

#include "item.h"
#include "k3matrix.h"
#include "scrivomembers.h"

class RandEff : public Item
{
    LUMO_SCRIPT_CLASS(RandEff, "RandEff", Item, Item)
    SCRIVO_MEMBER_TABLE(RandEff, Item)

public:
    RandEff();
    ~RandEff() override;

    // A null text leaves its field as it is; the rest is replaced and the
    // item is enabled for good. The model and particle files are relative to
    // the root folder, the sound file to its "../sound/" folder.
    void Set(const char* root, const char* model, const char* particle, const char* sound, float minDistance,
             float maxDistance, int chance, int interval, const K3Matrix4& placement);
    void OnUpdate(unsigned long tick) override;

    bool IsEnabled() const { return m_bEnabled != 0; }
    int GetChance() const { return m_nChance; }
    int GetInterval() const { return m_nInterval; }

private:
    void Draw();

    std::string m_strRoot;
    std::string m_strModel;
    std::string m_strSound;
    std::string m_strParticle;
    float m_fMinDistance = 10.0f;
    float m_fMaxDistance = 50.0f;
    int32_t m_nChance = 0;
    int32_t m_nInterval = 50000;
    K3Matrix4 m_Placement;
    // The clock of the last draw; none before the first.
    int64_t m_nLastDraw = 0;
    bool m_bDrawn = false;
    uint8_t m_bEnabled = 0;
};
