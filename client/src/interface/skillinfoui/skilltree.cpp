// SkillNode and SkillTree: the skill tree's nodes over the class's skill
// database (SkillDef rows, their SkillLev level rows through the relation
// "SkillRel") and the messages of the panel.
#include "skilltree.h"

#include <cstdlib>
#include <cstring>

#include "gamelib/cbody/gamebody/cgamebody.h"
#include "gamestatic/gamestatic.h"
#include "sharedt.h"
#include "toolset.h"
#include "util/kscutil.h"

namespace
{
constexpr char kSkillDef[] = "SkillDef";
constexpr char kSkillLev[] = "SkillLev";
constexpr char kRelation[] = "SkillRel";
// NewNode creates items of this script class and then asks them for their SkillNode.
constexpr char kNodeClass[] = "SkillIcon";

// The own body's role row; null without own body or rows.
TBDATA::CDBRow* selfRoleRow()
{
    // The returned pointer leads into the body's own shared data. It is not owned and must not be
    // kept beyond the body's life.
    CGameBody* self = CGameBody::SelfBody();
    ShareDt* dt = self ? self->GetShareDt() : nullptr;
    return dt ? &dt->rolesvp : nullptr;
}

// A 4-byte message through the own body, counted in flow counter 0.
bool sendCode(const char* name, int32_t code)
{
    CGameBody* self = CGameBody::SelfBody();
    if (!self)
        return false;
    uint8_t payload[4];
    // The code is written lowest byte first.
    for (int i = 0; i < 4; ++i)
        payload[i] = uint8_t(uint32_t(code) >> (8 * i));
    self->tos(name, payload, int(sizeof payload), 0);
    // The name's length without its terminating zero plus the payload is counted: "SkillLevUp"
    // adds 10 + 4 = 14.
    CGameStatic::FlowStatAdd(uint32_t(std::strlen(name) + sizeof payload), 0);
    return true;
}
} // namespace

SkillCode::SkillCode(int32_t value) : code(value)
{
    // The three parts are filled from the packed value, while code keeps the value itself. Note
    // the order of the arguments: skill, level, class here, but class, skill, level in Pack.
    CGameStatic::UnpackSkillCode(uint32_t(value), skillId, level, classId);
}

int32_t SkillCode::Pack(uint16_t classId, uint16_t skillId, uint16_t level)
{
    return int32_t(CGameStatic::PackSkillCode(classId, skillId, level));
}

// ---- SkillNode ----

bool SkillNode::OnDelete()
{
    // The relation table kept by FindLevelRow is let go before the base class deletes the item.
    m_Relations = nullptr;
    return Item::OnDelete();
}

std::string SkillNode::SkillDbName()
{
    // The file name depends on the node's class and on column 2 of the role row, taken as 0
    // without one. m_wClass must therefore be set before any lookup that uses this name.
    TBDATA::CDBRow* role = selfRoleRow();
    std::string name;
    CGameStatic::MakeAttrFieldName(m_wClass, role ? role->GetInt(2) : 0, name, "user.mdb");
    return name;
}

TBDATA::CDBRow SkillNode::OpenSkillDef()
{
    // Without an own body the caller gets an empty row, so every caller tests IsValid rather than
    // the body.
    if (!CGameBody::SelfBody())
        return TBDATA::CDBRow();
    const int32_t key = m_wSkillId;
    return TBDATA::CDBRow(SkillDbName().c_str(), kSkillDef, 0, &key, 0);
}

