// ItemSystem: the item tree: parents, child lists, names, groups, windows,
// look-up, deletion by name and the engine's tree-node part.
#include "itemsystem.h"

#include <cstring>
#include <string>

#include "charclass.h"
#include "child.h"
#include "ixprobe.h"
#include "screen.h"
#include "stringmethod.h"
#include "system.h"
#include "wintime.h"
#include "xevent.h"

// Goes up in the constructor and down in the destructor, so it is the number of live ItemSystem
// objects.
int32_t ItemSystem::OBJECTCOUNT = 0;
int32_t ItemSystem::ACTIVEOBJECTCOUNT = 0;
uint8_t ItemSystem::M_ISSERVER = 0;
// Any value but 0 makes _updateChk put probe marks around every update, not just around those of
// items with flag 8.
int32_t ItemSystem::ANALYSEALLUPDATE = 0;

namespace
{
// The counter behind names given as "?...": "|0", "|1" ... in this process.
int g_generatedName = 0;

// Holds an item for the length of a tree operation, so that leaving its old
// place cannot destroy it. An item nobody held yet (count 0) goes back to 0
// without being destroyed: it still belongs to whoever made it.
class Hold
{
public:
    // m_fresh has to be read before AddRef raises the count; the initialisers run before the body,
    // which guarantees that.
    explicit Hold(Item* item) : m_item(item), m_fresh(item->GetRef() == 0) { m_item->AddRef(); }
    ~Hold()
    {
        // A fresh item goes from 0 to 1 here. If a list took a reference meanwhile the count is 2,
        // and Release leaves that one in place. If nobody did, it is still 1, and _DecRef takes it
        // back to 0 without destroying the item.
        if (m_fresh && m_item->GetRef() == 1)
            m_item->_DecRef();
        else
            m_item->Release();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    Item* m_item;
    bool m_fresh;
};
// Whether item is parent or one of its ancestors; traced when it is.
bool closesLoop(Item* parent, Item* item)
{
    // The walk starts at parent itself, so making an item its own parent is caught as well.
    for (Item* p = parent; p; p = p->getParent())
        if (p == item)
        {
            ixprobe::getInstance()->trace("set parent loop [%s]\n", item->getName() ? item->getName() : "");
            return true;
        }
    return false;
}
} // namespace

ItemSystem::ItemSystem() { ++OBJECTCOUNT; }

ItemSystem::~ItemSystem()
{
    --OBJECTCOUNT;
    delete[] m_pName;
    m_pName = nullptr;
    // m_child is cleared before the list is deleted, so code that runs while the children go finds
    // no list instead of a half-destroyed one.
    Child* child = m_child;
    m_child = nullptr;
    delete child;
    m_parent = nullptr;
    m_window = nullptr;
}

// The cast is unchecked: this class may only be used as the base part of an Item.
Item* ItemSystem::self() { return static_cast<Item*>(this); }

Child* ItemSystem::createChild()
{
    // The list is made on first need. A leaf item has a null m_child, which is why the other
    // methods test it before use.
    if (!m_child)
        m_child = new Child(self());
    return m_child;
}

bool ItemSystem::appendString(const char* text, int mode)
{
    // Text content becomes character items (mode 0 page text, 100 plain).
    CharClass::newString(text, self(), mode, nullptr);
    return true;
}

void ItemSystem::updateNo()
{
    if (m_child)
        m_child->updateNo();
}

Window* ItemSystem::getWindow()
{
    // An item that has not been given a window yet, by setParent or by a window-change event,
    // belongs to the screen.
    if (m_window)
        return m_window.get();
    return Screen::screen;
}

Item* ItemSystem::getGroup()
{
    // The nearest group wins, starting with the item itself; the result is null when no ancestor
    // is a group.
    if (isGroup())
        return self();
    Item* parent = getParent();
    return parent ? parent->getGroup() : nullptr;
}

bool ItemSystem::OnEvent(uint32_t message, Event* e)
{
    // wParam carries the new Window pointer as an integer, as setParent packs it when a subtree
    // changes windows.
    if (e && message == Event::EVENT_CHGWND)
        m_window = reinterpret_cast<Window*>(e->wParam);
    return false;
}

int ItemSystem::ISTHISCLASS(int) { return 0; }

script::ScrivoObject* ItemSystem::node_getParent() { return m_parent.get(); }

void ItemSystem::node_setParent(script::ScrivoObject* parent) { setParent(dynamic_cast<Item*>(parent), nullptr); }

bool ItemSystem::node_append(script::ScrivoObject* child)
{
    // The engine may pass any script object; one that is not an Item becomes null in the cast and
    // is refused, as is the item itself.
    Item* item = dynamic_cast<Item*>(child);
    if (!item || item == self())
        return false;
    append(item, nullptr, 1);
    return true;
}

bool ItemSystem::node_remove(script::ScrivoObject* child)
{
    Item* item = dynamic_cast<Item*>(child);
    return item && this->remove(item);
}

int ItemSystem::node_size() { return m_child ? m_child->size() : 0; }

script::ScrivoObject* ItemSystem::node_getChild(int index) { return m_child ? m_child->elementAt(index) : nullptr; }

bool ItemSystem::__tidy()
{
    if (m_child)
        m_child->tidy();
    // The engine's variable tidy drops all of an object's script data, so
    // only a deleted item's goes.
    if (isDestroyed())
        _tidyVar();
    return true;
}

// Moves this item under parent, placed by sibling when that is in the parent's list. A sibling
// equal to parent is a signal from append(): the item is already in the new list and out of the
// old one, so both list steps are skipped and only the links, window and notifications are
// handled.
void ItemSystem::setParent(Item* parent, Item* sibling)
{
    Item* me = self();
    me->_setRelaseType(ItemActive::ITEMRELEASE_INSYSTEM);
    if (!parent)
    {
        // A null parent does not detach the item: apart from the release type set above, nothing
        // changes.
        ixprobe::getInstance()->trace("set parent =NULL\n");
        return;
    }
    if (parent == m_parent.get())
    {
        // Under the same parent only the order can change, and only when a sibling is given. The
        // sibling is looked up after the item has left the list, so an item named as its own
        // sibling is not found and null is passed.
        if (sibling && parent->m_child)
        {
            Hold hold(me);
            Child* list = parent->m_child;
            list->remove(me);
            list->addElement(me, list->indexOf(sibling) >= 0 ? sibling : nullptr, 1);
        }
        return;
    }
    // An item cannot move under itself or one of its descendants: the tree
    // would close into a loop that every walk follows for ever.
    if (closesLoop(parent, me))
        return;
    Hold hold(me);
    // Both old values are read before m_parent and m_window are overwritten; the comparison below
    // and the removal depend on them.
    Window* oldWindow = getWindow();
    Item* oldParent = m_parent.get();
    // This goes through the old parent's remove(), so its OnRemove is told too.
    if (sibling != parent && oldParent)
        oldParent->remove(me);
    m_parent = parent;
    m_window = parent->getWindow();
    if (sibling != parent)
    {
        Child* list = parent->createChild();
        list->addElement(me, sibling && list->indexOf(sibling) >= 0 ? sibling : nullptr, 1);
    }
    // m_parent already names this parent, so ItemSystem::append returns at once and the two
    // methods do not call each other endlessly.
    parent->append(me, nullptr, 1);
    OnSetParent();
    Window* newWindow = getWindow();
    // The item's own window was set above, but its descendants still store the old one; the event
    // makes their OnEvent take over the new pointer. Without children or a change there is nobody
    // to tell.
    if (newWindow != oldWindow && m_child)
    {
        Event e(Event::EVENT_CHGWND, reinterpret_cast<uintptr_t>(newWindow), 0, nullptr, nullptr);
        me->outEventToChild(&e, true, false);
    }
    // The parent has the last word: an OnAppend result of 0 refuses the item, which is then
    // deleted. Otherwise the parent is told to adjust.
    if (parent->OnAppend(me) == 0)
        me->del();
    else
        me->tellParentAdjust();
}

// Adds count items that lie next to each other in memory, beginning at item. Each one is taken
// from its old parent, put in the list and then finished by setParent.
void ItemSystem::append(Item* item, Item* sibling, int count)
{
    // A present child is left where it is, even when a sibling is given; setParent is the call
    // that reorders.
    if (!item || count < 1 || item->m_parent.get() == self())
        return;
    Child* list = createChild();
    for (int k = 0; k < count; ++k)
    {
        // This is array arithmetic, so with a count above 1 item must point at an array of plain
        // Item objects.
        Item* one = item + k;
        if (one->m_parent.get() == self() || closesLoop(self(), one))
            continue;
        // The list of the old parent may hold the last reference; without the hold the item could
        // be destroyed between the two lists.
        Hold hold(one);
        Item* oldParent = one->m_parent.get();
        if (oldParent && oldParent != self())
            oldParent->remove(one);
        // The list entry comes first, then setParent with this item as both parent and sibling,
        // which tells it not to add the entry again.
        list->addElement(one, sibling && list->indexOf(sibling) >= 0 ? sibling : nullptr, 1);
        one->setParent(self(), self());
    }
}

unsigned char ItemSystem::remove(Item* child)
{
    if (!m_child || !child)
        return false;
    // Keeps the child alive until OnRemove has seen it, even if the list held the only reference.
    Hold hold(child);
    if (!m_child->remove(child))
        return false;
    OnRemove(child);
    return true;
}

// Unlike an arithmetic plus, this changes the item itself and returns it, so that several
// additions can be chained.
ItemSystem& ItemSystem::operator+(Item& item)
{
    append(&item, nullptr, 1);
    return *this;
}

ItemSystem& ItemSystem::operator-(Item& item)
{
    this->remove(&item);
    return *this;
}

Item* ItemSystem::operator[](int index) { return m_child ? m_child->elementAt(index) : nullptr; }

Item* ItemSystem::operator[](const char* name) { return find(name, 0); }

// An item without a child list answers -2.
int ItemSystem::indexOf(Item* child) { return m_child ? m_child->indexOf(child) : -2; }

Item* ItemSystem::find(const char* name, int depth)
{
    if (!name || !m_child)
        return nullptr;
    return m_child->find(name, depth);
}

void ItemSystem::setName(const char* name)
{
    // A null name keeps the old one and is only traced.
    if (!name)
    {
        ixprobe::getInstance()->trace("set Name null [%s]\n", getClassName());
        return;
    }
    if (name[0] == '&')
        self()->alert("do not use '&' as first word of m_pName");
    char* copy;
    if (name[0] == '?')
    {
        // Whatever follows the '?' is dropped; the counter alone makes the name, so two items
        // given "?a" get different names.
        std::string generated = "|" + std::to_string(g_generatedName++);
        copy = StringMethod::copyString(generated.c_str(), nullptr, __FILE__, __LINE__);
    }
    else
        copy = StringMethod::copyString(name, nullptr, __FILE__, __LINE__);
    // The old text is freed last, because the parent's list is told the old name after the new one
    // is in place. Copying before freeing also lets a caller pass the item's own name.
    char* old = m_pName;
    m_pName = copy;
    if (Item* parent = getParent())
        parent->__OnChildSetName(self(), old);
    delete[] old;
}


void ItemSystem::replaceSrc(const char* from, const char* to)
{
    if (!from || !to)
        return;
    const char* src = getSrc();
    if (!src)
        return;
    qfx_singlebyte::XString out;
    StringMethod::replaceString(src, from, to, out);
    // An empty result is not set: a replacement that would remove the whole source leaves it as it
    // was.
    if (!out.IsEmpty())
        setSrc(out);
}

namespace
{
// Deletes the live named children that match, in slot order, until most are
// deleted; the walk covers the slots the list had when it started.
template <class Match>
int delChildren(Child* list, int most, Match match)
{
    if (!list || list->size() == 0)
        return 0;
    const int slots = list->size();
    int deleted = 0;
    // Both limits are needed: the first leaves out children added while the walk runs, the second
    // stops it when deletions have shortened the list.
    for (int i = 0; i < slots && i < list->size(); ++i)
    {
        Item* child = list->elementAt(i);
        if (!child || child->isDestroyed() || !child->getName() || !match(child->getName()))
            continue;
        // The extra reference keeps the child in existence until its del() has returned, even if
        // it leaves the list on the way.
        script::VREFT<Item> keep(child);
        if (child->del())
            ++deleted;
        // Only deletions that succeeded are counted. A negative most never ends the walk, which is
        // how delByName asks for all matches with -1.
        if (most >= 0 && deleted >= most)
            break;
    }
    return deleted;
}
} // namespace

int ItemSystem::delAllSubByName(const char* name, int most)
{
    if (!name)
        return 0;
    return delChildren(m_child, most, [name](const char* n) { return std::strcmp(n, name) == 0; });
}

int ItemSystem::delAllSubBySubName(const char* part, int most)
{
    if (!part)
        return 0;
    // Any position counts: "btn" matches "btn1" and "mybtn". An empty part is found in every name,
    // so it selects all named children.
    return delChildren(m_child, most, [part](const char* n) { return std::strstr(n, part) != nullptr; });
}

void ItemSystem::__OnChildSetName(Item* child, const char* oldName)
{
    if (m_child)
        m_child->OnSetName(child, oldName);
}

int ItemSystem::GetNameCode(const char* name) { return System::hascord2(name, -1); }

void ItemSystem::_updateChk()
{
    // Mode 0: never; 2: every frame; any other: while the item is visible.
    // An ancestor's visibility is not looked at: its own walk decided.
    const uint8_t mode = m_enableUpdate;
    if (mode == 0 || _getActive() == 1)
        return;
    Item* me = self();
    if (mode != 2 && !me->isVisible())
        return;
    // The plain path is for normal running; flag 8 on the item or the global switch selects the
    // measured one, where the marks carry the creating file and the class name.
    if ((m_flags & 8u) == 0 && ANALYSEALLUPDATE == 0)
    {
        me->update();
        return;
    }
    const char* file = getCreateFile() ? getCreateFile() : "";
    const char* cls = getLmlClassName() ? getLmlClassName() : "";
    ixprobe* probe = ixprobe::getInstance();
    probe->markBegin(file, 0, cls);
    me->update();
    probe->markEnd(file, 0, cls);
}

// Answers by the same mode rules as _updateChk, but does not look at the active state.
uint8_t ItemSystem::isEnableUpdate()
{
    if (m_enableUpdate == 2)
        return 1;
    if (m_enableUpdate == 0)
        return 0;
    return self()->isVisible() ? 1 : 0;
}

namespace
{
// The members that are calls: an assignment to one of them is refused with
// the form the script should have used.
bool refuseAssignment(ItemSystem& item, script::MemberArgs& a, const char* name)
{
    // The tried value goes into the example shown to the script's author: assigning 2 to
    // enableUpdate suggests enableUpdate(2).
    std::string value = a.has(0) ? std::string(a.text(0)) : std::string(" ");
    item.alert("%s 语句必须使用函数调用方式，不能直接赋值\n 正确写法 %s(%s)", name, name, value.c_str());
    return true;
}

template <class Del>
script::Ret delByName(ItemSystem& item, script::MemberArgs& a, Del del)
{
    // Other argument counts than one or two delete nothing and still report success.
    const std::string name(a.text(0));
    if (a.count() == 2)
        (item.*del)(name.c_str(), static_cast<int>(a.toLong(1)));
    else if (a.count() == 1)
        (item.*del)(name.c_str(), -1);
    return script::Ret::ok();
}
} // namespace

const script::MemberTable& ItemSystem::scriptMemberTable()
{
    using M = script::Members<ItemSystem>;
    // Built once, on the first call, and shared from then on. The names that are calls appear
    // twice, as a method and as a setter that refuses assignment.
    static const script::MemberTable t = script::MemberTable::make<ItemSystem, ItemSaveRecord>({
        M::method("appendString",
                  [](ItemSystem& s, script::MemberArgs& a)
                  {
                      if (a.count() >= 1)
                      {
                          const std::string text(a.text(0));
                          s.appendString(text.c_str(), 0);
                      }
                      return script::Ret::ok();
                  }).doc("(markup) adds the markup's items under this one"),
        M::method("delAllSubByName",
                  [](ItemSystem& s, script::MemberArgs& a) { return delByName(s, a, &ItemSystem::delAllSubByName); }).doc("(name, most) removes the items directly under this one named name (at most most of them; all when left out)"),
        M::method("delAllSubBySubName", [](ItemSystem& s, script::MemberArgs& a)
                  { return delByName(s, a, &ItemSystem::delAllSubBySubName); }).doc("(part, most) as delAllSubByName, for names that contain part"),
        M::method("SystemSleep",
                  [](ItemSystem&, script::MemberArgs& a)
                  {
                      const long ms = a.toLong(0);
                      // Sleep takes an unsigned number, so a negative value would turn into an
                      // enormous wait; zero and below are skipped.
                      if (ms > 0)
                          Sleep(static_cast<DWORD>(ms));
                      return script::Ret::ok();
                  }).doc("(ms) stops the whole program for ms milliseconds"),
        M::method("enableUpdate",
                  [](ItemSystem& s, script::MemberArgs& a)
                  {
                      s.enableUpdate(static_cast<uint8_t>(a.toLong(0)));
                      return script::Ret::ok();
                  }).doc("(mode) when the item is updated: 0 never, 2 every frame, 1 only while it is shown"),
        M::method("checkUpdateSpeed",
                  [](ItemSystem& s, script::MemberArgs& a)
                  {
                      // Only the lowest bit counts: 1 and 3 switch it on, 0 and 2 switch it off.
                      s.setCheckUpdateDelay((a.toLong(0) & 1) != 0);
                      return script::Ret::ok();
                  }).doc("(on) the same as CHECKUPDATEDELAY"),
        M::setter("appendString", [](ItemSystem& s, script::MemberArgs& a)
                  { return refuseAssignment(s, a, "appendString"); }).doc("not assignable: call appendString(markup)"),
        M::setter("delAllSubByName", [](ItemSystem& s, script::MemberArgs& a)
                  { return refuseAssignment(s, a, "delAllSubByName"); }).doc("not assignable: call delAllSubByName(name, most)"),
        M::setter("delAllSubBySubName", [](ItemSystem& s, script::MemberArgs& a)
                  { return refuseAssignment(s, a, "delAllSubBySubName"); }).doc("not assignable: call delAllSubBySubName(part, most)"),
        M::setter("enableUpdate", [](ItemSystem& s, script::MemberArgs& a)
                  { return refuseAssignment(s, a, "enableUpdate"); }).doc("not assignable: call enableUpdate(mode)"),
        M::setter("checkUpdateSpeed", [](ItemSystem& s, script::MemberArgs& a)
                  { return refuseAssignment(s, a, "checkUpdateSpeed"); }).doc("not assignable: call checkUpdateSpeed(on)"),
    });
    return t;
}

// Sets the link alone: no list, window or notification follows, so the caller has to keep those in
// step. setParent does the full move.
void ItemSystem::__setParent(Item* parent) { m_parent = parent; }
