#pragma once
// CmdExe ("cmdexe"): a console on the live item tree for a local debug
// page. It keeps a current item (at first its own parent) and runs one-line
// commands: "list" its children, "toobj,n" into child n, "toparent", "fun,
// text" to run script text on the current item, "clear". Every command and
// every answer becomes a row of the data list handed to it with
// "setlistui", keyed by a counter that only grows.
//
// Items are held counted (the current item, its collected children, the
// list), so an item deleted from the tree meanwhile is never a dangling
// pointer here. Main thread only.
#include <string>
#include <vector>

#include "item.h"

// An item of the tree and, once collected, its non-null children.
struct CmdNode
{
    script::VREFT<Item> object;
    // Position among the non-null children counted by the collection that
    // made the node.
    int index = 0;
    std::vector<CmdNode> children;
    unsigned cursor = 0;

    // False (children kept) when there is no object or it has no children.
    bool CollectChildren();
    // The child at the cursor, advancing it; an empty node past the end.
    void NextChild(CmdNode& out);
    // Child index, collecting first when nothing is collected; an empty
    // node when there is none.
    void ChildAt(int index, CmdNode& out);
    void ParentNode(CmdNode& out) const;
};

struct CmdLine
{
    std::string full;
    std::string rest;
};

class CmdExe : public Item
{
    LUMO_SCRIPT_CLASS(CmdExe, "CmdExe", Item, Item)
    SCRIVO_MEMBER_TABLE(CmdExe, Item)

public:
    CmdExe() = default;
    CmdExe(const CmdExe&) = delete;
    CmdExe& operator=(const CmdExe&) = delete;
    ~CmdExe() override = default;

    // The current item becomes the executor's parent.
    void OnCreated() override;

    // Runs one command line; always 0.
    int RunCmd(const char* text);
    // The next comma-separated word of the rest. Without a comma the word is
    // the whole rest, which stays.
    void PopArg(std::string& out);
    void RestArgs(std::string& out) const { out = m_CmdLine.rest; }
    void ListChildren();

    // An object that is a data list ("UIListUI") receives the rows; anything
    // else takes the list away.
    void SetListUi(script::ScriptObject* value);
    Item* get_ListUi() const { return m_ListUi.get(); }
    const CmdNode& get_Current() const { return m_Current; }
    int get_RowKey() const { return m_nRowKey; }

private:
    void WriteRow(const std::string& text);
    void ClearRows();

    CmdNode m_Current;
    script::VREFT<Item> m_ListUi;
    CmdLine m_CmdLine;
    int m_nRowKey = 0;
    // Keys of the rows written since the last "clear".
    std::vector<int> m_RowsShown;
};
