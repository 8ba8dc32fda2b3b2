// Helpers the list controls share.
#include "lm2listrow.h"

#include <cstdarg>
#include <cstdlib>
#include <strings.h>

#include "ixprobe.h"
#include "textsplit.h"

namespace lm2list
{
qfx_singlebyte::XString FieldText(const TBDATA::CDBRow* row, int field)
{
    // The vector starts zeroed, so a field that writes nothing reads as empty text, and the 10240
    // bytes stay off the stack.
    std::vector<char> buf(kCellBuffer);
    row->GetDataToString(field, buf.data(), kCellBuffer);
    // Forces an end within the buffer: a text can be at most 10239 bytes long.
    buf[kCellBuffer - 1] = '\0';
    return qfx_singlebyte::XString(buf.data());
}

void GetRowVecStr(const TBDATA::CDBRow* row, std::vector<qfx_singlebyte::XString>& cells)
{
    // Emptied before the null check, so a null row gives an empty list and not the previous row's
    // texts.
    cells.clear();
    if (!row)
        return;
    const int count = row->GetFieldCount();
    for (int i = 0; i < count; ++i)
        cells.push_back(FieldText(row, i));
}

std::vector<int> ParseColFilter(const char* text)
{
    std::vector<int> filter;
    // atoi gives 0 for a piece that does not start with a number, so "2,x" yields columns 2 and 0.
    for (const qfx_singlebyte::XString& piece : XStringSplit(text ? text : "", ",", 0))
        filter.push_back(std::atoi(static_cast<const char*>(piece)));
    return filter;
}

script::CFUNRESULT RunPrc(Item* item, const char* name)
{
    // A null item is answered with CFUN_NORUN, so callers can pass empty cell references
    // unchecked.
    if (!item)
        return script::CFUN_NORUN;
    // Holds a reference during the call, since the script may delete the item it runs on.
    script::VREFT<Item> keep(item);
    return item->scriptprc(name);
}

script::CFUNRESULT RunPrc(Item* item, const char* name, long value)
{
    if (!item)
        return script::CFUN_NORUN;
    script::VREFT<Item> keep(item);
    script::ARGS args(value);
    return item->scriptprc(name, args);
}

script::CFUNRESULT RunPrc(Item* item, const char* name, long value, const char* text)
{
    if (!item)
        return script::CFUN_NORUN;
    script::VREFT<Item> keep(item);
    script::ARGS args;
    args.add(value);
    args.add(text ? text : "");
    return item->scriptprc(name, args);
}

script::CFUNRESULT RunPrc(Item* item, const char* name, long value, long value2)
{
    if (!item)
        return script::CFUN_NORUN;
    script::VREFT<Item> keep(item);
    script::ARGS args(value, value2);
    return item->scriptprc(name, args);
}

bool IsTextClass(const char* className)
{
    // Class names are looked up without regard to case.
    return className && strcasecmp(className, "text") == 0;
}

bool ItemContains(Item* item, int x, int y)
{
    if (!item)
        return false;
    RECT r{};
    item->getItemRect(r);
    // Right and bottom edges are outside: left 10 and right 20 cover x from 10 to 19, so a point
    // on a shared edge belongs to one neighbour only.
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

void Trace(const char* format, ...)
{
    ixprobe* probe = ixprobe::getInstance();
    if (!probe)
        return;
    va_list args;
    va_start(args, format);
    probe->vtrace(format, args);
    va_end(args);
}
bool InternNames(std::initializer_list<const char*> names)
{
    for (const char* name : names)
        script::ScrivoObject::hascord(name, -1);
    // Returning a constant true lets the call initialise a static variable, which runs it at load.
    return true;
}
} // namespace lm2list
