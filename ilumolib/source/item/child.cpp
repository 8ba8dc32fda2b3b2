// Child: the child list of an item.
//
// Every walk that calls out to an item reads the slot by index against the
// list's current size and holds a counted reference to the item while it
// calls it: a handler may append, remove or delete siblings (the vector may
// move, items may lose their last other reference) without the walk reading
// freed memory.
#include "child.h"

#include <algorithm>
#include <cstring>

#include "item.h"
#include "ixprobe.h"
#include "system.h"
#include "xevent.h"

using ItemRef = script::VREFT<Item>;

// Shared by all lists: the slot of the item that tidy released last, in whichever list that was;
// -1 until the first release.
int Child::LASTTIDYINDEX = -1;

Child::Child() = default;

Child::Child(Item* owner) : m_owner(owner) {}

// The copy shares the items through further references instead of cloning them, and keeps the same
// owner pointer.
Child::Child(const Child& other) : script::ScriptObject(other), m_items(other.m_items), m_owner(other.m_owner) {}

Child& Child::operator=(const Child& other)
{
    if (this != &other)
    {
        // The old references move into the copy and are dropped at the end of this block, when the
        // list already has its new content and owner.
        Slots copy = other.m_items;
        m_items.swap(copy);
        m_owner = other.m_owner;
    }
    return *this;
}

Child::~Child()
{
    // The list is emptied before its items are marked and let go, so code that looks at it
    // meanwhile finds no slots.
    Slots items;
    items.swap(m_items);
    for (ItemRef& item : items)
        if (item)
            item->_setRelaseType(ItemActive::ITEMRELEASE_RELEASED);
}

// Live means present and not destroyed, which is a different test from isActive. The find
// functions further down use this one, even those with Active in their names.
bool Child::isLive(int index) const
{
    Item* item = elementAt(index);
    return item && !item->isDestroyed();
}

// Counts items, while size() counts slots, including the empty ones that removals leave behind.
int Child::activeSize() const
{
    int n = 0;
    for (const ItemRef& item : m_items)
        if (item && item->isActive())
            ++n;
    return n;
}

int Child::thisClasSize(int classId) const
{
    int n = 0;
    for (int i = 0; i < size(); ++i)
    {
        ItemRef item = m_items[static_cast<size_t>(i)];
        if (item && item->isActive() && item->ISTHISCLASS(classId))
            ++n;
    }
    return n;
}

// Null stands for an index out of range as well as for an empty slot. The pointer carries no
// reference of its own; a caller that needs the item to outlive a change of the list must take
// one.
Item* Child::elementAt(int index) const
{
    return index >= 0 && index < size() ? m_items[static_cast<size_t>(index)].get() : nullptr;
}

Item* Child::elementAt_Activee(int index) const
{
    Item* item = elementAt(index);
    return item && item->isActive() ? item : nullptr;
}

Item* Child::elementAt_CanVisible(int index) const
{
    Item* item = elementAt_Activee(index);
    return item && item->isVisible() ? item : nullptr;
}

// For a null item this finds the first empty slot, so callers that mean a real item test for null
// first.
int Child::indexOf(Item* item) const
{
    for (int i = 0; i < size(); ++i)
        if (m_items[static_cast<size_t>(i)].get() == item)
            return i;
    return -1;
}

// Replaces what the slot held and doesn't look for the item elsewhere in the list. Beyond the end
// the gap is filled with empty slots: index 5 in a list of 2 leaves 2 to 4 empty.
void Child::put(int index, Item* item)
{
    if (index < 0)
        return;
    if (index >= size())
        m_items.resize(static_cast<size_t>(index) + 1);
    m_items[static_cast<size_t>(index)] = item;
}

int Child::remove(int index)
{
    if (index < 0 || index >= size())
        return 0;
    // The slot is emptied, not erased, so the other items keep their indexes and a walk in
    // progress skips none of them; tidy closes the gaps later.
    m_items[static_cast<size_t>(index)] = nullptr;
    return 1;
}

bool Child::remove(Item* item)
{
    int index = item ? indexOf(item) : -1;
    if (index < 0)
        return false;
    m_items[static_cast<size_t>(index)] = nullptr;
    return true;
}

