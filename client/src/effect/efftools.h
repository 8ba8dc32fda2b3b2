#pragma once
// EffTools: the read side of the effect system's data. The effect tables of
// k_g_clinet.mdb (and of a monster's own effect database) read into
// process-wide record caches, the composed-effect definition files and the
// model side-settings files (INI) read into maps by interned file name, and
// the small whole-table lookups of monster scale, blood, small monsters,
// role definition ids, NPC chat sounds and monster effect files. Static
// functions only; main thread only, nothing is locked. Records handed out
// stay valid until their cache entry is replaced by a new read (edit switch
// on), except held main records (HoldSubEffMain), which stay as they are
// until their last holder lets go.
#include <cstdint>
#include <string>
#include <vector>

#include "k3matrix.h"
#include "k3quaternion.h"
#include "k3vector.h"

class ShaderControl;
class LM3D_Movable;
class LM3D_SkinModel;

// The effect definition (effectdef).
struct EffDefInfo
{
    int iFound = 0;
    int iDuration = 100; // milliseconds
    int iEndMode = 1;    // 0 ends after the duration, 2 restarts, else lives until deleted
};

// One relation row of an effect (effect_relation); -1 means none.
struct EffRelationInfo
{
    int iFound = 0;
    int iMainId = -1;
    int iBindId = -1;
    int iTransId = -1;
    int iShaderId = -1; // value-track id (ShaderControl::Init)
};

// The main record of a sub-effect (subeffect_main).
struct SubEffMainInfo
{
    int iFound = 0;
    std::string sFile;
    std::string sKind;   // "fmodel", "skinmodel", "particle", "blade", "light", "compose", "snd"
    std::string sShader; // the third text
    float fValue = 1.0f; // column 4, read but not used
    int iValue = 0;      // column 5, read but not used
    int iDelay = 0;      // start delay, milliseconds
    int iLife = 0;       // milliseconds
};

// A main record as its cache keeps it: with the count of sub-effects that
// read it instead of a copy of their own.
struct SubEffMainEntry : SubEffMainInfo
{
    uint32_t holders = 0;
    // Out of the cache (read again or cleared while held): freed with its
    // last holder.
    uint8_t retired = 0;
};

// The bind record of a sub-effect (subeffect_bind); BindMovable reads it.
struct SubEffBindInfo
{
    int iFound = 0;
    std::string sBone;
    std::string sBone2;
    int iType = 1;
    uint8_t bEnable = 0; // 1 for every record read from a row
    int iPart = -1;      // weapon position, -1 the model itself
};

// The transform record of a sub-effect (subeffect_transform). The loader
// fills the last three members; a sub-effect reads those alone.
struct SubEffTransInfo
{
    int iFound = 0;
    K3Vector3 vScale{1.0f, 1.0f, 1.0f};
    K3Vector3 vTrans{0.0f, 0.0f, 0.0f};
    K3Quaternion qRot{0.0f, 0.0f, 0.0f, 1.0f};
    K3Matrix4 mat = K3Matrix4::IDENTITY;
    K3Vector3 vScale2{1.0f, 1.0f, 1.0f};
    K3Vector3 vTrans2{0.0f, 0.0f, 0.0f};
    K3Vector3 vRot{0.0f, 0.0f, 0.0f}; // pitch, yaw, roll in radians
};

struct EffBloodInfo
{
    std::string sFile;
    int iLife = 0;
};

struct SndNpcChatInfo
{
    int iNpcId = 0;
    int iGreet = 0;
    int iFarewell = 0;
    std::string sFolder;
};

// One element of a composed effect.
struct ComposeEffItemDef
{
    std::string sSrc;
    std::string sType;
    std::string sShader;
    K3Matrix4 mat = K3Matrix4::IDENTITY;
    int iStart = 0;
    int iLast = 100;
    int iRand = 0;
    std::string sFolder; // set by the composed effect, not read from the file
    float fMinDis = 5.0f;
    float fMaxDis = 10.0f;
    float posx = 0, posy = 0, posz = 0;
    float scalex = 1, scaley = 1, scalez = 1;
    float rotatex = 0, rotatey = 0, rotatez = 0;
    float randposx = 0, randposy = 0, randposz = 0;
    float randscalex = 1, randscaley = 1, randscalez = 1;
    float randrotatex = 0, randrotatey = 0, randrotatez = 0;
    std::vector<std::string> vExtraSrc;
    int iBlood = 0;
    int iListener = 0; // set by the composed effect, not read from the file
};

