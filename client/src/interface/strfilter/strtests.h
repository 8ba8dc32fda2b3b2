#pragma once
// Three yes/no tests of the characters of a GBK text (names and the like).
// Each walks the text to its first zero byte and never reads past its end;
// an empty text passes.
#include <string_view>

namespace ksc::strfilter
{
// Letters, digits and GB2312 ideographs (0xB0A0 .. 0xFEA0).
bool Test1(std::string_view text);
// Letters, digits and double-byte characters outside the full-width
// punctuation row 0xA1 and without a trail byte 0xA0.
bool Test2(std::string_view text);
// Ideographs (GBK/2, GBK/3, GBK/4) or Latin letters, not both; no digits.
bool Test3(std::string_view text);
} // namespace ksc::strfilter