Item* Child::remove(Item*, int offset)
{
    System::Alert("Child::remove %d??", offset);
    return nullptr;
}

int Child::insert(int index, Item* item)
{
    // An index equal to size() is accepted and means the end.
    if (index < 0 || index > size() || !item)
        return 0;
    if (item->getName())
        OnSetName(item, item->getName());
    int held = indexOf(item);
    if (held < 0)
    {
        // Before the active item at that index, else at the end.
        addElement(item, elementAt_Activee(index), 1);
        return 1;
    }
    // The item moves; its old slot stays behind empty and the list grows
    // by one.
    ItemRef keep(item);
    // The old slot is cleared before the shift, so the item never stands in the list twice.
    // Inserting C at 0 into A, B, C gives C, A, B and an empty slot. The reference in keep holds
    // the item while no slot does.
    m_items.emplace_back();
    m_items[static_cast<size_t>(held)] = nullptr;
    for (int j = size() - 1; j > index; --j)
        m_items[static_cast<size_t>(j)] = std::move(m_items[static_cast<size_t>(j - 1)]);
    m_items[static_cast<size_t>(index)] = item;
    return 1;
}

void Child::addElement(Item* item, Item* before, int count)
{
    if (count > 1)
        System::Alert("Child::addElement num>1");
    if (!item)
        return;
    for (int k = 0; k < count; ++k)
    {
        Item* one = item + k;
        if (one->getName())
            OnSetName(one, one->getName());
        // Looked up for each element, since every insertion pushes before one slot further. An
        // item that isn't in the list means appending.
        int at = before ? indexOf(before) : -1;
        if (at >= 0)
            m_items.insert(m_items.begin() + at, ItemRef(one));
        else
            m_items.emplace_back(one);
    }
}

void Child::moveItems(int from, int to, int count)
{
    if (count < 1)
        return;
    // The items are collected first because each insert shifts the slots. Inserting them backwards
    // at the same index keeps their order: moving 2 items from 2 to 0 in A, B, C, D inserts D,
    // then C, and gives C, D, A, B, followed by two empty slots.
    std::vector<ItemRef> moving;
    for (int i = from; i < from + count; ++i)
        moving.emplace_back(elementAt(i));
    for (auto it = moving.rbegin(); it != moving.rend(); ++it)
        if (*it)
            insert(to, it->get());
}

void Child::moveItemIndexTo(Item* item, int index)
{
    if (!item || index < 0)
        return;
    if (index >= size())
    {
        // Scripts reach this with any index: a list is not grown without
        // bound.
        if (index - size() > kMaxGrowth)
        {
            ixprobe::getInstance()->trace("Child::moveItemIndexTo index %d refused (size %d)\n", index, size());
            return;
        }
        m_items.resize(static_cast<size_t>(index) + 1);
    }
    if (m_items[static_cast<size_t>(index)].get() == item)
        return;
    ItemRef keep(item);
    if (ItemRef other = m_items[static_cast<size_t>(index)])
    {
        // The occupant leaves its slot first, then goes in front of the item in the last slot, or
        // to the end when that slot is empty. Either place lies behind index, which therefore
        // stays valid.
        m_items[static_cast<size_t>(index)] = nullptr;
        addElement(other.get(), elementAt(size() - 1), 1);
    }
    // Searched only now, because placing the occupant may have shifted the item. Moving C to 0 in
    // A, B, C first gives an empty slot, B, A, C, then C, B, A and an empty slot.
    int old = indexOf(item);
    if (old >= 0)
        m_items[static_cast<size_t>(old)] = nullptr;
    m_items[static_cast<size_t>(index)] = item;
}

// One refusal makes the result false but doesn't stop the walk. Slots are not emptied here, and
// items appended meanwhile are deleted too.
bool Child::delAll()
{
    bool ok = true;
    for (int i = 0; i < size(); ++i)
    {
        ItemRef item = m_items[static_cast<size_t>(i)];
        if (item && !item->isDestroyed() && !item->del())
            ok = false;
    }
    return ok;
}

