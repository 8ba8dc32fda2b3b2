#pragma once
// ItemSystem: the level that makes every item a node of the one item tree:
// its parent, its ordered child list, its name, its group flag, its object
// type and the window it is shown in, and the tree-node part through which
// the script engine (and its page reader) builds and walks trees.
//
// Ownership: a parent keeps its children alive through the counted
// references of its child list; a child holds a counted reference to its
// parent and one to its window. Deletion only marks an item; the tidy pass
// drops released children from their lists, which breaks those cycles.
#include <cstdint>

#include "itembase.h"
#include "scrivomembers.h"

class Child;
class Event;
class Item;
class Window;

class LUMO2_API ItemSystem : public ItemSaveRecord
{
    // appendString, delAllSubByName, delAllSubBySubName, SystemSleep,
    // enableUpdate and checkUpdateSpeed; assignments to the five that are
    // calls are refused.
    SCRIVO_MEMBER_TABLE(ItemSystem, ItemSaveRecord)

public:
    ItemSystem();
    // Copying would share the name text and the child list the item frees.
    ItemSystem(const ItemSystem&) = delete;
    ItemSystem& operator=(const ItemSystem&) = delete;
    ~ItemSystem() override;

    // Operations this level adds, in table order.
    // Adds text content as children (mode 0 markup, 100 plain text); true.
    virtual bool appendString(const char* text, int mode);
    // Asked after a child arrived; 0 makes the child delete itself.
    virtual int OnAppend(Item* child) { (void)child; return 1; }
    virtual void OnSetParent() {}
    virtual void OnRemove(Item* child) { (void)child; }
    // Passes the call on to every held child.
    virtual void updateNo();
    // The update mode: 0 never updated by the tree walk, 2 every frame, any
    // other value only while the item is visible.
    virtual void enableUpdate(uint8_t mode) { m_enableUpdate = mode; }
    virtual uint8_t getEnableUpdate() { return m_enableUpdate; }
    virtual void OnCreated() {}
    // The window the item is shown in; the screen until it has one.
    virtual Window* getWindow();
    // The nearest item, this one included, with the group flag; null when
    // there is none.
    virtual Item* getGroup();
    virtual void setSrc(const char* text) { (void)text; }
    virtual const char* getSrc() { return nullptr; }
    virtual int getCode() { return 0; }
    // Follows a window change of the subtree (Event::EVENT_CHGWND); false,
    // so the event goes on.
    virtual bool OnEvent(uint32_t message, Event* e);
    virtual int __getClassLength() { return 1; }

    // The engine's object: the class tests of the item levels end here.
    int ISTHISCLASS(int classId) override;
    void update() override {}
    void OnCreat() override {}
    unsigned long getUpdateCount() override { return m_updateCount; }

    // The tree-node part.
    script::ScrivoObject* node_getParent() override;
    void node_setParent(script::ScrivoObject* parent) override;
    bool node_append(script::ScrivoObject* child) override;
    bool node_remove(script::ScrivoObject* child) override;
    int node_size() override;
    script::ScrivoObject* node_getChild(int index) override;
    bool __tidy() override;

    // Moves the item under parent, directly before sibling (at the end when
    // sibling is null or not a child of parent). sibling == parent links the
    // item alone: append has placed it already.
    void setParent(Item* parent, Item* sibling);
    // Adds count items (lying one after another in one array) before
    // sibling, or at the end.
    void append(Item* item, Item* sibling, int count);
    // Empties the child's slot and tells OnRemove; false without a child
    // list or when the child is not in it. The child keeps its parent link.
    unsigned char remove(Item* child);
    ItemSystem& operator+(Item& item);
    ItemSystem& operator-(Item& item);
    Item* operator[](int index);
    Item* operator[](const char* name);
    // The child's slot; -1 when absent, -2 without a child list.
    int indexOf(Item* child);
    // The first item of that exact name: the direct children in list order,
    // then (depth 1 or more) each child's own find with depth - 1.
    Item* find(const char* name, int depth);

    // A name beginning with '?' becomes "|" and a process-wide counter; one
    // beginning with '&' is reported and kept.
    void setName(const char* name);
    const char* getName() const { return m_pName; }
    // Inline: every walk up the tree (notices, windows, clips) asks it.
    Item* getParent() const { return m_parent.get(); }
    Child* getChild() const { return m_child; }
    void setGroup(unsigned char flag) { m_flags = static_cast<uint16_t>((m_flags & ~1u) | (flag & 1u)); }
    unsigned char isGroup() const { return static_cast<unsigned char>(m_flags & 1u); }
    void setObjectType(int type) { m_objectType = type; }
    int getObjectType() const { return m_objectType; }
    // Replaces the first occurrence of from in the source text by to.
    void replaceSrc(const char* from, const char* to);
    // Deletes named children whose name equals name (contains part) until
    // most are deleted (negative: no limit); the count deleted.
    int delAllSubByName(const char* name, int most);
    int delAllSubBySubName(const char* part, int most);
    void __OnChildSetName(Item* child, const char* oldName);
    static int GetNameCode(const char* name);

    // The per-frame check the child list runs for each child: mode, destroyed
    // state and (modes other than 0 and 2) the visible bit decide; the update
    // is timed when the item's check-update-cost flag or the analyse-all
    // switch is on.
    void _updateChk();
    // Whether the mode lets the tree walk update the item now.
    uint8_t isEnableUpdate();

    uint16_t getUpdateDelay() const { return m_updateDelay; }
    void __setParent(Item* parent);
    void __updateSystem()
    {
        ++m_updateCount;
        ++ACTIVEOBJECTCOUNT;
    }
    bool getCheckUpdateDelay() const { return (m_flags & 8u) != 0; }
    void setCheckUpdateDelay(bool on) { m_flags = static_cast<uint16_t>(on ? (m_flags | 8u) : (m_flags & ~8u)); }

    static bool ISSERVER() { return M_ISSERVER != 0; }
    static void SETSERVER() { M_ISSERVER = 1; }

    // Live items (raised by every construction, lowered by every
    // destruction), items updated this frame, the server flag.
    static int32_t OBJECTCOUNT;
    static int32_t ACTIVEOBJECTCOUNT;
    static uint8_t M_ISSERVER;
    // The analyse-all switch of the debug window: every update is timed as
    // if its item's check-update-cost flag were set.
    static int32_t ANALYSEALLUPDATE;

protected:
    uint16_t m_flags = 0;
    uint8_t m_enableUpdate = 2;
    uint16_t m_updateDelay = 0;
    int32_t m_objectType = 0;
    char* m_pName = nullptr;
    Child* m_child = nullptr;
    script::VREFT<Item> m_parent;
    script::VREFT<Window> m_window;
    uint32_t m_updateCount = 0;

private:
    Child* createChild();
    Item* self();
};
