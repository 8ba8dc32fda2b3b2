#pragma once
// SoundManager ("SoundManager"): the sounds of one character body.
//
// A request names a sound kind and a name (or an effect, or an NPC
// greeting); the manager composes the file path from the sound root and the
// character's kind (human or monster type, sex, weapon, waist and shoe gear,
// ground), draws a variant by the per-kind probabilities of snd_rand, takes
// a pooled 3D sound from the scene's effect group, links it to the body, a
// model part or a bone, gives it the scene's reverb and starts it. Sounds it
// started are its effect users until their playback ends; deleting the
// manager takes them out of work.
//
// It forwards the scene of the player's own character and every boss-fight
// report to the group's music manager ("_globalsndmgr"). The interfaces it
// holds (music manager, effect manager) and the body it follows are held
// with a counted reference to their item: once a script deletes that item
// they count as absent.
//
// The script members and the body set-up from the role tables are in
// soundmanagermembers.cpp. Nothing plays before the script sets the create
// switch. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "effect/effuser.h"
#include "effect/heldface.h"
#include "effect/sndvariants.h"
#include "effectmanagerinterface.h"
#include "globalsoundmgrinterface.h"
#include "item.h"
#include "scrivomembers.h"
#include "soundmanagerinterface.h"
#include "sxsound.h"
#include "tbdata.h"

class LM3D_RenderAble;

class SoundManager : public Item, public SoundManagerInterface, public TBDATA::CDBEvent, public EffUserMgr
{
    LUMO_SCRIPT_CLASS(SoundManager, "SoundManager", Item, Item)
    SCRIVO_MEMBER_TABLE(SoundManager, Item)

public:
    // The sound rows of snd_rand: 0 to 5 the voice kinds, then weapon
    // attack, shoe and waist; ten variants each.
    static constexpr int kSoundRows = 9;
    static constexpr int kVariants = sndvariants::kVariants;
    static constexpr int kVoiceKinds = 6;
    static constexpr int kRowAttack = 6;
    static constexpr int kRowShoe = 7;
    static constexpr int kRowWaist = 8;
    // A voice draw that keeps answering the last variant gives up after
    // this many tries.
    static constexpr int kVoiceRedraws = 16;

    SoundManager();
    ~SoundManager() override;

    // Only SoundManagerInterface::kId is answered.
    int QueryInterface2(uint64_t id, void** out) override;
    void OnCreat() override;
    bool OnDelete() override;

    // The four operations of its own.
    // False above 11 (nothing changes).
    virtual bool SetWeapon(unsigned index);
    virtual void SetMen(int monster);
    virtual bool SetMonsterType(unsigned type);
    virtual bool SetSex(int female);

    // SoundManagerInterface
    bool SetBags(const char* folder) override;
    bool SetShoe(const char* folder) override;
    bool SetSubWeapon(const char* folder) override;
    bool SetBindObj(LM3D_RenderAble* object) override;
    void PlaySound(int kind, const char* name, const char* bone, int part, bool follow, float x, float y,
                   float z) override;
    void PlayEffSound(const char* itemKind, const char* effectFile, SubEffectInterface* subEffect) override;
    void DelSound(int, const char*) override {}
    void SetScene(int sceneId) override;
    int GetScene() override { return m_iScene; }
    int GetTest() override { return m_iTest; }
    void BossFighting(int roleId, bool fighting) override;
    void PrepareChangeWeapon() override;
    // False above 7 (the code stays).
    bool SetEnvironment(unsigned code) override;

    // The gear of the appearance row: fields 6 (waist) and 7 (legs).
    void OnFieldDataChang(TBDATA::CDBRow* row, int field) override;

    // The variant of a sound row: 0 to 9, or -1 for none (silence by
    // chance, or a row outside 0..8).
    int DrawVariant(int row) const;
    // The sound files of an effect name (eff_snd); empty for a name that
    // could change the select's meaning.
    std::vector<std::string> GetVectorSndFromEff(const std::string& effectName);
    // Plays one file on a pooled sound linked as asked; false when nothing
    // started.
    bool SetSound(const char* path, const char* bone, int part, bool follow, float x, float y, float z);
    void PlayNpcChat(int kind);
    // Reverb ids up to 999 are presets; above, a row of snd_fx.
    void SetFX(int id);
    // The body set-up from the role tables; false in the cases that answer
    // CFUN_ERR to the script.
    bool SETBODYID(int roleId);