void Child::update()
{
    // The count is fixed at the start, so items appended during an update wait for the next one;
    // the second test in the loop covers a list that shrinks.
    const int slots = size();
    for (int i = 0; i < slots && i < size(); ++i)
    {
        ItemRef item = m_items[static_cast<size_t>(i)];
        if (item)
            item->_updateChk();
    }
}

void Child::updateNo()
{
    for (int i = 0; i < size(); ++i)
    {
        ItemRef item = m_items[static_cast<size_t>(i)];
        if (item)
            item->updateNo();
    }
}

// All direct children are compared before any of them is searched, so a near match wins over a
// deeper one. Depth 0 searches this list alone.
Item* Child::find(const char* name, int depth)
{
    if (!name)
        return nullptr;
    for (int i = 0; i < size(); ++i)
    {
        Item* item = m_items[static_cast<size_t>(i)].get();
        if (item && !item->isDestroyed() && item->getName() && std::strcmp(item->getName(), name) == 0)
            return item;
    }
    if (depth - 1 < 0)
        return nullptr;
    for (int i = 0; i < size(); ++i)
    {
        ItemRef item = m_items[static_cast<size_t>(i)];
        if (!item || item->isDestroyed())
            continue;
        if (Item* found = item->find(name, depth - 1))
            return found;
    }
    return nullptr;
}

// An exchange sort by ascending z on the real slots, so indexes change for everyone. Empty,
// destroyed and hidden entries keep their places. Equal z values may change their order: 3, 3, 1
// swaps the first with the last.
void Child::__sortByZorder()
{
    const int n = size();
    if (n < 2)
        return;
    auto shown = [this](int i)
    {
        Item* item = elementAt(i);
        return item && !item->isDestroyed() && item->isVisible() ? item : nullptr;
    };
    for (int i = 0; i < n && i < size(); ++i)
    {
        Item* a = shown(i);
        // An item with z 0 starts no comparison, so a later item with a negative z isn't pulled in
        // front of it.
        if (!a || a->getZ() == 0)
            continue;
        int za = a->getZ();
        for (int j = i + 1; j < n && j < size(); ++j)
        {
            Item* b = shown(j);
            if (!b || za <= b->getZ())
                continue;
            std::swap(m_items[static_cast<size_t>(i)], m_items[static_cast<size_t>(j)]);
            // The swapped item now stands at i, so the rest of the pass compares against its z.
            za = b->getZ();
        }
    }
}

void Child::paint(Graphics* g, bool sortByZ)
{
    if (sortByZ)
        __sortByZorder();
    // Slot order is paint order: later slots are painted after earlier ones.
    for (int i = 0; i < size(); ++i)
    {
        ItemRef item = m_items[static_cast<size_t>(i)];
        if (item && !item->isDestroyed() && item->isVisible())
            item->paint(g);
    }
}

bool Child::tidy()
{
    if (m_items.empty())
        return true;
    // r reads and w marks the next slot to fill. With an empty slot, A, an empty slot and B, all
    // movable, A goes to 0, B to 1, and w ends at 2.
    int w = 0;
    for (int r = 0; r < size(); ++r)
    {
        Item* item = m_items[static_cast<size_t>(r)].get();
        if (!item)
            continue;
        // No reference is taken here: the release test counts references,
        // and the list's own is the only one a releasable item has.
        item->__tidy();
        // The call may have changed the list, so the slot is compared before the item is used
        // again; the pointer alone could refer to a deleted item.
        if (r >= size() || m_items[static_cast<size_t>(r)].get() != item)
            continue;
        if (!item->isActive() && item->canRelease())
        {
            item->_setRelaseType(ItemActive::ITEMRELEASE_RELEASED);
            m_items[static_cast<size_t>(r)] = nullptr;
            LASTTIDYINDEX = r;
            continue;
        }
        // An item that may not move keeps its slot, and w jumps behind it, so later items close up
        // only after it.
        if (item->getInParaneIndexCanMove())
        {
            if (w != r)
            {
                if (Item* occupant = m_items[static_cast<size_t>(w)].get())
                    occupant->_setRelaseType(ItemActive::ITEMRELEASE_RELEASED);
                m_items[static_cast<size_t>(w)] = std::move(m_items[static_cast<size_t>(r)]);
            }
            ++w;
        }
        else
            w = r + 1;
    }
    // Swapping with an empty vector also gives back its memory. Otherwise up to four empty slots
    // at the end are kept, and only a longer tail is cut.
    if (w < 1)
        Slots().swap(m_items);
    else if (size() - w > 4)
        m_items.resize(static_cast<size_t>(w));
    return w < 1;
}