// Sets the node up for browsing: the skill is shown at its top level whatever the role has
// learned. The result is false without an own body or a SkillDef row.
bool SkillNode::OnInit(uint16_t classId, uint16_t skillId, int x, int y)
{
    if (!CGameBody::SelfBody())
        return false;
    // Class and skill id come first because OpenSkillDef builds the database name and the key from
    // them. They stay changed even when no row is found.
    m_wClass = classId;
    m_wSkillId = skillId;
    m_wLevel = 0;
    m_iCode = SkillCode::Pack(classId, skillId, 0);
    TBDATA::CDBRow def = OpenSkillDef();
    if (!def.IsValid())
        return false;
    m_iMaxLevel = def.GetInt(4);
    ShowBrowseIcon();
    script::ARGS at{long(x)};
    at.add(long(y));
    scriptprc("SetPos", at);
    // The top level is passed here and to the tooltip below, while m_wLevel and the packed code
    // stay at level 0.
    ShowLevel(m_iMaxLevel);
    script::ARGS hang{long(m_iCode)};
    hang.add(SkillDbName().c_str());
    hang.add(long(m_iMaxLevel));
    scriptprc("SetHangMsg", hang);
    // This flag makes LevelUp do nothing until ApplySkillCode clears it.
    m_bBrowse = 1;
    return true;
}

// Turns the node into one for the role's own skill: the code supplies class, skill and level, and
// the page's script supplies the learned level.
bool SkillNode::ApplySkillCode(int32_t code)
{
    if (!CGameBody::SelfBody())
        return false;
    const SkillCode parts(code);
    m_wClass = parts.classId;
    m_wSkillId = parts.skillId;
    m_wLevel = parts.level;
    m_iCode = code;
    TBDATA::CDBRow def = OpenSkillDef();
    if (!def.IsValid())
        return false;
    m_iMaxLevel = def.GetInt(4);
    // The learned level comes from the page's GetMaxLev procedure. When it gives no value,
    // m_iLearnedLevel keeps what it had.
    const script::CFUNRESULT learned = scriptprc("GetMaxLev", script::ARGS(long(m_iCode)));
    if (learned.hasValue())
        m_iLearnedLevel = int32_t(learned.to_scriptobject()->to_long());
    // The top and learned levels are set before this redraw because ShowIcon compares with the one
    // and CanShow reads the other.
    Refresh();
    ShowLevel(m_iLearnedLevel);
    script::ARGS hang{long(m_iCode)};
    hang.add(SkillDbName().c_str());
    hang.add(long(m_wLevel));
    scriptprc("SetHangMsg", hang);
    m_bBrowse = 0;
    return true;
}

void SkillNode::ShowLevel(int level)
{
    // -1 stands for the learned level; other values are shown as given.
    scriptprc("SetLevel", script::ARGS(long(level == -1 ? m_iLearnedLevel : level)));
}

bool SkillNode::CanShow()
{
    // A learned skill passes at once, without looking at the body, the next level or its condition
    // script.
    if (m_iLearnedLevel > 0)
        return true;
    CGameBody* self = CGameBody::SelfBody();
    if (!self)
        return false;
    // The row is looked up by the packed code plus one, so the packing has to let an increment
    // step the level alone. When no such level exists, the answer is false.
    const int32_t next = m_iCode + 1;
    TBDATA::CDBRow level(SkillDbName().c_str(), kSkillLev, 0, &next, 0);
    if (!level.IsValid())
        return false;
    TBDATA::CDBRow* role = selfRoleRow();
    // The role's column 5 must be at least the level row's column 6; equal values pass.
    if (!role || role->GetInt(5) < level.GetInt(6))
        return false;
    const char* condition = level.GetString(4);
    // Two characters or fewer are no condition.
    if (!condition || std::strlen(condition) < 3)
        return true;
    // The text is copied so that the running script does not depend on the row's buffer.
    const std::string text = condition;
    // Any result other than 0 counts as met, negative ones included. This differs from
    // GamingSkillIcon, which asks for more than 0.
    return Toolset::RunGameScriptFun(self, text.c_str()) != 0;
}

void SkillNode::ShowBrowseIcon()
{
    TBDATA::CDBRow def = OpenSkillDef();
    if (!def.IsValid())
        return;
    const char* icon = def.GetString(7);
    // A missing icon name is sent as an empty text. CanShow is not asked here, so a browse node
    // gets the top-level colours 2 and 7 even for a skill out of the role's reach.
    scriptprc("SetIcon", script::ARGS(icon ? icon : ""));
    scriptprc("SetBorderColor", script::ARGS(2L));
    scriptprc("SetTextColor", script::ARGS(7L));
}

