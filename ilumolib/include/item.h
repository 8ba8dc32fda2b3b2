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
    // Item's members: the six early ones answer first, then the Item2D,
    // ItemSystem and engine chain (the object's procedures included), then
    // the rest of Item's rows (source/item/itemmembers.h).
    SCRIVO_MEMBER_TABLE(Item, ItemIo)

public:
    Item();
    ~Item() override;

    // The parent's clock; the root answers the window clock Window::CURTIME,
    // so every item of one tree reads the same time.
    int64_t currentTimeMillis() override;
    // The item's frame: the delayed-deletion check every fourth update, the
    // 2D and event work (every 100th update on a server), the network work,
    // the creation hooks on the first update, OnUpdate and the children;
    // then the count goes up. An item deleted during its update stops there
    // and its count stays.
    void update() override;
    // The runtime's own ids first (script-call, share, clip-send, markup
    // dump), then the lower levels; true when one of them took the event.
    bool OnEvent(uint32_t message, Event* e) override;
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
    // One item's part of the markup dump (itemdiag.cpp).
    virtual void __OnGetHtmlEvent(Event* e);
    // Follows a link; false only for a null address.
    virtual bool setHref(const char* address, const char* target, const char* script);
    // Runs markup text on the item; when before is one of its children, the
    // items the text adds are moved in front of it (itemlinks.cpp).
    void insertLml(const char* text, const char* file, Item* before);
    // The parent's answer; false at the root.
    virtual bool __willSaveScriptParam();

    // Runs the member on the item, else on the nearest ancestor that
    // handles it; not handled (0) at the root.
    script::CFUNRESULT funtoparent(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra);
    script::CFUNRESULT funtoparent(const char* name, const script::Argument& args, script::CLALLFUNEXDATA* extra);
    // Runs the member on the child in slot index; not handled (0) without one.
    script::CFUNRESULT funtosub(int index, int id, const script::Argument& args, script::CLALLFUNEXDATA* extra);
    // Runs the procedure on every live child (not deeper); the count of runs
    // that were handled.
    int scriptprcallsub(const char* name, const script::Argument& args);
    // The same on the live children of that object type (-1: any) whose
    // script variable holds exactly the text value; -1 for a null value.
    int scriptprcallsub2(int objectType, const char* varName, const char* value, const char* name,
                         const script::Argument& args);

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

    // Script text encodings (itemtext.cpp); each appends to out. A double-
    // byte GBK character passes whole. codeEncode writes the sixteen
    // characters , ; : ? space / \ ' " < > % ( ) { } as '%' and the letters
    // A-P; codeDecode undoes it (a '%' before any other letter, or at the end,
    // ends the text). htmlEscape keeps digits and 'A'..'z' and writes every
    // other byte as "&x%2x".
    static void codeEncode(const char* text, qfx_singlebyte::XString& out);
    static void codeDecode(const char* text, qfx_singlebyte::XString& out);
    static void htmlEscape(const char* text, qfx_singlebyte::XString& out);
};

// Switches of item construction: the live-item register and the system log
// ("NEW" trace of every item made).
extern LUMO2_API int g_RecordAllItems;
extern LUMO2_API int g_SystemLog;
