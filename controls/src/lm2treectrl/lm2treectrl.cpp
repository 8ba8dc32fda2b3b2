// The tree control: the node table, the tree markup, the container and the
// database events.
#include "lm2treectrl/lm2treectrl.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "dbmanage.h"
#include "ixprobe.h"
#include "scrivomembers.h"

// The node table holds shared pointers, so a copy has its own table but shares the node records,
// and it refers to the same container item.
LM2TreeCtrl::LM2TreeCtrl(const LM2TreeCtrl& other)
    : Item(), m_nodes(other.m_nodes), m_roots(other.m_roots), m_nodeClass(other.m_nodeClass),
      m_initName(other.m_initName), m_spacerClass(other.m_spacerClass), m_keyField(other.m_keyField),
      m_parentField(other.m_parentField), m_containerClass(other.m_containerClass),
      m_container(other.m_container), m_lastMarkup(other.m_lastMarkup)
{
}

LM2TreeCtrl& LM2TreeCtrl::operator=(const LM2TreeCtrl& other)
{
    if (this == &other)
        return *this;
    m_nodes = other.m_nodes;
    m_roots = other.m_roots;
    m_nodeClass = other.m_nodeClass;
    m_initName = other.m_initName;
    m_spacerClass = other.m_spacerClass;
    m_keyField = other.m_keyField;
    m_parentField = other.m_parentField;
    m_containerClass = other.m_containerClass;
    m_container = other.m_container;
    m_lastMarkup = other.m_lastMarkup;
    return *this;
}

LM2TreeCtrl::~LM2TreeCtrl() = default;

// The base decides first: when it refuses the deletion, the container is kept and the tree goes on
// working.
bool LM2TreeCtrl::OnDelete()
{
    if (!Item::OnDelete())
        return false;
    m_container = nullptr;
    return true;
}

// The held reference can outlive the item's deletion, so a destroyed container is answered as
// null. Callers use this instead of m_container for that reason.
Item* LM2TreeCtrl::GetContainer() const
{
    Item* c = m_container.get();
    return c && !c->isDestroyed() ? c : nullptr;
}

// Only stores the name; whether such a class exists shows when CreateTreeContainer makes an item
// of it. An empty name is reported and the former class stays.
void LM2TreeCtrl::RegTreeContainer(const char* className)
{
    if (!className || !*className)
    {
        alert("无效的数列表类名");
        return;
    }
    m_containerClass = className;
}

// Adds a node or replaces the one of the same key. Parent and child are not linked here, so a
// parent may be added after its children; CreateTree links them and makes the items. An empty key
// is ignored, and a null parent makes a root.
void LM2TreeCtrl::SetNode(const char* key, const char* parentKey)
{
    if (!key || !*key)
        return;
    auto node = std::make_shared<_tagNodeInfo>();
    node->key = key;
    node->parent = parentKey ? parentKey : "";
    // std::move is only a cast, so node->key can still be read for the lookup; the pointer moves
    // when the assignment runs.
    m_nodes[node->key] = std::move(node);
}

// Takes out this record alone. Its children stay in the table but have no parent to hang from, so
// the next CreateTree leaves them out until the key is added again. The children lists hold plain
// pointers, so they must not be walked between a removal and that rebuild.
void LM2TreeCtrl::DelNode(const char* key)
{
    if (key)
        m_nodes.erase(key);
}

// Empties the table and the roots; the items already on the page stay until a container is
// replaced.
void LM2TreeCtrl::ClearNodeInfo()
{
    m_nodes.clear();
    m_roots.clear();
}

void LM2TreeCtrl::ClearNodeRelation()
{
    // Also with no nodes left: a root list kept from an earlier build would
    // bring removed nodes back.
    for (auto& [key, node] : m_nodes)
        node->children.clear();
    m_roots.clear();
}