void SkillNode::ShowIcon()
{
    TBDATA::CDBRow def = OpenSkillDef();
    if (!def.IsValid())
        return;
    const char* icon = def.GetString(7);
    scriptprc("SetIcon", script::ARGS(icon ? icon : ""));
    // For a skill not yet learned this may run the level's condition script, so redrawing the tree
    // can run one script per node.
    if (CanShow())
    {
        // At level 5 of 5 the colours are 2 and 7; at level 3 of 5 they are 1 and 5.
        const bool top = m_wLevel == m_iMaxLevel;
        scriptprc("SetBorderColor", script::ARGS(top ? 2L : 1L));
        scriptprc("SetTextColor", script::ARGS(top ? 7L : 5L));
        scriptprc("ShowTopColor", script::ARGS(1L));
    }
    else
    {
        scriptprc("SetBorderColor", script::ARGS(0L));
        scriptprc("SetTextColor", script::ARGS(0L));
        scriptprc("ShowTopColor", script::ARGS(0L));
    }
}

xref<TBDATA::CDBRow> SkillNode::FindLevelRow(const TBDATA::CDBRow& def)
{
    if (!def.IsValid())
        return xref<TBDATA::CDBRow>();
    // The table is kept in the member, so it stays held after the return until the next lookup or
    // OnDelete.
    m_Relations = def.GetRelateTable();
    if (!m_Relations || !m_Relations->SelectRelate(kRelation))
        return xref<TBDATA::CDBRow>();
    for (int i = 0; i < m_Relations->GetRowCount(); ++i)
    {
        xref<TBDATA::CDBRow> row = m_Relations->GetDbRow(i);
        // The first related row whose column 3 equals the node's level wins. Without one the
        // caller gets an empty reference.
        if (row && row->IsValid() && row->GetInt(3) == m_wLevel)
            return row;
    }
    return xref<TBDATA::CDBRow>();
}

void SkillNode::SetDragData()
{
    TBDATA::CDBRow def = OpenSkillDef();
    if (!def.IsValid())
        return;
    const int kind = def.GetInt(6);
    // Kinds 2 and 3 cannot be dragged, nor can a skill whose learned level is 0. The page is still
    // told, with a 0 as the first argument.
    const long draggable = kind != 2 && kind != 3 && m_iLearnedLevel != 0 ? 1 : 0;
    xref<TBDATA::CDBRow> level = FindLevelRow(def);
    // Without a row for the current level the page is not called, so it keeps the drag data it
    // had.
    if (!level || !level->IsValid())
        return;
    // The code is taken from the level row, and later calls such as CanShow count from this value.
    m_iCode = level->GetInt(0);
    script::ARGS args{draggable};
    args.add(long(m_iCode));
    scriptprc("SetDragData", args);
}

void SkillNode::LevelUp()
{
    if (m_bBrowse)
        return;
    // A node at level 3 asks for level 4. Its own level does not change here; it changes when a
    // new code reaches ApplySkillCode.
    sendCode("SkillLevUp", SkillCode::Pack(m_wClass, m_wSkillId, uint16_t(m_wLevel + 1)));
}

