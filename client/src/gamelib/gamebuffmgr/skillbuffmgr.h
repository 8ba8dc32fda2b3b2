#pragma once
// CSkillBuffMgr ("CSkillPoint"): the player character's skills. From
// SETBODYID on it reads the role's skill binary (rolesvp column 39 of
// k_g_server.mdb: base points, then one 58-byte record per specialisation
// with its points and 50 learned levels) and the class's skill database
// ("a" + class + "user.mdb": SkillDef, SkillLev). It answers the interface's
// questions about learned skills and points, keeps the extra levels the
// server grants, decides whether a skill may be used now and hands it to the
// state machine, keeps one cooldown per skill, and keeps the binary in step
// with the server (whole or record-wise replacement, points, learned levels,
// resets and deletions proved by a hash of the result).
//
// The binary belongs to the server and arrives as outside input: every
// payload shorter than its fields is ignored with a trace, every record is
// read inside the stored length, and a binary that would outgrow the
// column's 16-bit length is refused with the stored one kept. Main thread
// only.
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "item.h"
#include "scrivomembers.h"

struct ShareDt;

// The skill binary's layout, over bytes that may come from anywhere.
namespace skillbinary
{
inline constexpr size_t kHeaderSize = 4;
inline constexpr size_t kRecordSize = 58;
inline constexpr size_t kLevels = 50;
// The column's length is 16-bit.
inline constexpr size_t kMaxSize = 65535;

// One specialisation record (packed, little-endian).
struct SpecializeRecord
{
    uint16_t reserved = 0;
    uint16_t remain = 0; // remaining points
    uint16_t extra = 0;  // extra points of this specialisation
    uint8_t id = 0;      // the specialisation (a class)
    uint8_t order = 0;   // position key and label
    uint8_t levels[kLevels] = {};

    void Write(uint8_t* out) const;
    static SpecializeRecord Read(const uint8_t* in);
    std::string Bytes() const;
    // The learned level of skill index 1-50; 0 outside.
    int Level(int index) const { return index >= 1 && index <= int(kLevels) ? levels[index - 1] : 0; }
};

// Records wholly inside the length.
inline size_t RecordCount(size_t length)
{
    return length > kHeaderSize ? (length - kHeaderSize) / kRecordSize : 0;
}
inline const uint8_t* RecordAt(const uint8_t* binary, size_t i)
{
    return binary + kHeaderSize + i * kRecordSize;
}
// The first record of the id (0: the first record); -1 when none.
int IndexOfId(const uint8_t* binary, size_t length, int id);
// The first record of the order number; -1 when none.
int IndexOfOrder(const uint8_t* binary, size_t length, int order);
// The learned level of skill index 1-50 in a record; 0 outside.
inline int LevelOf(const uint8_t* record, int index)
{
    return index >= 1 && index <= int(kLevels) ? record[8 + index - 1] : 0;
}
uint16_t BasePoints(const uint8_t* binary, size_t length);

// A skill code: class * 100000 + index * 100 + level.
struct SkillParts
{
    int32_t cls = 0;
    int32_t index = 0;
    int32_t level = 0;
};
inline SkillParts Split(int32_t code)
{
    const uint32_t u = uint32_t(code);
    return {int32_t(u / 100000), int32_t(u / 100 % 1000), int32_t(u % 100)};
}
// Packed at full width: a total level may pass 99.
inline int64_t Pack(int64_t cls, int64_t index, int64_t level)
{
    return cls * 100000 + index * 100 + level;
}
// 32-bit FNV-1a of the bytes, the engine's name hash with an explicit count.
uint32_t Hash(const void* bytes, size_t length);
} // namespace skillbinary

class CSkillBuffMgr : public Item
{
    LUMO_SCRIPT_CLASS(CSkillBuffMgr, "CSkillBuffMgr", Item, Item)
    SCRIVO_MEMBER_TABLE(CSkillBuffMgr, Item)

public:
    // One skill's cooldown, keyed by its base code.
    struct SkillCdEntry
    {
        int64_t lastUse = 0; // own body's clock, ms
        int32_t cut = 0;     // seconds taken off by the server
    };

    static constexpr int kBinaryColumn = 39;
    static constexpr int kDbFlagColumn = 2;
    static constexpr int kClassColumn = 5;
    static constexpr int kClassDbColumn = 6;

    CSkillBuffMgr() = default;
    ~CSkillBuffMgr() override = default;

    // The body, through which every message goes.
    virtual Item* getOwner() { return getParent(); }
    long netFun(int id, const char* data, IOMSG* msg) override;
    // The server messages netFun handles.
    static std::span<const int> netFunIds();