// Rebuilds everything on each call: links the nodes, writes the markup, replaces the container and
// loads the markup into it. With no nodes the markup is empty and the new container replaces the
// old tree with nothing.
void LM2TreeCtrl::CreateTree()
{
    ClearNodeRelation();
    for (auto& [key, node] : m_nodes)
    {
        // Roots and siblings come in the order the table is walked in, which also decides which
        // one is the last.
        if (node->parent.empty())
        {
            m_roots.push_back(node);
            continue;
        }
        // A node whose parent is not in the table hangs nowhere and is left out with its branch.
        // So are nodes whose parents form a ring: none of them is a root, so the walk from the
        // roots does not reach them and cannot go round.
        auto parent = m_nodes.find(node->parent);
        if (parent != m_nodes.end())
            parent->second->children.push_back(node.get());
    }
    std::string text;
    for (size_t i = 0; i < m_roots.size(); ++i)
        ParseNodeInfoToTree(text, m_roots[i].get(), i + 1 == m_roots.size());
    // On failure the old container is already gone, while m_lastMarkup still holds the markup of
    // the last build that got a container.
    if (!CreateTreeContainer())
        return;
    m_lastMarkup = text;
    if (Item* container = GetContainer())
        container->lml(text.c_str(), nullptr, false);
}

namespace
{
std::string encodedKey(const std::string& key)
{
    qfx_singlebyte::XString out;
    Item::codeEncode(key.c_str(), out);
    return std::string(static_cast<const char*>(out));
}

// A name the markup reads as one tag or member name: letters, digits, '_',
// '-', ':', '.' and double-byte characters, starting with a letter, '_' or a
// double-byte character.
bool isMarkupName(const char* name)
{
    if (!name || !*name)
        return false;
    // Compared as unsigned: where char is signed, the bytes of double-byte characters would be
    // negative and fail the test against 0x80. "Tree-Node" passes; "1Node" and "a b" do not.
    const auto first = static_cast<unsigned char>(name[0]);
    if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_' || first >= 0x80))
        return false;
    for (const char* p = name; *p; ++p)
    {
        const auto c = static_cast<unsigned char>(*p);
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-' || c == ':' || c == '.' || c >= 0x80;
        if (!ok)
            return false;
    }
    return true;
}
} // namespace

// Appends one root's branch to text. Root A with the single leaf B gives a TreeNode with a TreeBar
// around A, then a TreeDiv with the spacer, B and a treebr, and last the closing of TreeDiv and
// TreeNode.
void LM2TreeCtrl::ParseNodeInfoToTree(std::string& text, _tagNodeInfo* node, bool last)
{
    // Walked with an explicit stack: a long chain of parents must not run
    // the call stack out.
    struct Frame
    {
        // An opened node whose TreeDiv is still to be closed, with the index of the child to write
        // next.
        _tagNodeInfo* node;
        size_t next;
    };
    auto nodeItem = [&](const _tagNodeInfo* n)
    {
        // The encoded key is used twice, as the item's src and as the argument of its init call.
        // The init bracket is left open; the caller closes it.
        const std::string key = encodedKey(n->key);
        text += m_nodeClass;
        text += " src=\"";
        text += key;
        text += "\" ";
        text += m_initName;
        text += "(";
        text += key;
    };
    auto startNode = [&](_tagNodeInfo* n, bool isLast, std::vector<Frame>& stack)
    {
        // Tells the spacer or the TreeBar whether its node is the last among its siblings.
        const char* L = isLast ? "1" : "0";
        // A leaf is written whole and needs no frame. A node with children stays open and is
        // pushed, and the loop below writes the children and closes it.
        if (n->children.empty())
        {
            text += "<";
            text += m_spacerClass;
            text += " init(";
            text += L;
            text += ") /><";
            nodeItem(n);
            text += ") /><treebr/>";
            return;
        }
        text += "<TreeNode><TreeBar init(";
        text += L;
        text += ") ><";
        nodeItem(n);
        text += ") /></TreeBar><TreeDiv init(TreeDiv) >";
        stack.push_back(Frame{n, 0});
    };

    std::vector<Frame> stack;
    startNode(node, last, stack);
    while (!stack.empty())
    {
        Frame& top = stack.back();
        // The children are all written, so the node's two open elements are closed and the walk
        // returns to its parent.
        if (top.next == top.node->children.size())
        {
            text += "</TreeDiv></TreeNode>";
            stack.pop_back();
            continue;
        }
        // Child and last flag are taken before startNode, which may push a frame and move the
        // vector's storage; top must not be used after that call.
        _tagNodeInfo* child = top.node->children[top.next];
        // The index moves on first and is then compared: of 3 children, the one at index 2 raises
        // it to 3 and is the last.
        const bool isLast = ++top.next == top.node->children.size();
        startNode(child, isLast, stack);
    }
}

