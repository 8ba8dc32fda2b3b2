// The command executor (cmdexe.h).
#include "cmdexe.h"

#include <climits>
#include <cstdlib>

#include "child.h"
#include "scriptvalue.h"

// Runs one-line text commands against a current item of the live tree and shows the results as
// rows of a data list. RunCmd echoes the line, splits off its first word with PopArg and picks the
// action; what remains in the rest is that action's argument. Walking the tree goes through
// CmdNode, whose children are a snapshot taken by CollectChildren and read through a cursor or by
// index. Rows go out through WriteRow, which records their keys so that ClearRows can take them
// back.
bool CmdNode::CollectChildren()
{
    if (!object)
        return false;
    Child* list = object->getChild();
    if (!list || list->getVector().empty())
        return false;
    cursor = 0;
    children.clear();
    // Counts kept children, not slots: with slots A, deleted, B the indexes are A 0 and B 1,
    // matching their places in the vector, which is what "toobj" relies on.
    int n = 0;
    for (const script::VREFT<Item>& child : list->getVector())
    {
        // Deleted items wait in their slots for the tree's tidy pass.
        if (!child || child->isDestroyed())
            continue;
        CmdNode node;
        node.object = child;
        node.index = n++;
        children.push_back(std::move(node));
    }
    // True says the list had slots; the children can still be empty when all of them were skipped.
    return true;
}

void CmdNode::NextChild(CmdNode& out)
{
    if (cursor < children.size())
        out = children[cursor++];
    else
        out = CmdNode();
}

void CmdNode::ChildAt(int i, CmdNode& out)
{
    // Children collected earlier are used as they are, so later changes in the tree show only
    // after another CollectChildren.
    if (children.empty())
        CollectChildren();
    if (i >= 0 && static_cast<size_t>(i) < children.size())
        out = children[static_cast<size_t>(i)];
    else
        out = CmdNode();
}

void CmdNode::ParentNode(CmdNode& out) const
{
    // Built apart and moved at the end, so that out is not touched while this node's object is
    // still being read.
    CmdNode parent;
    if (object)
        parent.object = object->getParent();
    out = std::move(parent);
}

void CmdExe::OnCreated()
{
    Item::OnCreated();
    m_Current = CmdNode();
    m_Current.object = getParent();
}

void CmdExe::SetListUi(script::ScriptObject* value)
{
    // Cleared first, so each early return below leaves no list set.
    m_ListUi = nullptr;
    if (!value)
        return;
    script::VREF inner = value->exuviate();
    if (!inner)
        return;
    script::VREF list = inner->QueryInterface("UIListUI");
    m_ListUi = dynamic_cast<Item*>(list.get());
}

void CmdExe::WriteRow(const std::string& text)
{
    if (!m_ListUi)
        return;
    // The counter advances only when there is a list to write to, and "clear" does not reset it.
    const int key = m_nRowKey++;
    static constexpr int kAddData = script::idOf("AddData");
    script::ARGS args(static_cast<long>(key));
    args.add(text.c_str());
    // The list's own members, so any data list will do.
    script::VREFT<Item> list = m_ListUi;
    // The local reference keeps the list alive through the call even if its script sets another
    // list.
    list->script_callfunc(kAddData, args, nullptr);
    m_RowsShown.push_back(key);
}

void CmdExe::ClearRows()
{
    if (!m_ListUi)
        return;
    static constexpr int kDelData = script::idOf("DelData");
    script::VREFT<Item> list = m_ListUi;
    // Deletes by the keys written here, so rows that others put into the list stay.
    for (int key : m_RowsShown)
        list->script_callfunc(kDelData, script::ARGS(static_cast<long>(key)), nullptr);
    m_RowsShown.clear();
}

void CmdExe::PopArg(std::string& out)
{
    std::string& rest = m_CmdLine.rest;
    // "toobj,2" gives "toobj" and leaves "2"; the next call finds no comma, gives "2" and leaves
    // it there.
    const size_t comma = rest.find(',');
    if (comma == std::string::npos)
    {
        out = rest;
        return;
    }
    out = rest.substr(0, comma);
    rest.erase(0, comma + 1);
}

void CmdExe::ListChildren()
{
    if (!m_ListUi)
        return;
    // Collected on a copy, so listing changes neither the children nor the cursor of the current
    // node.
    CmdNode node = m_Current;
    node.CollectChildren();
    while (true)
    {
        CmdNode child;
        node.NextChild(child);
        if (!child.object)
            break;
        const char* name = child.object->getName();
        const char* cls = child.object->getLmlClassName();
        WriteRow(std::to_string(child.index) + " \t" + (name && *name ? name : "NA") + " \t" +
                 (cls && *cls ? cls : "NA"));
    }
}

int CmdExe::RunCmd(const char* text)
{
    // A command may delete the executor; it lives to the end of the command.
    script::VREFT<CmdExe> hold(this);
    // Null text becomes an empty line, which is echoed and then answered as an unknown command.
    m_CmdLine.full = text ? text : "";
    m_CmdLine.rest = m_CmdLine.full;
    WriteRow(m_CmdLine.full);
    std::string word;
    PopArg(word);
    if (word == "list")
        ListChildren();
    else if (word == "fun")
    {
        // Held: the script may take the item out of the tree.
        script::VREFT<Item> target = m_Current.object;
        // Only the first comma was consumed, so "fun,a,b" hands over "a,b" whole.
        if (target)
            target->lml(m_CmdLine.rest.c_str(), nullptr, false);
    }
    else if (word == "toobj")
    {
        std::string arg;
        PopArg(arg);
        const long n = std::strtol(arg.c_str(), nullptr, 10);
        // The child is taken from a copy, because assigning to m_Current replaces its own
        // children. An index out of range leaves the current item as it was.
        CmdNode node = m_Current;
        node.CollectChildren();
        if (n >= 0 && n <= INT_MAX && static_cast<size_t>(n) < node.children.size())
            m_Current = node.children[static_cast<size_t>(n)];
    }
    else if (word == "toparent")
    {
        CmdNode parent;
        m_Current.ParentNode(parent);
        m_Current = std::move(parent);
    }
    else if (word == "clear")
        ClearRows();
    else if (word == "selbyname" || word == "selbycls")
    {
        // Reserved words: nothing yet.
    }
    else
        WriteRow("不认识的命令");
    return 0;
}

const script::MemberTable& CmdExe::scriptMemberTable()
{
    using M = script::Members<CmdExe>;
    // Members that read arguments do nothing without them; both answer OK.
    static const script::MemberTable t = script::MemberTable::make<CmdExe, Item>({
        M::method("setlistui",
                  [](CmdExe& c, script::MemberArgs& a)
                  {
                      if (a.count() >= 1)
                          c.SetListUi(a.object(0));
                      return script::Ret::ok();
                  })
            .doc("(list) the data list (\"DataList\") that shows every command and answer as a row; anything "
                 "else takes the list away"),
        M::method("RunCmd",
                  [](CmdExe& c, script::MemberArgs& a)
                  {
                      if (a.count() >= 1)
                      {
                          // Copied so that RunCmd gets terminated text that lasts through the
                          // command.
                          const std::string text(a.text(0));
                          c.RunCmd(text.c_str());
                      }
                      return script::Ret::ok();
                  })
            .doc("(line) runs a command on the current item: \"list\" its children (index, name, class), "
                 "\"toobj,n\" into child n, \"toparent\", \"fun,text\" runs the script text there, \"clear\" "
                 "the rows; anything else answers 不认识的命令"),
    });
    return t;
}