// An inactive item still blocks the release until its slot has been emptied; a list without slots
// passes.
bool Child::canRelease() const
{
    return std::all_of(m_items.begin(), m_items.end(), [](const ItemRef& item) { return !item; });
}

bool Child::outEvent(Event* e, bool toChildren, bool reverse)
{
    // Read once, so the item left out stays the same even if a handler changes the event.
    Item* skip = e ? e->skip : nullptr;
    auto deliver = [&](int i)
    {
        ItemRef item = m_items[static_cast<size_t>(i)];
        return item && !item->isDestroyed() && item.get() != skip && item->outEvent(e, toChildren, false);
    };
    if (reverse)
    {
        // Handlers may shrink the list, so the index is tested before deliver reads the slot. The
        // first item that returns true ends the walk. The reverse order applies to this list only;
        // items are passed false.
        for (int i = size() - 1; i >= 0; --i)
            if (i < size() && deliver(i))
                return true;
    }
    else
    {
        for (int i = 0; i < size(); ++i)
            if (deliver(i))
                return true;
    }
    return false;
}

// n counts live items from the end, starting at 0: with A, an empty slot and B, 0 gives B and 1
// gives A. A negative n finds nothing.
Item* Child::findLastOf(int n) const
{
    int seen = 0;
    for (int i = size() - 1; i >= 0; --i)
    {
        if (!isLive(i))
            continue;
        if (seen == n)
            return elementAt(i);
        ++seen;
    }
    return nullptr;
}

// Gives the nearest live item before the given one, which need not be live itself. For an item not
// in the list the walk doesn't start, and the result is null.
Item* Child::findActiveItemOf(Item* item, int) const
{
    int at = item ? indexOf(item) : -1;
    for (int i = at - 1; i >= 0; --i)
        if (isLive(i))
            return elementAt(i);
    return nullptr;
}

// The slot at index itself is tried first. index changes only on success, so a caller has to step
// it down to get the next earlier item.
Item* Child::findActiveItemAgo(int& index) const
{
    if (index < 0 || index >= size())
        return nullptr;
    for (int i = index; i >= 0; --i)
        if (isLive(i))
        {
            index = i;
            return elementAt(i);
        }
    return nullptr;
}

Item* Child::findActiveItemAfter(int& index) const
{
    // A negative start is raised to 0, unlike in findActiveItemAgo, which refuses it.
    for (int i = std::max(index, 0); i < size(); ++i)
        if (isLive(i))
        {
            index = i;
            return elementAt(i);
        }
    return nullptr;
}

void Child::send(const void* data, Item* except, int length, IPADDRESS* address)
{
    for (int i = 0; i < size(); ++i)
    {
        ItemRef item = m_items[static_cast<size_t>(i)];
        if (item && !item->isDestroyed() && item.get() != except)
            item->send(data, length, address);
    }
}

long Child::netFun(int message, const char* name, IOMSG* msg)
{
    for (int i = 0; i < size(); ++i)
    {
        ItemRef item = m_items[static_cast<size_t>(i)];
        if (!item || !item->isActive())
            continue;
        // A negative answer passes the message on to the next active item; the first answer of 0
        // or more ends the walk and is returned.
        long r = item->netFun(message, name, msg);
        if (r >= 0)
            return r;
    }
    return -1;
}

int Child::callfuncallsub(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra, int depth)
{
    if (depth < 0)
        return 0;
    // Items appended by the called functions are not called in this round.
    const int slots = size();
    int ran = 0;
    for (int i = 0; i < slots && i < size(); ++i)
    {
        ItemRef item = m_items[static_cast<size_t>(i)];
        if (!item || item->isDestroyed())
            continue;
        if (item->script_callfunc(id, args, extra).IsCall())
            ++ran;
        // Deeper calls get one level less, and their number is not added: the result counts this
        // list's own items only.
        item->funtoallsub(id, args, extra, depth - 1);
    }
    return ran;
}
