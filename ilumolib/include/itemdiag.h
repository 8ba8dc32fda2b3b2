#pragma once
// Debug aids behind the runtime's debug window: the live-item register and
// the memory listing, and the per-class counts of the markup dump. Main
// thread only; nothing here is synchronised.
#include <map>
#include <string>

#include "lumo2_api.h"
#include "qfxstring.h"
#include "xobjectvector.h"

class Item;

// Every item constructed while g_RecordAllItems is on, until its destruction.
// Plain pointers, no references.
extern LUMO2_API xobjectvector<Item> g_LiveItems;
// Items per markup class seen by the last markup dump, in name order.
extern LUMO2_API std::map<std::string, int> g_HtmlClassCount;

// Takes a destroyed item out of the register (also after recording went
// off, so no pointer to a destroyed item stays).
LUMO2_API void forgetLiveItem(Item* item);
// Sets the recording switch and traces the new value (the window's script
// method "willShowAllItemInMem").
LUMO2_API void willShowAllItemInMem(int value);
// The items of the register that were deleted but are still held, one line
// each, after tidying the screen's tree.
LUMO2_API qfx_singlebyte::XString ShowAllItemInMem();
// Adds amount to the class's count and answers the new count.
LUMO2_API int countHtmlClass(const char* className, int amount);
// One line "name count\r\n" per class in name order; clear empties the table
// afterwards.
LUMO2_API void listClassCounts(qfx_singlebyte::XString& out, bool clear);
