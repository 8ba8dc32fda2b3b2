#pragma once
// LM2TreeCtrl: a script item that shows a tree. It keeps a table of nodes,
// each a key with the key of its parent, filled by scripts or from database
// rows (a key field and a parent field). CreateTree links the nodes, writes
// the tree as page markup, makes a fresh container item of the class the
// script names and runs the markup in it; the page's own classes give the
// nodes their look.
//
// Keys reach the markup encoded with the runtime's script-text encoding
// (Item::codeEncode): a key holding quotes, parentheses, angle brackets and
// the like cannot change the markup's structure. Keys of letters, digits,
// double-byte characters and most punctuation pass unchanged; a page whose
// keys may hold the encoded characters decodes them with "unEncode".
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "item.h"
#include "lumo2ctrl_api.h"
#include "tbdata.h"

class LUMO2CTRL_API LM2TreeCtrl : public Item
{
    LUMO_SCRIPT_CLASS(LM2TreeCtrl, "LM2TreeCtrl", Item, Item)
    SCRIVO_MEMBER_TABLE(LM2TreeCtrl, Item)

public:
    struct _tagNodeInfo
    {
        std::string key;
        // Empty for a root.
        std::string parent;
        // Refers to records the node table owns; rebuilt by every CreateTree.
        std::vector<_tagNodeInfo*> children;
    };
    using NodeRef = std::shared_ptr<_tagNodeInfo>;

    LM2TreeCtrl() = default;
    // Copies share the node records with their source; the item base is a
    // new item (the runtime's items cannot be copied).
    LM2TreeCtrl(const LM2TreeCtrl& other);
    LM2TreeCtrl& operator=(const LM2TreeCtrl& other);
    ~LM2TreeCtrl() override;

    // A null or empty name alerts and changes nothing.
    virtual void RegTreeContainer(const char* className);
    // Stores a node under the key (replacing one stored there); a null or
    // empty key does nothing.
    virtual void SetNode(const char* key, const char* parentKey);
    virtual void DelNode(const char* key);
    // Builds the node table from every row of the table, then the tree.
    virtual void GetTreeByTable(xref<TBDATA::CDBTable> table);
    // Adds or replaces the row's node, then builds the tree.
    virtual void GetTreeByRow(xref<TBDATA::CDBRow> row);
    virtual void ClearNodeInfo();
    virtual void ClearNodeRelation();
    // Links the nodes, writes the markup and runs it in a new container.
    virtual void CreateTree();

    void OnCreated() override { Item::OnCreated(); }
    // Lets go of the container, which holds the control.
    bool OnDelete() override;
    // Children drop their selection ("OnUnSelect") before the press.
    bool OnMouseDownL(MouseEvent* e, int x, int y) override;

    // Replaces the container with a new one and loads the file into it.
    void LoadTreeFromFile(const char* file);
    // Stores the node class, init name and spacer class; a null argument
    // keeps that field. A name that is not a plain tag or member name is
    // refused (traced) and keeps the field.
    void SetNodeObject(const char* nodeClass, const char* initName, const char* spacerClass);
    void SetNodeRelation(int keyField, int parentField)
    {
        m_keyField = keyField;
        m_parentField = parentField;
    }

    // The markup of the last tree built (empty before the first).
    const std::string& GetLastMarkup() const { return m_lastMarkup; }
    Item* GetContainer() const;
    const std::map<std::string, NodeRef>& GetNodes() const { return m_nodes; }
    const std::vector<NodeRef>& GetRoots() const { return m_roots; }

private:
    void ParseNodeInfoToTree(std::string& text, _tagNodeInfo* node, bool last);
    bool GetRowFieldData(TBDATA::CDBRow* row, int field, std::string& out);
    bool CreateTreeContainer();
    friend struct LM2TreeCtrlScript;

    std::map<std::string, NodeRef> m_nodes;
    std::vector<NodeRef> m_roots;
    std::string m_nodeClass = "text";
    std::string m_initName = "Init";
    std::string m_spacerClass = "NodeSpace";
    int m_keyField = -1;
    int m_parentField = -1;
    std::string m_containerClass;
    script::VREFT<Item> m_container;
    std::string m_lastMarkup;
};
