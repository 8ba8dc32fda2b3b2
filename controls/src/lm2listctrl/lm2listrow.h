#pragma once
// What the list controls share: the data row record, the texts of a database
// row, the column filter text and the small calls they run on items.
#include <initializer_list>
#include <string>
#include <vector>

#include "item.h"
#include "lumo2ctrl_api.h"
#include "qfxstring.h"
#include "tbdata.h"

// One data row: its selected mark, its cell texts in data column order and,
// for rows from a database table, the row's identity there.
struct LUMO2CTRL_API LM2ListRow
{
    bool selected = false;
    std::vector<qfx_singlebyte::XString> cells;
    int rowKey = 0;
};

namespace lm2list
{
// The code the list control and the slot list share (lm2listshared.h).
struct ListShared;

using ItemRef = script::VREFT<Item>;
using DisplayRow = std::vector<ItemRef>;

// Cell texts are read through buffers of this size.
constexpr int kCellBuffer = 10240;

// Every field of the row as text, in field order (the list is emptied first).
void GetRowVecStr(const TBDATA::CDBRow* row, std::vector<qfx_singlebyte::XString>& cells);
// One field's text.
qfx_singlebyte::XString FieldText(const TBDATA::CDBRow* row, int field);
// The column filter text: pieces between commas, the text after the last
// comma always, each read as a decimal integer.
std::vector<int> ParseColFilter(const char* text);

// Script procedures the lists run on items; the results are handed back for
// the few that read them.
script::CFUNRESULT RunPrc(Item* item, const char* name);
script::CFUNRESULT RunPrc(Item* item, const char* name, long value);
script::CFUNRESULT RunPrc(Item* item, const char* name, long value, const char* text);
script::CFUNRESULT RunPrc(Item* item, const char* name, long value, long value2);

// Whether the class name is the plain text item's.
bool IsTextClass(const char* className);
// Whether the point lies inside the item's rectangle.
bool ItemContains(Item* item, int x, int y);
// The trace line of the debug service.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
} // namespace lm2list
