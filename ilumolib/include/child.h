#pragma once
// Child: an item's child list: ordered slots, each holding a counted
// reference to an item or nothing. Removing a child empties its slot; the
// tidy pass compacts the list. Slot order is the order of painting and of
// most walks.
//
// Walks that call out to items (find, update, paint, outEvent, send, netFun,
// delAll, callfuncallsub ...) read the list by index against its current size
// at every step and hold a counted reference to the item they call, so a
// handler that appends, removes or deletes siblings never makes a walk read
// a moved array or a freed item.
#include <cstdint>
#include <vector>

#include "lumo2_api.h"
#include "scriptobject.h"

class Event;
class Graphics;
class Item;
struct IOMSG;
struct IPADDRESS;

class LUMO2_API Child : public script::ScriptObject
{
public:
    using Slots = std::vector<script::VREFT<Item>>;

    Child();
    explicit Child(Item* owner);
    // A copy takes one reference per slot.
    Child(const Child& other);
    Child& operator=(const Child& other);
    // Marks every held item released by the list, then drops them.
    ~Child() override;

    // Slots, empty ones included.
    int size() const { return static_cast<int>(m_items.size()); }
    // Slots holding an active item.
    int activeSize() const;
    // Slots holding an active item of the class id.
    int thisClasSize(int classId) const;
    // The item in the slot; null outside the list or for an empty slot.
    Item* elementAt(int index) const;
    // The item when it is active.
    Item* elementAt_Activee(int index) const;
    // The item when it is active and visible.
    Item* elementAt_CanVisible(int index) const;
    // The first slot holding the item; -1 when none.
    int indexOf(Item* item) const;
    // Stores the item in the slot, growing the list with empty slots.
    // Nothing for a negative index.
    void put(int index, Item* item);
    // Empties the slot: 1, or 0 outside the list.
    int remove(int index);
    // Empties the first slot holding the item; false when it is not held.
    bool remove(Item* item);
    // Not supported: alerts "Child::remove %d??" and changes nothing.
    Item* remove(Item* item, int offset);
    // Puts the item at index (0 to size); an item already held leaves an
    // empty slot behind. 0 for an index outside the range, else 1.
    int insert(int index, Item* item);
    // Adds count items (one after another in one array) before `before`,
    // or at the end; it does not look for the item already held.
    void addElement(Item* item, Item* before, int count);
    // Moves count slots from `from` to `to`, keeping their order.
    void moveItems(int from, int to, int count);
    // Puts the item into slot index, growing the list up to a bounded
    // distance past its end (kMaxGrowth); an occupying other item goes
    // before the last slot's item.
    void moveItemIndexTo(Item* item, int index);
    // del on every live item; whether every call succeeded.
    bool delAll();
    // The per-frame check on every held item.
    void update();
    void updateNo();
    // Told when a named item joins the list; nothing in this runtime.
    void OnSetName(Item* item, const char* name) { (void)item, (void)name; }
    // The first live item of that exact name among the children, then
    // (depth - 1 >= 0) in each child's subtree.
    Item* find(const char* name, int depth);
    // Paints every visible live item in slot order, sorted by z first when
    // asked.
    void paint(Graphics* g, bool sortByZ);
    // Drops released items and compacts the list; true when it ends empty.
    bool tidy();
    // Whether the owner may be released: true when every slot is empty.
    bool canRelease() const;
    // Delivers the record to the children (the last first when reverse),
    // passing over its skip item; true at the first that takes it.
    bool outEvent(Event* e, bool toChildren, bool reverse);
    // The live item n places from the end (0: the last live item).
    Item* findLastOf(int n) const;
    // The nearest live item before item's slot; the number is not used.
    Item* findActiveItemOf(Item* item, int number) const;
    // From index downwards (upwards), the first live item; index set to its
    // slot.
    Item* findActiveItemAgo(int& index) const;
    Item* findActiveItemAfter(int& index) const;
    void send(const void* data, Item* except, int length, IPADDRESS* address);
    long netFun(int message, const char* name, IOMSG* msg);
    // Calls the member on every live child and its descendants; the count
    // of direct children that ran it. Nothing for a negative depth.
    int callfuncallsub(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra, int depth);

    const Slots& getVector() const { return m_items; }

    // How far past its end moveItemIndexTo may grow a list.
    static constexpr int kMaxGrowth = 4096;
    // The slot of the last item tidy dropped (for diagnostics).
    static int LASTTIDYINDEX;

private:
    void __sortByZorder();
    bool isLive(int index) const;

    Slots m_items;
    Item* m_owner = nullptr;
};