    // ---- binding and queries ----
    // Binds the role's rows (none: the role id is kept, the manager stays
    // unbound); nothing under a parent whose object type is not 1.
    void SetBodyId(int32_t roleId, ShareDt* rows);
    bool IsBound() const { return m_rows != nullptr; }
    int32_t RoleId() const { return m_roleId; }
    int32_t Class() const { return m_class; }
    int32_t CurrentSpecialize() const { return m_curSpecialize; }
    int32_t SpecializeKey() const { return m_specializeKey; }
    int32_t PendingSkill() const { return m_pendingSkill; }

    // The stored binary (empty without rows).
    std::string Binary() const;
    int GetSkill(int32_t code) const;
    int GetCurLev(int32_t code) const;
    int GetTotalLev(int32_t code) const;
    int64_t GetSkillOriMaxLev(int32_t code) const;
    int64_t GetSkillMaxLev(int32_t code) const;
    int GetRemainSp(int32_t id) const;
    int GetSpecializeNum() const;
    int ExtraLevels(int32_t baseCode) const;
    // The record of the id (0: the first), copied; false when none.
    bool FindSpecialize(int32_t id, skillbinary::SpecializeRecord& out) const;
    int GetSpecializeOrder(int32_t id) const;
    // As FindSpecialize by order number; a found record becomes current.
    bool FindSpecializeByOrder(int32_t order, skillbinary::SpecializeRecord& out);
    int GetSpecializeByOrder(int32_t order) const;
    // The codes of the class's SkillDef rows with their learned levels,
    // comma-separated; empty without rows or record.
    std::string GetCurSkillStr(int32_t id) const;
    void RefreshSkillTree(int32_t id);
    void SetSpToUI(int32_t id);
    void AddExtSkillLev(int32_t cls, int32_t index, int32_t n);
    void DelExtSkillLev(int32_t cls, int32_t index, int32_t n);

    // ---- use and cooldowns ----
    // The use check; tips for the player, nothing to the caller.
    void UseSkill(int32_t code, const std::string& state);
    // True (cooldown started, use sent) for the pending skill.
    bool ExecSkill(int32_t code);
    int GetCDTm(int32_t code) const;
    int64_t IsCDing(int32_t code) const;
    void StartCooldown(int32_t code);
    const SkillCdEntry* Cooldown(int32_t baseCode) const;
    // The own body's clock; 0 without an own body.
    static int64_t Now();
    // The type of the logic map the body's display map holds; false outside
    // one (skillmap.cpp).
    static bool MapTypeOf(Item* body, int& type);

    // ---- synchronisation ----
    void GetSpecialize(int32_t order);
    void SendAddSkillBinary(uint32_t x);
    void SendIsSpecializeExist(uint32_t x);
    // Store the binary; false (stored one kept) beyond the column's limit
    // or without rows.
    bool WriteBinary(const std::string& bytes);
    bool AppendSkillBinary(const skillbinary::SpecializeRecord& record);
    void ReplaceSkillBinary(const skillbinary::SpecializeRecord& record);
    void AddSBSucceed(uint16_t points, uint8_t id, uint8_t order);
    void HaveNoSkill(const uint8_t* header);
    void AddOriSkillPoint(int32_t n, int32_t id);
    void LevelUpSucceed(int32_t code);
    void ClearSkill(int32_t n);
    void DeleteSP(int32_t id);
    void VerifyFail(int32_t kind, int32_t id, const std::string& bytes);

protected:
    // Every message to the server: through the body (ItemIo::tos), counted
    // in flow counter 0.
    virtual void sendToServer(const char* name, const std::string& payload);

private:
    // The binary's bytes and length straight from the row (null without).
    const uint8_t* binary(size_t& length) const;
    // The class database named from a class and the row's flag.
    std::string classDb(int32_t cls) const;
    Item* uiItem(const char* name, int depth) const;
    void tip(Item* tips, int id);
    void send(const char* name, const std::string& payload);
    void sendVerify(uint32_t kind, int32_t id, uint32_t hash);
    void initSkillPanel(int32_t id, bool onlyWithSkills);
    void ownerPrc(const char* name, long value);

    std::unordered_map<int32_t, int32_t> m_extraLevels;
    ShareDt* m_rows = nullptr;
    int32_t m_roleId = 0;
    int32_t m_class = 0;
    std::unordered_map<int32_t, SkillCdEntry> m_cooldowns;
    int32_t m_curSpecialize = 0;
    int32_t m_specializeKey = 0;
    int32_t m_pendingSkill = 0;
};
