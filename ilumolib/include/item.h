#pragma once
// Item: the class every script-visible class derives from. It closes the
// chain of item levels
//   script::ScrivoObject -> LmlScript -> ItemBase -> ItemSaveRecord ->
//   ItemSystem -> ItemMethod -> ItemActive -> ItemEvent -> ItemThreads ->
//   Item2D -> ItemIo -> Item
// adds six operations of its own and gives the standard members every script
// class repeats (itemclass.h). Item adds no data: its state lives in the
// levels below.
#include <cstdint>

#include "itemclass.h"
#include "itemio.h"

class LUMO2_API Item : public ItemIo
{
    LUMO_SCRIPT_CLASS(Item, "Item", script::ScrivoObject, ItemSystem)

public:
    Item();
    ~Item() override;

    // The parent's clock; the root answers the window clock Window::CURTIME,
    // so every item of one tree reads the same time.
    int64_t currentTimeMillis() override;
    // Forwards to ItemEvent's broadcast.
    bool outEventToChild(Event* e, bool toChildren, bool reverse) override
    {
        return ItemEvent::outEventToChild(e, toChildren, reverse);
    }

    // Operations Item adds, in table order.
    // A modal box, owned by the item's window: "title@@message", or the
    // message under the title "提示".
    void alert(const char* format, ...) override;
    // Whether the item may be released: never while a script holds it or
    // one of its threads runs; otherwise as its child list allows.
    virtual bool canRelease();
    virtual void OnUpdate(unsigned long updateCount) { (void)updateCount; }
    virtual void __OnGetHtmlEvent(Event* e) { (void)e; }
    // Follows a link; false only for a null address.
    virtual bool setHref(const char* address, const char* target, const char* script);
    // The parent's answer; false at the root.
    virtual bool __willSaveScriptParam();

    // Calls the member on every live child (and, through them, on every
    // descendant); the count of direct children that ran it. The depth is
    // accepted and not used.
    int funtoallsub(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra, int depth);
    int funtoallsub(const char* name, const script::Argument& args, script::CLALLFUNEXDATA* extra, int depth);

    // The screen, the root of the tree.
    static LmlScript* getTopItem();
    // False when either text is null; else whether they are equal byte by
    // byte.
    static bool STREQUETE(const char* a, const char* b);
};

// Switches of item construction: the live-item register and the system log
// ("NEW" trace of every item made).
extern LUMO2_API int g_RecordAllItems;
extern LUMO2_API int g_SystemLog;