    // An effect name may go into select text only when it holds no blank,
    // quote or comparison character.
    static bool SafeEffectName(const std::string& name);

    // Read back by tests and the script members.
    const float (&GetVariantTable() const)[kSoundRows][kVariants] { return m_fVariant; }
    const SX_FX_EnvReverb& GetReverb() const { return m_Reverb; }
    SX_FX_EnvReverb& Reverb() { return m_Reverb; }
    unsigned GetEnvironment() const { return m_uEnvironment; }
    unsigned GetWeapon() const { return m_uWeapon; }
    const std::string& GetWeaponFolder() const { return m_sWeaponFolder; }
    int GetMonster() const { return m_bMonster; }
    unsigned GetMonsterType() const { return m_uMonsterType; }
    unsigned GetMonsterSoundType() const { return m_uMonsterSoundType; }
    bool IsFemale() const { return m_bFemale; }
    const std::string& GetBags() const { return m_sWaist; }
    const std::string& GetShoe() const { return m_sShoe; }
    float GetMinDistance() const { return m_fMinDistance; }
    float GetMaxDistance() const { return m_fMaxDistance; }
    int GetSelf() const { return m_iSelf; }
    int GetRoleId() const { return m_iRoleId; }
    int GetRoleDefId() const { return m_iRoleDefId; }
    int GetAttackSounds() const { return m_bAttackSounds; }
    int GetLastReverbId() const { return m_iLastReverbId; }
    int GetDefaultWaist() const { return m_iDefaultWaist; }
    int GetDefaultLegs() const { return m_iDefaultLegs; }
    float GetChatHeight() const { return m_fChatHeight; }
    unsigned GetChatDuration() const { return m_uChatDuration; }
    TBDATA::CDBRow* GetShowRow() const { return m_showRow.get(); }
    LM3D_RenderAble* GetBindObj() const;
    EffectManagerInterface* GetEffMgr() const { return m_EffMgr.get(); }
    void SetEffMgr(Item* item) { m_EffMgr = HeldFace<EffectManagerInterface>::Query(item); }

    std::string m_sSoundPath;
    int32_t m_bCreate = 0;
    int32_t m_bReverbOn = 1;
    int32_t m_iTest = 0;

private:
    // The music manager of the group, found on first use.
    GlobalSoundMgrInterface* MusicMgr();
    // A pooled sound put to work for this manager, or null.
    class KS3DSound* TakeSound();
    void StopListening();
    void ReadDistances(int key);

    uint32_t m_uEnvironment = 0;
    uint32_t m_uWeapon = 0;
    std::string m_sWeaponFolder = "default";
    int32_t m_bMonster = 0;
    uint32_t m_uMonsterType = 0;
    uint32_t m_uMonsterSoundType = 0;
    std::string m_sMonsterFolder;
    bool m_bFemale = true;
    std::string m_sSubWeapon = "weapon1";
    script::VREFT<Item> m_pBindItem;
    LM3D_RenderAble* m_pBindObj = nullptr;
    float m_fVariant[kSoundRows][kVariants] = {};
    float m_fMinDistance = 10.0f;
    float m_fMaxDistance = 40.0f;
    int32_t m_iScene = -1;
    int32_t m_iSelf = 0;
    int32_t m_iRoleId = -1;
    int32_t m_iRoleDefId = -1;
    HeldFace<GlobalSoundMgrInterface> m_MusicMgr;
    HeldFace<EffectManagerInterface> m_EffMgr;
    xref<TBDATA::CDBTable> m_effSnd;
    SX_FX_EnvReverb m_Reverb{};
    int32_t m_bAttackSounds = 1;
    std::string m_sWaist;
    std::string m_sShoe;
    xref<TBDATA::CDBRow> m_showRow;
    int32_t m_iDefaultWaist = -1;
    int32_t m_iDefaultLegs = -1;
    int32_t m_iLastReverbId = -1;
    int32_t m_iLastVoice = -10;
    float m_fChatHeight = 0.0f;
    // The first voice of the last sound started, as a sound manager handle.
    int64_t m_hLastVoice = 0;
    uint32_t m_uLastChat = 0;
    uint32_t m_uChatDuration = 0;
};
