/*
 * Turns requests into sound file paths and plays each path on its own pooled 3D sound. PlaySound
 * and PlayEffSound collect paths from the folders set earlier, the probability rows and the
 * eff_snd table, while PlayNpcChat builds one path itself; all of them get their sounds through
 * TakeSound. OnCreat loads the rows that DrawVariant reads, so a draw before it finds zeros and
 * stays silent. SetMen must come before SetMonsterType, which reads monster data only when the
 * flag is set. The waist and shoe folders are shared by setters, appearance changes and path
 * building, and an empty one means silence.
 */
#include "effect/soundmanager.h"

#include <cstdlib>

#include "actioninterface.h"
#include "effect/effectgroup.h"
#include "effect/effectmanager.h"
#include "effect/effitems.h"
#include "effect/effmodellinks.h"
#include "effect/efftools.h"
#include "effect/sndvariants.h"
#include "gamestatic/gamestatic.h"
#include "ixprobe.h"
#include "lm3drenderable.h"
#include "lm3dskinmodel.h"
#include "lm3dsound.h"
#include "subeffectinterface.h"
#include "system.h"
#include "winmsgbox.h"

namespace
{
ixprobe* probe()
{
    return ixprobe::getInstance();
}

// Indexed directly by the weapon index, so the order is part of the data: moving an entry sends
// existing indexes to another folder.
constexpr const char* kWeaponFolders[] = {"default", "pianshou",   "shuangdao",  "taidao",
                                          "dajian",  "changqiang", "chongqiang", "chuizi",
                                          "qingnu",  "zhongnu",    "gongjian",   "fazhang"};
// Counted from the array, here 12, so the range check in SetWeapon follows when a folder is added.
constexpr unsigned kWeapons = sizeof(kWeaponFolders) / sizeof(kWeaponFolders[0]);
// The position is the voice kind and also its row in the probability table. VoiceFolder checks
// against kVoiceKinds, not the array size, so the two must stay equal.
constexpr const char* kVoiceFolders[] = {"gongji", "zhonggongji", "yingzhi", "beidafei", "chuanqi", "hot"};
// Codes 0 to 7 are accepted; a larger range needs new cases in EnvironmentLetter, or the new codes
// will sound like code 0.
constexpr unsigned kEnvironments = 8;
constexpr int kLastPreset = 999;

const char* VoiceFolder(int kind)
{
    return kind >= 0 && kind < SoundManager::kVoiceKinds ? kVoiceFolders[kind] : "default";
}

// The letter becomes the middle one of the suffix that PlaySound builds for kind 6. Code 0 has no
// case of its own and takes the default, "L".
const char* EnvironmentLetter(unsigned code)
{
    switch (code)
    {
    case 1:
        return "F";
    case 2:
        return "S";
    case 3:
        return "W";
    case 4:
        return "D";
    case 5:
        return "B";
    case 6:
        return "G";
    case 7:
        return "C";
    default:
        return "L";
    }
}

// Variants count from 0 but the files from 1: variant 0 is "1.wav" and variant 9 is "10.wav".
std::string Numbered(int variant)
{
    return std::to_string(variant + 1) + ".wav";
}

// The offset goes into the fourth row, the layout for row vectors multiplied from the left.
K3Matrix4 Translation(float x, float y, float z)
{
    K3Matrix4 m = K3Matrix4::IDENTITY;
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

// The script object of a render object, asked whether it is of that class.
bool IsA(LM3D_RenderAble* object, const char* className)
{
    // A cross cast, since the render class need not derive from the script class. A null object or
    // one without a script side simply answers false.
    auto* script = dynamic_cast<script::ScriptObject*>(object);
    return script && script->QueryInterface(className);
}
} // namespace

SoundManager::SoundManager() = default;

SoundManager::~SoundManager()
{
    // OnDelete normally ran; a manager destroyed without it still lets its
    // row and sounds go.
    StopListening();
    // Runs from the end and tests the index again, so it stays in range even if Stop shortens the
    // list by one or more entries.
    for (size_t i = GetUsers().size(); i-- > 0;)
        if (i < GetUsers().size())
            GetUsers()[i]->Stop();
    DetachUsers();
}

// A caller may pass a null out just to ask. The pointer is cast to the interface base before it
// becomes void*, because with several bases its address can differ from this; the receiver must
// cast back to exactly that type.
int SoundManager::QueryInterface2(uint64_t id, void** out)
{
    if (id == SoundManagerInterface::kId)
    {
        if (out)
            *out = static_cast<SoundManagerInterface*>(this);
        return 1;
    }
    if (out)
        *out = nullptr;
    return 0;
}

// ---- life ----

void SoundManager::OnCreat()
{
    std::srand(unsigned(System::currentTimeMillis()));
    TBDATA::CDBTable table(CGameStatic::kClientDb, "snd_rand", true);
    const int rows = table.GetRowCount();
    // Rows past the ninth are ignored. A missing or invalid row keeps its zero sums, and no draw
    // is below 0, so that sound kind is silent.
    for (int r = 0; r < kSoundRows && r < rows; ++r)
    {
        xref<TBDATA::CDBRow> row = table.GetRow(r);
        if (!row || !row->IsValid())
            continue;
        float probabilities[kVariants];
        // Column 0 is skipped; the ten probabilities are in columns 1 to 10.
        for (int j = 0; j < kVariants; ++j)
            probabilities[j] = row->GetFloat(j + 1);
        // A refused row is reported but its partial sums stay in use. With 0.6 and 0.6 the sums
        // are 0.6, 1.2 and then zeros: a draw of 0 still gives variant 0, and any higher draw is
        // above the last sum and gives none.
        if (!sndvariants::SumRow(probabilities, m_fVariant[r]))
        {
            const std::string text = "SoundManager::随机数>1 : type " + std::to_string(r);
            MessageBoxA(nullptr, text.c_str(), "错误", MB_OK);
        }
    }
    SetFX(0);
    Item::OnCreat();
}

// The sounds leave work while they are still listed as users, and only then is the list dropped.
// The end of the boss fight is reported before Item::OnDelete, since MusicMgr may still need this
// item's group to find the receiver.
bool SoundManager::OnDelete()
{
    for (size_t i = GetUsers().size(); i-- > 0;)
    {
        if (i >= GetUsers().size())
            continue;
        if (auto* sound = dynamic_cast<KS3DSound*>(GetUsers()[i]))
            EffectGroup::ItemOutOfWork(sound);
    }
    DetachUsers();
    StopListening();
    BossFighting(m_iRoleId, false);
    return Item::OnDelete();
}

// Clearing the pointer makes a second call harmless, which matters because both OnDelete and the
// destructor call this.
void SoundManager::StopListening()
{
    if (m_showRow)
        m_showRow->DelEvent(this);
    m_showRow = nullptr;
}

// ---- own operations ----

bool SoundManager::SetWeapon(unsigned index)
{
    // The index is unsigned, so a negative number passed by a caller arrives as a huge one and is
    // refused too.
    if (index >= kWeapons)
        return false;
    m_uWeapon = index;
    m_sWeaponFolder = kWeaponFolders[index];
    return true;
}

// A missing row leaves both distances as they were, so the defaults or the values of an earlier
// key go on applying.
void SoundManager::ReadDistances(int key)
{
    const int32_t k = key;
    TBDATA::CDBRow row(CGameStatic::kClientDb, "snd_distance", 0, &k, 0);
    if (!row.IsValid())
        return;
    m_fMinDistance = row.GetFloat(1);
    m_fMaxDistance = row.GetFloat(2);
}

// For a monster only the flag is set, as its distances depend on the type that SetMonsterType
// brings. A human reads the row with key -1 at once.
void SoundManager::SetMen(int monster)
{
    if (monster)
    {
        m_bMonster = 1;
        return;
    }
    m_bMonster = 0;
    ReadDistances(-1);
}

bool SoundManager::SetMonsterType(unsigned type)
{
    m_uMonsterType = type;
    // Only the last three digits choose the sound type: 12045 is looked up as 45. Several monster
    // types can therefore share one sound folder.
    m_uMonsterSoundType = unsigned(EffTools::GetEffMonsterFile(int(type % 1000)));
    m_sMonsterFolder = std::to_string(m_uMonsterSoundType);
    if (m_bMonster != 1)
        return true;
    int32_t key = int32_t(m_uMonsterSoundType);
    // The row of the shared sound type wins; without one, the full type number is the key, not its
    // last three digits.
    if (TBDATA::CDBRow(CGameStatic::kClientDb, "snd_distance", 0, &key, 0).IsValid())
        ReadDistances(key);
    else
        ReadDistances(int(type));
    // A row here silences the "attack" entries that GetVectorSndFromEff would otherwise turn into
    // sounds.
    if (TBDATA::CDBRow(CGameStatic::kClientDb, "snd_notskin", 0, &key, 0).IsValid())
        m_bAttackSounds = 0;
    return true;
}

bool SoundManager::SetSex(int female)
{
    m_bFemale = female != 0;
    return true;
}

// ---- SoundManagerInterface ----

bool SoundManager::SetBags(const char* folder)
{
    // Null is refused, but an empty string is accepted and switches the waist sounds off.
    if (!folder)
        return false;
    m_sWaist = folder;
    return true;
}

bool SoundManager::SetShoe(const char* folder)
{
    if (!folder)
        return false;
    m_sShoe = folder;
    return true;
}

bool SoundManager::SetSubWeapon(const char* folder)
{
    if (!folder)
        return false;
    m_sSubWeapon = folder;
    return true;
}

bool SoundManager::SetBindObj(LM3D_RenderAble* object)
{
    if (!object)
        return false;
    // Two views of one object: the raw pointer is what callers get, the item reference tells
    // whether it still exists. For an object that is no Item the reference is null, and GetBindObj
    // then answers null.
    m_pBindObj = object;
    m_pBindItem = dynamic_cast<Item*>(object);
    return true;
}

LM3D_RenderAble* SoundManager::GetBindObj() const
{
    if (!m_pBindItem || m_pBindItem->isDestroyed())
        return nullptr;
    return m_pBindObj;
}

bool SoundManager::SetEnvironment(unsigned code)
{
    if (code >= kEnvironments)
        return false;
    m_uEnvironment = code;
    return true;
}

int SoundManager::DrawVariant(int row) const
{
    if (row < 0 || row >= kSoundRows)
        return -1;
    // The draw is one of 0.00, 0.01 up to 0.99. With probabilities 0.5 and 0.3 the sums are 0.5,
    // 0.8 and 0.8 to the end: 0.49 gives variant 0, 0.50 gives variant 1, and 0.90 gives -1.
    const float x = float(std::rand() % 100) / 100.0f;
    return sndvariants::VariantOfDraw(m_fVariant[row], x);
}

// The switch only gathers paths and the loop at the end plays them, so a case that finds nothing
// to play just leaves the list empty. Kinds 6 to 9 go through eff_snd and may yield several files
// for one request.
void SoundManager::PlaySound(int kind, const char* name, const char* bone, int part, bool follow, float x,
                             float y, float z)
{
    if (!m_bCreate || !name)
        return;
    const std::string& P = m_sSoundPath;
    std::vector<std::string> paths;
    auto effectSounds = [&](const std::string& letters)
    {
        const std::string eff = name + letters + ".k3f";
        probe()->traceLevel(kEffectTraceLevel, "音效：ComposeSndPath strEff %s\n", eff.c_str());
        paths = GetVectorSndFromEff(eff);
    };
    switch (kind)
    {
    // Monsters use one folder for both kinds. For humans kind 2 also depends on the weapon: with
    // the initial folders, a name is looked for under /arm/default/weapon1/.
    case 1:
    case 2:
        if (m_bMonster)
            paths.push_back(P + "/guaiwu/" + m_sMonsterFolder + "/" + name);
        else if (kind == 1)
            paths.push_back(P + "/act/" + name);
        else
            paths.push_back(P + "/arm/" + m_sWeaponFolder + "/" + m_sSubWeapon + "/" + name);
        break;
    case 3:
    {
        if (m_bMonster)
            break;
        // The name carries the voice kind as a decimal number. Text without leading digits reads
        // as 0 and so selects the first voice kind.
        const long v = std::strtol(name, nullptr, 10);
        if (v < 0 || v >= kVoiceKinds)
        {
            const std::string text = "SoundManager::iInfo>=VOICETYPE_VOICEMAX 6 iInfo为" + std::to_string(v);
            MessageBoxA(nullptr, text.c_str(), "错误", MB_OK);
            break;
        }
        // This first draw alone decides on silence by chance. In the loop below, -1 counts as a
        // failed try and is drawn again.
        int variant = DrawVariant(int(v));
        if (variant < 0)
            break;
        // The same voice twice in a row sounds mechanical; a row that can
        // give nothing else is given up after a few draws.
        for (int tries = 0; variant == m_iLastVoice || variant < 0; ++tries)
        {
            if (tries >= kVoiceRedraws)
                return;
            variant = DrawVariant(int(v));
        }
        // One value serves all voice kinds, so variant 3 of one kind also blocks variant 3 of the
        // next. It starts at -10, which no draw can equal.
        m_iLastVoice = variant;
        paths.push_back(P + "/voice/" + (m_bFemale ? "women/" : "men/") + VoiceFolder(int(v)) + "/" +
                        Numbered(variant));
        break;
    }
    case 4:
    {
        if (m_sWaist.empty())
        {
            probe()->traceLevel(kEffectTraceLevel,
                                "SoundManager::PlaySound SOUNDTYPE_BAGS , 腰不是可以发声的类型\n");
            break;
        }
        const int variant = DrawVariant(kRowWaist);
        if (variant >= 0)
            paths.push_back(P + "/bags/" + m_sWaist + "/" + Numbered(variant));
        break;
    }
    case 5:
    {
        if (m_bMonster)
            break;
        const int variant = DrawVariant(kRowAttack);
        if (variant >= 0)
            paths.push_back(P + "/arm/" + m_sWeaponFolder + "/attack/" + Numbered(variant));
        break;
    }
    case 6:
        // With environment code 2 and the name "walk", the effect looked up is "walkFST.k3f".
        effectSounds(std::string("F") + EnvironmentLetter(m_uEnvironment) + "T");
        break;
    case 7:
        effectSounds("BF");
        break;
    case 8:
        effectSounds("BI");
        break;
    case 9:
        effectSounds("WI");
        break;
    default:
        break;
    }
    for (const std::string& path : paths)
    {
        probe()->traceLevel(kEffectTraceLevel, "音效：iType %d , pName %s, strSnd %s  environment %u\n", kind,
                            name, path.c_str(), m_uEnvironment);
        SetSound(path.c_str(), bone, part, follow, x, y, z);
    }
}

bool SoundManager::SafeEffectName(const std::string& name)
{
    // The select's words are split at these; a name holding one could add
    // a condition of its own.
    return name.find_first_of(" \t\r\n'\"=<>!") == std::string::npos;
}

std::vector<std::string> SoundManager::GetVectorSndFromEff(const std::string& effectName)
{
    std::vector<std::string> paths;
    // This check must stay ahead of the select, because the name is put into its text without
    // quotes.
    if (effectName.empty() || !SafeEffectName(effectName))
    {
        probe()->traceLevel(kEffectTraceLevel, "音效：effname refused %s\n", effectName.c_str());
        return paths;
    }
    // One table object is made on first use and selected anew on each call. The paths are copied
    // into strings, so a later select does not affect a list already returned.
    if (!m_effSnd)
        m_effSnd = xref<TBDATA::CDBTable>(new TBDATA::CDBTable());
    const std::string sql =
        std::string("SELECT * FROM ") + "eff_snd" + " WHERE " + "effname" + "=" + effectName;
    m_effSnd->Select(CGameStatic::kClientDb, sql.c_str());
    const std::string& P = m_sSoundPath;
    const int count = m_effSnd->GetRowCount();
    for (int i = 0; i < count; ++i)
    {
        xref<TBDATA::CDBRow> row = m_effSnd->GetRow(i);
        if (!row || !row->IsValid())
            continue;
        const char* first = row->GetString(5);
        if (!first)
            continue;
        const std::string column5 = first;
        // Column 5 is either a file name or one of two key words. "attack" picks one of
        // attack1.wav to attack4.wav; "shoe" uses the current shoe folder and its probability row.
        if (column5 == "attack")
        {
            if (m_bAttackSounds)
                paths.push_back(P + "/effectsnd/attack" + std::to_string(std::rand() % 4 + 1) + ".wav");
            continue;
        }
        if (column5 == "shoe")
        {
            if (m_sShoe.empty())
            {
                probe()->traceLevel(kEffectTraceLevel, "SoundManager::PlayEffSound 鞋不是可以发声的类型 \n");
                continue;
            }
            const int variant = DrawVariant(kRowShoe);
            if (variant >= 0)
                paths.push_back(P + "/shoe/" + m_sShoe + "/" + Numbered(variant));
            continue;
        }
        // The files are in columns 5 to 8, each equally likely: n = 3 reads column 7. A null entry
        // falls back to column 5, already known to be present.
        const int n = std::rand() % 4 + 1;
        const char* chosen = row->GetString(4 + n);
        paths.push_back(P + "/effectsnd/" + (chosen ? chosen : first));
    }
    return paths;
}

// Registering the sound as a user lets OnDelete, the destructor and PrepareChangeWeapon reach it
// later. Null comes back when the group has no sound or gives another type.
KS3DSound* SoundManager::TakeSound()
{
    auto* sound = dynamic_cast<KS3DSound*>(EffectGroup::GetSound3d(this));
    if (!sound)
        return nullptr;
    sound->SetOwner(this);
    AddUser(sound);
    EffectGroup::ItemOnWork(sound);
    return sound;
}

// Distances, link and reverb are set before the source, and the voice handle is read after it,
// since it belongs to the new source.
bool SoundManager::SetSound(const char* path, const char* bone, int part, bool follow, float x, float y,
                            float z)
{
    if (!path)
        return false;
    KS3DSound* sound = TakeSound();
    if (!sound)
        return false;
    sound->set_MinDistance(m_fMinDistance);
    sound->set_MaxDistance(m_fMaxDistance);
    LM3D_RenderAble* target = GetBindObj();
    // A part number replaces the body by that part's own object; -1 keeps the whole body. If the
    // part has no render object the target becomes null and nothing is started.
    if (target && part != -1 && IsA(target, "ksAction"))
    {
        void* out = nullptr;
        auto* action = dynamic_cast<Item*>(target);
        if (action && action->QueryInterface2(ActionInterface::kId, &out) && out)
            target = dynamic_cast<LM3D_RenderAble*>(static_cast<ActionInterface*>(out)->GetPartValue(part));
        else
            target = nullptr;
    }
    // Without a target the sound holds no voice and stops at its next update.
    if (!target)
        return false;
    const K3Matrix4 offset = Translation(x, y, z);
    const bool hasBone = bone && *bone;
    // Only a skin model has bones to link to, so for any other target a bone name leads to a null
    // link. An empty bone name counts as no bone.
    auto* skin = hasBone && IsA(target, "LM3D_SkinModel") ? dynamic_cast<LM3D_SkinModel*>(target) : nullptr;
    if (follow && hasBone)
        sound->set_Link(skin ? new LM3D_ModelLink_Bone_F_NS_R(skin, bone, offset) : nullptr);
    else if (follow)
        sound->set_Link(new LM3D_ModelLink_F_NS_R(target, offset));
    else if (hasBone)
        sound->set_Link(skin ? new LM3D_ModelLink_Bone_NF_NS_R(skin, bone, offset) : nullptr);
    else
        sound->set_Link(new LM3D_ModelLink_NF_NS_R(target, offset));
    if (m_bReverbOn)
        sound->SetEnvReverb(&m_Reverb);
    sound->setSrc(path);
    if (hasBone)
        sound->SetWeaponBound(1);
    m_hLastVoice = sound->get_Sound();
    return true;
}

void SoundManager::PlayEffSound(const char* itemKind, const char* effectFile, SubEffectInterface* subEffect)
{
    if (!itemKind || !effectFile || !subEffect || !m_bCreate)
        return;
    for (const std::string& path : GetVectorSndFromEff(effectFile))
    {
        KS3DSound* sound = TakeSound();
        if (!sound)
            continue;
        probe()->traceLevel(kEffectTraceLevel, "音效 特效，%s %d 关联的声音 %s \n", effectFile,
                            int(System::currentTimeMillis()), path.c_str());
        sound->set_MinDistance(m_fMinDistance);
        sound->set_MaxDistance(m_fMaxDistance);
        // Placement is left to the sub effect here, so there is no link and no body is needed,
        // unlike in SetSound.
        sound->SetWeaponBound(subEffect->BindItem(sound, false));
        if (m_bReverbOn)
            sound->SetEnvReverb(&m_Reverb);
        sound->setSrc(path.c_str());
    }
}

void SoundManager::PlayNpcChat(int kind)
{
    probe()->traceLevel(kEffectTraceLevel, "音效：PlayNpcChat iType:%d,iRDefId:%d\n", kind, m_iRoleDefId);
    const uint32_t now = uint32_t(System::currentTimeMillis());
    // Refuses a new line while the last one should still be sounding. Unsigned subtraction stays
    // right when the 32-bit clock wraps: from 4294967040 to 256 gives 512 ms. The duration starts
    // at 0, so the first call passes.
    if (now - m_uLastChat < m_uChatDuration)
        return;
    m_uLastChat = now;
    int greetings = 0, farewells = 0;
    std::string folder;
    EffTools::GetSndNpcChat(m_iRoleDefId, greetings, farewells, folder);
    const char* word = kind == 0 ? "hi" : "bye";
    const int count = kind == 0 ? greetings : farewells;
    // These files count from 0, unlike those of Numbered: a count of 3 gives 0, 1 or 2. A count of
    // zero or less asks for file 1.
    const int index = count > 0 ? std::rand() % count : 1;
    const std::string path =
        m_sSoundPath + "/npc/" + folder + "/" + word + "/" + std::to_string(index) + ".wav";
    // Cleared first, so that if SetSound fails the duration is not taken from an earlier sound.
    // The previous duration then stays in force.
    m_hLastVoice = 0;
    SetSound(path.c_str(), nullptr, -1, true, 0.0f, m_fChatHeight, 0.0f);
    // Seconds become milliseconds to match the clock: 2.5 gives 2500.
    if (SX_Sound* voice = LM3D_Sound::Resolve(m_hLastVoice))
        m_uChatDuration = uint32_t(voice->GetDuration() * 1000.0f);
}

// The id is recorded before the lookup, so GetLastReverbId reports the request even when snd_fx
// has no such row and the reverb stays unchanged. Negative ids take the preset branch.
void SoundManager::SetFX(int id)
{
    m_iLastReverbId = id;
    if (id <= kLastPreset)
    {
        m_Reverb.preset = id;
        return;
    }
    const int32_t key = id;
    TBDATA::CDBRow row(CGameStatic::kClientDb, "snd_fx", 0, &key, 0);
    if (!row.IsValid())
        return;
    // The preset is -1 when the values come from the table, which keeps an earlier preset number
    // from standing beside them.
    m_Reverb.preset = -1;
    DSFXI3DL2Reverb& p = m_Reverb.param;
    p.lRoom = row.GetInt(1);
    p.lRoomHF = row.GetInt(2);
    p.flRoomRolloffFactor = row.GetFloat(3);
    p.flDecayTime = row.GetFloat(4);
    p.flDecayHFRatio = row.GetFloat(5);
    p.lReflections = row.GetInt(6);
    p.flReflectionsDelay = row.GetFloat(7);
    p.lReverb = row.GetInt(8);
    p.flReverbDelay = row.GetFloat(9);
    p.flDiffusion = row.GetFloat(10);
    p.flDensity = row.GetFloat(11);
    p.flHFReference = row.GetFloat(12);
}

GlobalSoundMgrInterface* SoundManager::MusicMgr()
{
    // A search that finds nothing is not remembered, so the music manager may appear later than
    // this item and still be found.
    if (!m_MusicMgr)
    {
        Item* group = getGroup();
        VREF var = group ? group->getOwnVar("_globalsndmgr") : VREF();
        m_MusicMgr = HeldFace<GlobalSoundMgrInterface>::Query(dynamic_cast<Item*>(var.get()));
    }
    return m_MusicMgr.get();
}

void SoundManager::SetScene(int sceneId)
{
    m_iScene = sceneId;
    // 0 means undecided, 1 the player's own character, 2 another one. The answer is fixed by the
    // first call, so the item must already be under its parent by then; without a parent it
    // becomes 2.
    if (m_iSelf == 0)
    {
        Item* parent = getParent();
        m_iSelf = parent && parent->find("selfcharacter", 0) ? 1 : 2;
    }
    if (m_iSelf == 1)
    {
        if (GlobalSoundMgrInterface* music = MusicMgr())
            music->SetSlefScene(sceneId);
        if (EffectManagerInterface* effects = m_EffMgr.get())
            effects->SetAreaCode(sceneId);
    }
    // The scene's reverb is applied for other characters too. A scene without a music row keeps
    // the reverb of the one before.
    const int32_t key = sceneId;
    TBDATA::CDBRow row(CGameStatic::kClientDb, "music", 0, &key, 0);
    if (row.IsValid())
        SetFX(row.GetInt(1));
}

void SoundManager::BossFighting(int roleId, bool fighting)
{
    // The scene sent is the last one given to SetScene, or -1 before the first.
    if (GlobalSoundMgrInterface* music = MusicMgr())
        music->BossFighting(m_iScene, roleId, fighting);
}

void SoundManager::PrepareChangeWeapon()
{
    funtoallsub("PrepareChangeWeapon", script::ARGS(), nullptr, 5);
    // The pooled sounds live under the effect group, not under this item:
    // the ones it started are told directly.
    for (size_t i = GetUsers().size(); i-- > 0;)
        if (i < GetUsers().size())
            if (auto* sound = dynamic_cast<KS3DSound*>(GetUsers()[i]))
                sound->PrepareChangeWeapon();
}

void SoundManager::OnFieldDataChang(TBDATA::CDBRow* row, int field)
{
    if (!row || (field != 6 && field != 7))
        return;
    // The folder is cleared before any lookup, so each early return below leaves that gear silent
    // instead of keeping the sound of the item just taken off.
    const bool waist = field == 6;
    (waist ? m_sWaist : m_sShoe).clear();
    const int id = row->GetInt(field);
    if (waist && id == m_iDefaultWaist)
    {
        probe()->traceLevel(kEffectTraceLevel,
                            "SoundManager::OnFieldDataChang 腰的id为默认的awortid，id为 %d \n", id);
        return;
    }
    if (!waist && id == m_iDefaultLegs)
    {
        probe()->traceLevel(kEffectTraceLevel,
                            "SoundManager::OnFieldDataChang 鞋的id为默认的awortid，id为 %d \n", id);
        return;
    }
    const int32_t key = id;
    // The lookup goes in steps: the field's id finds an ItemDisplay row, its column 0 is matched
    // against both id columns of ItemExtend, and column 0 of the first match is the key in
    // snd_goodstype, whose column 1 names the folder.
    TBDATA::CDBRow display(CGameStatic::kGoodsDb, "ItemDisplay", 1, &key, 0);
    if (!display.IsValid())
    {
        probe()->traceLevel(kEffectTraceLevel,
                            "SoundManager::OnFieldDataChang itemdisplay中找AWTORID0失败，id为 %d \n", id);
        return;
    }
    // Made from an integer, so the text put into the select can hold only digits and a minus sign.
    const std::string d = std::to_string(display.GetInt(0));
    const std::string sql = std::string("SELECT * FROM ") + "ItemExtend" + " WHERE " + "AwtorIdMale" + "=" +
                            d + " OR " + "AwtorIdFemale" + "=" + d;
    TBDATA::CDBTable extend;
    extend.Select(CGameStatic::kGoodsDb, sql.c_str());
    if (extend.GetRowCount() < 1)
    {
        probe()->traceLevel(
            kEffectTraceLevel,
            "SoundManager::OnFieldDataChang ITEMEXTEND中的AWTORIDFEMALE或AWTORIDMALE中没有这个id %d \n",
            display.GetInt(0));
        return;
    }
    xref<TBDATA::CDBRow> first = extend.GetRow(0);
    if (!first || !first->IsValid())
    {
        probe()->traceLevel(kEffectTraceLevel, "SoundManager::OnFieldDataChang itemextend row not ready \n");
        return;
    }
    const int32_t entry = first->GetInt(0);
    TBDATA::CDBRow gear(CGameStatic::kClientDb, "snd_goodstype", 0, &entry, 0);
    // An item without a row or folder here stays silent, as the folder was emptied above.
    if (gear.IsValid())
        if (const char* folder = gear.GetString(1))
            (waist ? m_sWaist : m_sShoe) = folder;
    probe()->traceLevel(kEffectTraceLevel,
                        "SoundManager::OnFieldDataChang bYao %d m_strYaoType %s , m_strShoeType %s \n",
                        waist ? 1 : 0, m_sWaist.c_str(), m_sShoe.c_str());
}