// Removes the old container before making the new one, so after a failure the control has none and
// GetContainer answers null.
bool LM2TreeCtrl::CreateTreeContainer()
{
    if (Item* old = GetContainer())
        old->del();
    m_container = nullptr;
    if (m_containerClass.empty())
    {
        alert("没有设置树列表容器类");
        return false;
    }
    Item* made = __NEW(__FILE__, __LINE__, m_containerClass.c_str(), this, true);
    // The item can be made and already be destroyed again, so both cases count as a failure.
    if (!made || made->isDestroyed())
    {
        alert("无效的树列表容器");
        return false;
    }
    m_container = made;
    made->setVisible(true);
    return true;
}

// The file's content takes the place of the node table, which is emptied first, even if no
// container can be made after that.
void LM2TreeCtrl::LoadTreeFromFile(const char* file)
{
    ClearNodeInfo();
    if (!CreateTreeContainer())
        return;
    if (Item* container = GetContainer())
        container->load(file, 0);
}

// The names go into the markup as they are, without encoding, so one with a blank or a bracket
// would break it. Each is checked by itself: a null or refused name leaves its former value, and
// the others are still stored.
void LM2TreeCtrl::SetNodeObject(const char* nodeClass, const char* initName, const char* spacerClass)
{
    auto store = [](std::string& field, const char* value, const char* what)
    {
        if (!value)
            return;
        if (!isMarkupName(value))
        {
            ixprobe::getInstance()->trace("LM2TreeCtrl::fun:SetNodeObject %s refused [%s]\n", what, value);
            return;
        }
        field = value;
    };
    store(m_nodeClass, nodeClass, "node class");
    store(m_initName, initName, "init name");
    store(m_spacerClass, spacerClass, "spacer class");
}

// Reads a key or parent field as text. A number of 0 gives an empty text, so a row with parent 0
// becomes a root and one with parent 42 hangs under "42". False comes back for a missing row or
// kind 0; a missing row also leaves out as it was.
bool LM2TreeCtrl::GetRowFieldData(TBDATA::CDBRow* row, int field, std::string& out)
{
    if (!row)
        return false;
    out.clear();
    char number[32];
    switch (const int kind = row->GetFieldKind(field))
    {
    case 0:
        return false;
    case 1:
        if (const int32_t v = row->GetInt(field))
        {
            std::snprintf(number, sizeof number, "%d", v);
            out = number;
        }
        return true;
    case 3:
        // Text is taken as it stands, and a null string leaves out empty.
        if (const char* s = row->GetString(field))
            out = s;
        return true;
    case 5:
        if (const int64_t v = row->GetBigInt(field))
        {
            std::snprintf(number, sizeof number, "%" PRId64, v);
            out = number;
        }
        return true;
    case 6:
        if (const int16_t v = row->GetSmallInt(field))
        {
            std::snprintf(number, sizeof number, "%d", static_cast<int>(v));
            out = number;
        }
        return true;
    default:
    {
        // A negative kind counts as read, with an empty text.
        if (kind < 0)
            return true;
        std::vector<char> buffer(10240, '\0');
        row->GetDataToString(field, buffer.data(), static_cast<int32_t>(buffer.size()));
        // Ends the text whatever was written, so at most 10239 characters are taken over.
        buffer.back() = '\0';
        if (buffer[0] != '\0' && buffer[0] != '0')
            out = buffer.data();
        return true;
    }
    }
}

// Replaces all nodes by those of the table's rows. Without a table the nodes are dropped but no
// build runs, so the items on the page stay as they were.
void LM2TreeCtrl::GetTreeByTable(xref<TBDATA::CDBTable> table)
{
    ClearNodeInfo();
    if (!table)
        return;
    const int count = table->GetRowCount();
    for (int i = 0; i < count; ++i)
    {
        // A row that cannot be had is skipped, and one with an empty key is ignored by SetNode.
        // Rows may come in any order, as the links are made once all are in.
        xref<TBDATA::CDBRow> row = table->GetRow(i);
        if (!row)
            continue;
        std::string key, parent;
        GetRowFieldData(row.get(), m_keyField, key);
        GetRowFieldData(row.get(), m_parentField, parent);
        SetNode(key.c_str(), parent.c_str());
    }
    CreateTree();
}

