#pragma once
// CStrFilter ("CStrFilter"): three yes/no tests of the characters of a GBK
// text for the pages (names and the like). Stateless.
#include <string_view>

#include "item.h"
#include "scrivomembers.h"

class CStrFilter : public Item
{
    LUMO_SCRIPT_CLASS(CStrFilter, "CStrFilter", Item, Item)
    SCRIVO_MEMBER_TABLE(CStrFilter, Item)

public:
    CStrFilter() = default;
    ~CStrFilter() override = default;

    // Each walks the text to its first zero byte; an empty text passes.
    // Letters, digits and GB2312 ideographs (0xB0A0 .. 0xFEA0).
    static bool Test1(std::string_view text);
    // Letters, digits and double-byte characters outside the full-width
    // punctuation row 0xA1 and without a trail byte 0xA0.
    static bool Test2(std::string_view text);
    // Ideographs (GBK/2, GBK/3, GBK/4) or Latin letters, not both; no digits.
    static bool Test3(std::string_view text);
};