const script::MemberTable& SkillNode::scriptMemberTable()
{
    using M = script::Members<SkillNode>;
    using script::MemberArgs;
    using script::Ret;
    // The method entries are what scripts call on a node. The event entries are procedures the
    // page supplies and scriptprc calls by name, so both spellings have to agree.
    static const script::MemberTable t = script::MemberTable::make<SkillNode, Item>({
        M::method("LevelUp",
                  [](SkillNode& n, MemberArgs& a)
                  {
                      if (a.count() > 0)
                          return Ret::err();
                      n.LevelUp();
                      return Ret::ok();
                  })
            .doc("() asks the server for the learned skill's next level (SkillLevUp); nothing for a browse "
                 "node"),
        M::method("CanShow", [](SkillNode& n, MemberArgs&) { return Ret::integer(n.CanShow() ? 1 : 0); })
            .doc("() 1 when the skill is learned or its next level is open to the role, else 0"),
        M::event("SetIcon", "(icon text) the skill's icon"),
        M::event("SetBorderColor", "(colour number) 0 out of reach, 1 learnable, 2 top level or browse"),
        M::event("SetTextColor", "(colour number) 0 out of reach, 5 learnable, 7 top level or browse"),
        M::event("ShowTopColor", "(1 or 0) whether the skill can be shown"),
        M::event("SetPos", "(x, y) the node's place"),
        M::event("SetLevel", "(level) the level shown"),
        M::event("SetHangMsg", "(skill code, skill database, level) the tooltip's data"),
        M::event("SetDragData", "(draggable, skill code) what a drag of the node carries"),
        M::event("GetMaxLev", "(skill code) must answer the learned level"),
    });
    return t;
}

// ---- SkillTree ----

SkillNode* SkillTree::NewNode()
{
    Item* made = __NEW(__FILE__, __LINE__, kNodeClass, this, true);
    if (!made)
        return nullptr;
    // An item that is no SkillNode gives null. The result is a plain pointer that owns nothing, so
    // callers put it in m_Nodes or hold it while scripts run.
    script::VREF as = made->QueryInterface("SkillNode");
    return dynamic_cast<SkillNode*>(as.get());
}

// Returns a separate list of the nodes still alive and drops dead references from m_Nodes on the
// way. Callers loop over this copy, so scripts that add or delete nodes meanwhile do not disturb
// the loop.
std::vector<SkillNode*> SkillTree::LiveNodes()
{
    std::vector<SkillNode*> live;
    std::vector<LiveRef<SkillNode>> kept;
    for (LiveRef<SkillNode>& ref : m_Nodes)
        if (SkillNode* node = ref.get())
        {
            live.push_back(node);
            kept.push_back(ref);
        }
    m_Nodes.swap(kept);
    return live;
}

bool SkillTree::OnDelete()
{
    // The nodes are deleted while the tree is still whole, before the base class takes it down.
    Clear();
    return Item::OnDelete();
}

void SkillTree::OnInit(const char* database)
{
    TBDATA::CDBTable table(database, kSkillDef, true);
    // Nodes already in the tree stay, so a second call adds to them unless Clear came first. A
    // table that is not ready adds none, but the existing nodes are still redrawn.
    if (table.IsReady())
        for (int i = 0; i < table.GetRowCount(); ++i)
            if (SkillNode* node = NewNode())
            {
                m_Nodes.emplace_back();
                m_Nodes.back() = node;
            }
    RefreshNodes();
}

void SkillTree::SetId(int kind, int value)
{
    // Only the low 16 bits of both values count. The class is used for nodes made later by
    // SkillIcon; existing nodes keep theirs.
    if (uint16_t(kind) == 0)
        m_wClass = uint16_t(value);
}

void SkillTree::SkillIcon(int skillId, int x, int y)
{
    SkillNode* node = NewNode();
    if (!node)
        return;
    // The reference holds the node while OnInit calls the page's procedures, so that isDestroyed
    // can still be asked afterwards.
    script::VREFT<SkillNode> keep(node);
    // The result is not looked at: a node without a SkillDef row still joins the tree.
    node->OnInit(m_wClass, uint16_t(skillId), x, y);
    // The page's procedures may have deleted it.
    if (!node->isDestroyed())
    {
        m_Nodes.emplace_back();
        m_Nodes.back() = node;
    }
}

void SkillTree::Clear()
{
    for (SkillNode* node : LiveNodes())
        if (!node->isDestroyed())
            node->del();
    m_Nodes.clear();
}

void SkillTree::RefreshNodes()
{
    for (SkillNode* node : LiveNodes())
    {
        // ShowIcon calls the page's procedures, which may delete the node; the reference holds it
        // until the call is over.
        script::VREFT<SkillNode> keep(node);
        if (!node->isDestroyed())
            node->ShowIcon();
    }
}