// Adds or replaces the node of one row and keeps the others, but the whole tree is built again for
// it.
void LM2TreeCtrl::GetTreeByRow(xref<TBDATA::CDBRow> row)
{
    if (!row)
        return;
    std::string key, parent;
    GetRowFieldData(row.get(), m_keyField, key);
    GetRowFieldData(row.get(), m_parentField, parent);
    SetNode(key.c_str(), parent.c_str());
    CreateTree();
}

// The page's script runs before the press is handled and may delete the control, so it is held
// until the base handler has returned.
bool LM2TreeCtrl::OnMouseDownL(MouseEvent* e, int x, int y)
{
    script::VREFT<Item> keep(this);
    scriptprcallsub("OnUnSelect", script::Argument());
    return ItemEvent::OnMouseDownL(e, x, y);
}

// --- Script interface ------------------------------------------------------

struct LM2TreeCtrlScript
{
    using M = script::Members<LM2TreeCtrl>;
    using Args = script::MemberArgs;
    using Ret = script::Ret;

    // An own copy, so that the const char* taken from it is ended by a null for the length of the
    // call.
    static std::string text(const Args& a, int i) { return std::string(a.text(i)); }
    // The wrappers of the database's change calls arrive as script handles.
    static xref<TBDATA::CDBTable> table(const Args& a, int i)
    {
        return xref<TBDATA::CDBTable>(TBDATA::TableFromHandle(static_cast<int64_t>(a.toLong(i))));
    }
    static xref<TBDATA::CDBRow> row(const Args& a, int i)
    {
        return xref<TBDATA::CDBRow>(TBDATA::RowFromHandle(static_cast<int64_t>(a.toLong(i))));
    }

    // Acts on the change value: 0 adds or replaces the row's node, 2 removes it, -1 and 1 leave
    // the tree alone. An unknown value is traced and still answered with ok.
    static Ret tableChanged(LM2TreeCtrl& t, Args& a)
    {
        if (a.count() < 3)
            return Ret::err();
        const xref<TBDATA::CDBTable> held = table(a, 0);
        const xref<TBDATA::CDBRow> changed = row(a, 1);
        const int value = static_cast<int>(a.toLong(2));
        switch (value)
        {
        case 0:
            t.GetTreeByRow(changed);
            break;
        case 2:
        {
            // Without a row the key stays empty; SetNode stores no empty key, so nothing is
            // removed, but the tree is still built again.
            std::string key;
            t.GetRowFieldData(changed.get(), t.m_keyField, key);
            t.DelNode(key.c_str());
            t.CreateTree();
            break;
        }
        case -1:
        case 1:
            break;
        default:
            ixprobe::getInstance()->trace("FUN_DBTABLECHANG 未知操作状态%d\n", value);
            break;
        }
        return Ret::ok();
    }
    // Serves RegDbTableOK and SelectEnd alike: both start from an empty node table.
    static Ret wholeTable(LM2TreeCtrl& t, Args& a)
    {
        if (a.count() < 1)
            return Ret::err();
        t.GetTreeByTable(table(a, 0));
        return Ret::ok();
    }
};

