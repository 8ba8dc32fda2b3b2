#pragma once
// The skill tree panel. SkillTree ("SkillTree") holds the node items of one
// class's tree, applies the learned skill codes the page hands it and
// forwards a code to the server ("AddSkillBinary"). SkillNode ("SkillNode")
// is one skill: it reads its SkillDef row and level rows from the class's
// skill database and drives its look through the procedures of the page's
// node class "SkillIcon" (derived from SkillNode); "LevelUp" asks the
// server for the next level ("SkillLevUp"). Messages go through the own
// body; without one nothing is sent. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "item.h"
#include "scrivomembers.h"
#include "tbdata.h"
#include "util/liveref.h"

// A skill at a level as one number: class * 100000 + skill id * 100 +
// level, and its parts.
struct SkillCode
{
    int32_t code = -1;
    uint16_t skillId = 0;
    uint16_t level = 0;
    uint16_t classId = 0;

    SkillCode() = default;
    explicit SkillCode(int32_t value);
    static int32_t Pack(uint16_t classId, uint16_t skillId, uint16_t level);
};

class SkillNode : public Item
{
    LUMO_SCRIPT_CLASS(SkillNode, "SkillNode", Item, Item)
    SCRIVO_MEMBER_TABLE(SkillNode, Item)

public:
    SkillNode() = default;
    ~SkillNode() override = default;

    void OnCreated() override {}
    bool OnDelete() override;

    // Browse form of the skill at its top level, placed at (x, y); false
    // without own body or SkillDef row.
    bool OnInit(uint16_t classId, uint16_t skillId, int x, int y);
    // The learned form of the code; false without own body or SkillDef row.
    bool ApplySkillCode(int32_t code);
    void ShowLevel(int level);
    // Learned, or the next level open to the role (its requirement met and
    // its condition, when it has one, holding on the own body).
    bool CanShow();
    void ShowIcon();
    void ShowBrowseIcon();
    void Refresh()
    {
        ShowIcon();
        SetDragData();
    }
    // The related level row of the node's level; none when missing.
    xref<TBDATA::CDBRow> FindLevelRow(const TBDATA::CDBRow& def);
    void SetDragData();
    // Sends "SkillLevUp" with the next level's code; nothing for a browse
    // node or without own body.
    void LevelUp();
    // The node's SkillDef row; not valid without own body.
    TBDATA::CDBRow OpenSkillDef();
    // The class's skill database: a, the class in three digits (50 added
    // below 50 when the role's skill flag is 0), user.mdb.
    std::string SkillDbName();

    xref<TBDATA::CRelateTable> m_Relations;
    uint16_t m_wSkillId = 65535;
    int32_t m_iCode = -1;
    uint16_t m_wLevel = 65535;
    uint16_t m_wClass = 65535;
    int32_t m_iMaxLevel = 0;
    uint8_t m_bBrowse = 1;
    int32_t m_iLearnedLevel = 0;
};

class SkillTree : public Item
{
    LUMO_SCRIPT_CLASS(SkillTree, "SkillTree", Item, Item)
    SCRIVO_MEMBER_TABLE(SkillTree, Item)

public:
    SkillTree() = default;
    ~SkillTree() override = default;

    void OnCreated() override {}
    bool OnDelete() override;

    // One blank node per SkillDef row of the database, then every node's
    // icon.
    void OnInit(const char* database);
    void SetId(int kind, int value);
    // A node of the skill at (x, y); listed even when it finds no data.
    void SkillIcon(int skillId, int x, int y);
    void Clear();
    void RefreshNodes();
    void Update();
    // False without own body.
    bool AddSkillBinary(int32_t code);
    void InitSkillBinary(const char* codes);
    // The first listed node of the skill; null when none.
    SkillNode* FindNode(uint16_t skillId);

    uint16_t m_wClass = 65535;
    // The nodes in creation order; a node the page deleted reads as none
    // and is dropped at the next walk.
    std::vector<LiveRef<SkillNode>> m_Nodes;

private:
    SkillNode* NewNode();
    // The live nodes, the deleted ones dropped.
    std::vector<SkillNode*> LiveNodes();
};