struct EffIniStage
{
    float fStart = 0;
    float fEnd = 0;
    int iLast = 0;
};

// One model side-settings file.
struct EffIniInfo
{
    std::string sSrc;
    int iCircle = 0;
    float fSpeed = 1.0f;
    std::vector<EffIniStage> vStages;
};

class EffTools
{
public:
    static EffDefInfo* FindEffDef(int ownerKey, int effId, const char* dbName, int tableKey);
    static std::vector<EffRelationInfo>* FindEff_RelationVec(int ownerKey, int effId, const char* dbName);
    static SubEffMainInfo* FindSubEffMain(int ownerKey, int mainId);
    // A record FindSubEffMain handed out, kept for reading as it is now: a
    // fresh read (edit switch on) or a cache clear puts a new record in its
    // place and leaves the held one unchanged until it is released as often
    // as it was held.
    static void HoldSubEffMain(const SubEffMainInfo* record) { ++Entry(record)->holders; }
    static void ReleaseSubEffMain(const SubEffMainInfo* record)
    {
        SubEffMainEntry* entry = Entry(record);
        if (--entry->holders == 0 && entry->retired)
            FreeRetiredMain(entry);
    }
    static SubEffBindInfo* FindSubEffBind(int ownerKey, int bindId);
    static SubEffTransInfo* FindSubEffTransform(int ownerKey, int transId);

    // Null for a null path or a file that no map holds.
    static std::vector<ComposeEffItemDef>* FindComposeEff(int ownerKey, const char* path);
    static void LoadComposeEffDir(const char* folder);
    // 1 when the file has a section "eff1", else 0 (the list is left empty).
    static int ParseComposeEff(const char* path, std::vector<ComposeEffItemDef>& out);

    // The file an alpha model or particle loads, its create flag (0 for the
    // name "no"), the stages and speed of its side-settings file.
    static void ResolveEffFile(const char* modelPath, std::string& outPath, uint8_t& create, ShaderControl& track,
                               float& speed);
    // 1 when the file has a section "all" or "effalpha1", else 0.
    static int ReadEffIni(const char* path, EffIniInfo& out);
    static void LoadEffIniDir(const char* folder);
    static void ApplyEffIni(const EffIniInfo& info, std::string& fileName, ShaderControl& track, float& speed);
    static void AddEnvSuffix(std::string& fileName, int env);
    // Identity unless the text is exactly 16 comma-separated numbers.
    static void ParseMatrix(const char* text, K3Matrix4& out);

    static float GetMonsterScale(int monsterType);
    static EffBloodInfo* FindEffBlood(int bloodKey);
    static bool IsMonsterSmall(int monsterType);
    static int GetRDefId(int roleId);
    static void InitRDefId();
    static void InitSndNpcChat();
    static void GetSndNpcChat(int npcId, int& greetings, int& farewells, std::string& folder);
    static void InitEffMonsterFile();
    static int GetEffMonsterFile(int monsterId);
    static int GetEffFileId(int roleDefId);

    // Places or binds a movable from a binding record (its own source file).
    static int BindMovable(LM3D_Movable* movable, uint8_t isParticle, K3Matrix4& offset, LM3D_SkinModel* owner,
                           SubEffBindInfo* bind);

    // The effect database of an effect owner: a monster type below 1000 (as
    // unsigned) has its own "a" + (type + 10000) + "user.mdb", others use
    // k_g_clinet.mdb.
    static std::string EffDbName(int monsterType);

    // Forgets every record cache and folder listing (at the run's end, and
    // between tests), so that the next reader sees its own files and rows.
    static void ClearCaches();

    // The edit switch (SetEffTools_Edit, 0 at the start of every run): at 1
    // every row lookup and composed effect is read again and side-settings
    // come from the model's own file.
    static int m_iEdit;

private:
    // Every record FindSubEffMain hands out is one of its cache's entries.
    static SubEffMainEntry* Entry(const SubEffMainInfo* record)
    {
        return static_cast<SubEffMainEntry*>(const_cast<SubEffMainInfo*>(record));
    }
    static void FreeRetiredMain(SubEffMainEntry* entry);
};