const script::MemberTable& LM2TreeCtrl::scriptMemberTable()
{
    using S = LM2TreeCtrlScript;
    using M = S::M;
    using Ret = S::Ret;
    using Args = S::Args;
    // The methods for page scripts answer ok even when arguments are missing and then do nothing,
    // whereas the table calls answer an error.
    static const script::MemberTable t = script::MemberTable::make<LM2TreeCtrl, Item>({
        M::method("GetTreeViewTop",
                  [](LM2TreeCtrl& t, Args&)
                  {
                      int x = 0, y = 0;
                      t.getView(x, y);
                      // The sign of the view's y is dropped, so the distance is not negative.
                      return Ret::integer(std::abs(y));
                  }).doc("() how far the tree is scrolled down, in pixels"),
        M::method("GetTreeViewLeft",
                  [](LM2TreeCtrl& t, Args&)
                  {
                      int x = 0, y = 0;
                      t.getView(x, y);
                      return Ret::integer(x);
                  }).doc("() how far the tree is scrolled across, in pixels"),
        M::method("RegTreeContainer",
                  [](LM2TreeCtrl& t, Args& a)
                  {
                      if (a.count() >= 1)
                          t.RegTreeContainer(S::text(a, 0).c_str());
                      return Ret::ok();
                  }).doc("(class) the class of the item that holds and lays out the tree (LM2TreeContainer)"),
        M::method("LoadTreeFromFile",
                  [](LM2TreeCtrl& t, Args& a)
                  {
                      if (a.count() >= 1)
                          t.LoadTreeFromFile(S::text(a, 0).c_str());
                      return Ret::ok();
                  }).doc("(file) replaces the tree's container with a new one and loads the page file into it"),
        M::method("SetNodeObject",
                  [](LM2TreeCtrl& t, Args& a)
                  {
                      const int n = a.count();
                      if (n >= 1)
                      {
                          // Names left out are passed on as null and not as empty text: null keeps
                          // the former name quietly, while an empty one would be refused and
                          // traced.
                          const std::string node = S::text(a, 0), init = S::text(a, 1), spacer = S::text(a, 2);
                          t.SetNodeObject(node.c_str(), n >= 2 ? init.c_str() : nullptr,
                                          n >= 3 ? spacer.c_str() : nullptr);
                      }
                      return Ret::ok();
                  }).doc("(class) the class of a node's name item; each gets Init(key)"),
        M::method("SetNodeRelation",
                  [](LM2TreeCtrl& t, Args& a)
                  {
                      if (a.count() >= 2)
                          t.SetNodeRelation(static_cast<int>(a.toLong(0)), static_cast<int>(a.toLong(1)));
                      return Ret::ok();
                  }).doc("(key field, parent field) the fields of a bound table's rows that give each node's key and its parent's key"),
        M::method("SetNode",
                  [](LM2TreeCtrl& t, Args& a)
                  {
                      const int n = a.count();
                      // One argument makes a root, two hang the node under a parent; other counts
                      // are ignored.
                      if (n == 1)
                          t.SetNode(S::text(a, 0).c_str(), "");
                      else if (n == 2)
                          t.SetNode(S::text(a, 0).c_str(), S::text(a, 1).c_str());
                      return Ret::ok();
                  }).doc("(key, parent) a node, under the node of key parent (a root when left out)"),
        M::method("DelNode",
                  [](LM2TreeCtrl& t, Args& a)
                  {
                      // The page shows the change only after CreateTree or UpdateTree.
                      if (a.count() >= 1)
                          t.DelNode(S::text(a, 0).c_str());
                      return Ret::ok();
                  }).doc("(key) removes the node"),
        M::method("ClearNodeInfo",
                  [](LM2TreeCtrl& t, Args&)
                  {
                      t.ClearNodeInfo();
                      return Ret::ok();
                  }).doc("() removes every node"),
        M::method("UpdateTree",
                  [](LM2TreeCtrl& t, Args&)
                  {
                      // The same build as CreateTree, under a second name.
                      t.CreateTree();
                      return Ret::ok();
                  }).doc("() builds the tree again"),
        M::method("CreateTree",
                  [](LM2TreeCtrl& t, Args&)
                  {
                      t.CreateTree();
                      return Ret::ok();
                  }).doc("() builds the tree's items from its nodes: TreeNode, TreeBar, TreeDiv, NodeSpace, treebr and the node object class, which the page declares"),
        // The database manager's change calls, under the names it interns
        // their ids from (DbManage::FUN_*).
        M::method("RegDbTableOK", &S::wholeTable).doc("(table) builds the nodes from every row of the table DbManage bound to the tree, then the tree"),
        M::method("DbTableChang", &S::tableChanged).doc("(table, row, change) a row of the bound table changed: its node is added, replaced or removed and the tree built again"),
        M::method("SelectEnd", &S::wholeTable).doc("(table) the bound table was selected again: the nodes and the tree are built from it anew"),
        M::method("DbRowChang", [](LM2TreeCtrl&, Args&) { return Ret::ok(); }).doc("() does nothing"),
    });
    return t;
}