void SkillTree::Update()
{
    // Unlike RefreshNodes, which only redraws icons and colours, this goes through Refresh.
    for (SkillNode* node : LiveNodes())
    {
        script::VREFT<SkillNode> keep(node);
        if (!node->isDestroyed())
            node->Refresh();
    }
}

bool SkillTree::AddSkillBinary(int32_t code)
{
    return sendCode("AddSkillBinary", code);
}

SkillNode* SkillTree::FindNode(uint16_t skillId)
{
    // When several nodes show the same skill, the first one added is returned, whatever its class.
    for (SkillNode* node : LiveNodes())
        if (node->m_wSkillId == skillId)
            return node;
    return nullptr;
}

void SkillTree::InitSkillBinary(const char* codes)
{
    if (!codes || !*codes)
        return;
    for (const std::string& piece : SplitString(codes, ",", 0))
    {
        // Doubled or trailing commas give empty pieces, which are skipped: "5,,7," yields two
        // codes.
        if (piece.empty())
            continue;
        const int32_t code = std::atoi(piece.c_str());
        // The node is searched by skill id alone, and ApplySkillCode then takes class and level
        // from the code. The search runs anew for each code, so nodes deleted by the previous
        // code's scripts are no longer found; a code without a node is passed over.
        if (SkillNode* node = FindNode(SkillCode(code).skillId))
        {
            script::VREFT<SkillNode> keep(node);
            node->ApplySkillCode(code);
        }
    }
}

const script::MemberTable& SkillTree::scriptMemberTable()
{
    using M = script::Members<SkillTree>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<SkillTree, Item>({
        M::method("OnInit",
                  [](SkillTree& s, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Problems with the database are not reported to the script: it gets ok even
                      // when no node was made.
                      s.OnInit(a.cstr(0));
                      return Ret::ok();
                  })
            .doc("(database file) one blank SkillIcon node per SkillDef row, then every node's icon"),
        M::method("SetId",
                  [](SkillTree& s, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      s.SetId(int(a.toLong(0)), int(a.toLong(1)));
                      return Ret::ok();
                  })
            .doc("(kind, value) kind 0 sets the tree's class; other kinds change nothing"),
        M::method("SkillIcon",
                  [](SkillTree& s, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      s.SkillIcon(int(a.toLong(0)), int(a.toLong(1)), int(a.toLong(2)));
                      return Ret::ok();
                  })
            .doc("(skill id, x, y) a SkillIcon node of the tree's class showing the skill at its top level"),
        M::method("Clear",
                  [](SkillTree& s, MemberArgs& a)
                  {
                      if (a.count() > 0)
                          return Ret::err();
                      s.Clear();
                      return Ret::ok();
                  })
            .doc("() deletes every node"),
        M::method("RefreshNodes",
                  [](SkillTree& s, MemberArgs& a)
                  {
                      if (a.count() > 0)
                          return Ret::err();
                      s.RefreshNodes();
                      return Ret::ok();
                  })
            .doc("() every node's icon and colours again"),
        M::method("Update",
                  [](SkillTree& s, MemberArgs&)
                  {
                      s.Update();
                      return Ret::ok();
                  })
            .doc("() every node's icon, colours and drag data again"),
        M::method("AddSkillBinary",
                  [](SkillTree& s, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // The only failure is a missing own body; ok means the message was handed
                      // over, not that the server accepted it.
                      return s.AddSkillBinary(int32_t(a.toLong(0))) ? Ret::ok() : Ret::err();
                  })
            .doc("(skill code) sends AddSkillBinary with the code; an error without own body"),
        M::method("InitSkillBinary",
                  [](SkillTree& s, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      s.InitSkillBinary(a.cstr(0));
                      return Ret::ok();
                  })
            .doc("(\"code,code...\") each learned code applied to the first node of its skill"),
    });
    return t;
}
