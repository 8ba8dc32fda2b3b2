#pragma once
// The script lists of state rows: entries separated by ";", each entry
// "method|target kind|arguments|item" with "#" standing for "," in the
// arguments. A row's text is read once per run; the parsed entries point
// into that text, so they live no longer than it.
//
// Pieces are cut as the game's other table texts are: runs of separators
// count as one, so no piece is empty. The blanks, tabs and line breaks
// around an entry are not part of it (designers break long lists over
// lines).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ksc::fsm
{
struct StateScriptEntry
{
    int id = 0;                // the method name, interned
    std::string_view name;     // field 0
    int kind = 0;              // field 1: who the call goes to (never 0)
    int fields = 0;            // number of fields of the entry
    std::string_view args;     // field 2 as written ('#' not yet replaced), empty without one
    std::string_view item;     // field 3, empty without one
};

// Appends the usable entries of the text to out: entries of fewer than two
// fields and those whose kind is 0 (or no number) are left out. Answers the
// number appended; a null text appends nothing.
size_t ParseStateScript(const char* text, std::vector<StateScriptEntry>& out);

// The pieces of an argument text: split at "," and at "#" (which stands for
// ","), no empty piece.
std::vector<std::string> SplitScriptArgs(std::string_view args);

// The emitter named by a "StartEmitter|kind|name,..|..." script: after
// "StartEmitter", past the first and the second "|", the field up to the
// next "|", cut before its first ",". False, name untouched, when one of
// those separators is missing.
bool FindEmitterName(const char* script, std::string& name);
} // namespace ksc::fsm
