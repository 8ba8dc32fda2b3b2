#pragma once
// CGameBuffMgr ("CDBuffMgr"): one character's buffs. From SETBODYID on it
// keeps the role's buff list in the GBuff column of the role's rolesvp row
// of k_g_server.mdb, 20 bytes a buff. The server adds, refreshes and removes
// buffs with named messages; for each buff the manager runs the designers'
// install and removal scripts of the buffer table (game.mdb) on its parent
// and tells the start script (CGameStatic::AddBuffer, DelBuffer). Scripts
// ask whether buffs are present, how many meet a condition on bufferType,
// and which multipliers the server announced. A reported skill use runs the
// skill's use script; the server's skill point allocation is copied into
// skillpt of GameUI.mdb.
//
// Server messages are outside input: each payload shorter than its fields
// is ignored with a trace and changes nothing. Main thread only.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "buffmgr.h"

class CGameBuffMgr : public BuffMgr
{
    LUMO_SCRIPT_CLASS(CGameBuffMgr, "CGameBuffMgr", BuffMgr, BuffMgr)
    SCRIVO_MEMBER_TABLE(CGameBuffMgr, BuffMgr)

public:
    static constexpr int kRecordSize = 20;
    static constexpr int kSpBufRecord = 21;
    // Pending multiplier overrides kept at most: a server that announces
    // more than it ever asks for does not grow the list without end.
    static constexpr size_t kMaxOverrides = 256;

    // One buff as the list stores it (packed, little-endian).
    struct Record
    {
        uint32_t id = 0;       // key column 0 of buffer
        uint8_t type = 0;      // buffer column 5
        uint32_t duration = 0; // milliseconds
        uint8_t count = 0;
        uint32_t reserved = 0;
        uint16_t column3 = 0;  // buffer column 3
        uint16_t timeMul = 0;  // hundredths
        uint16_t countMul = 0; // hundredths

        void Write(uint8_t* out) const;
        static Record Read(const uint8_t* in);
    };
    struct Override
    {
        uint32_t id = 0;
        float timeMul = 0;
        float countMul = 0;
    };

    CGameBuffMgr() = default;
    ~CGameBuffMgr() override = default;

    int getBuffSz() override { return kRecordSize; }
    int getFixedCode(int, int, int, int) override { return 5; }
    void SetEvent(const uint8_t* record, int kind) override;
    virtual Item* getOwner() { return getParent(); }

    bool OnDelete() override;
    long netFun(int id, const char* data, IOMSG* msg) override;
    // The server messages netFun handles.
    static std::span<const int> netFunIds();

    // SETBODYID with an argument: binds the role's list (a new id only) and
    // opens the shared bufferType table when it is not yet open.
    void SetBodyId(int32_t roleId);
    // Sets a buff: -1 without its buffer row; 0 for a refresh in place;
    // else what add answers.
    int SetBuff(uint32_t id, uint32_t seconds, uint8_t count, uint16_t timeMul, uint16_t countMul);
    // Runs the skill's use script and the parent's "OnSkillUse".
    void SkillUse(uint32_t id);
    // Sends "_GetInitBuf" with the hash of the list; the hash sent.
    uint32_t SelfSet();
    // The number of buffs meeting the condition ("=c.v&!c.v||...").
    int GetBuffTypeNum(const std::string& condition);
    // 1 when a buff of one of the ";"-separated ids is listed.
    int GetOr(const std::string& ids);
    // The multiplier of the first override of the id, which goes; false
    // when there is none.
    bool TakeTimeMul(uint32_t id, float& out);
    bool TakeCountMul(uint32_t id, float& out);
    // Copies whole 21-byte records into skillpt; false (nothing written) for
    // a size that is not a positive multiple of 21.
    bool SpBuf(const uint8_t* data, size_t size);

    int32_t RoleId() const { return m_roleId; }
    const std::vector<Override>& Overrides() const { return m_overrides; }
    // The list's hash as "_GetInitBuf" carries it: 32-bit FNV-1a of the
    // whole records, 0 for an empty list.
    uint32_t ListHash();

    // The shared bufferType table (null until a run's first SETBODYID).
    static TBDATA::CDBTable* BufferTypeTable();

private:
    void addOverride(const Override& o);
    bool takeOverride(uint32_t id, Override& out);

    int32_t m_roleId = 0;
    std::vector<Override> m_overrides;
};
