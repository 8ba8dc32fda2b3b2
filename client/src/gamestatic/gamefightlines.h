#pragma once
// The combat log's texts and line composition, apart from the tables and
// scripts they come from: the process-wide caches (the line texts by key
// with their slots, the names shown for the player and for hidden names,
// the attribute types' names) and the twenty lines of the last record.
// Standard library only, so the composition is measured on its own. Main
// thread only.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace fightinfo
{
inline constexpr int kLineCount = 20;

struct FightText
{
    std::string text;
    int slot = -1;
};

struct Caches
{
    std::map<int, FightText> texts;      // line key -> text and slot
    std::map<int, std::string> names;    // 1: the player, 2: a hidden name
    std::map<int, std::string> attTypes; // attribute attack type -> name
    bool built = false;                  // set before building: built once
};

Caches& caches();

// %1..%n of text replaced by the pieces of params split at the separator,
// in one pass: a piece's own text (a name holding "%2") is never replaced
// again. Of the digits after '%' the longest number that names a piece is
// taken, so with six pieces "%12" is the first piece and a 2.
void Substitute(std::string_view text, std::string_view params, char separator, std::string& out);

// The key's cached text filled with the parameters into out, and its slot;
// -1 and an empty text for a key the cache lacks.
int FillLine(int key, std::string_view params, char separator, std::string& out);

// The lines of the keys in order, each filling its slot when that lies in
// 0..19 (a later key overwrites an earlier one of the same slot), joined in
// slot order without separators. Valid until the next call.
const std::string& ComposeLines(const int* keys, size_t count, std::string_view params);

// The six parameters of a record's lines, ","-separated: hitter name, hit
// name, damage, attribute type name, attribute damage, third damage.
void MakeParams(std::string& out, std::string_view hitter, std::string_view hit, int damage,
                std::string_view typeName, int attDamage, int thirdDamage);

// The caches and the lines emptied, the caches unbuilt.
void Reset();
} // namespace fightinfo
