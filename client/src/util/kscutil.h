#pragma once
// The game library's shared free functions: bounded copying, the three
// quote-aware splitters of zero-terminated GBK texts, trimming, splitting
// and replacing on standard strings, case conversion, the single-instance
// check and the process state dump. Bounded formatting is Toolset's
// LM2Sprintf.
#include <cstdint>
#include <string>
#include <vector>

#include "qfxstring.h"

namespace ksc
{
using qfx_singlebyte::XString;
} // namespace ksc

// Copies as much of src as fits into dest (size characters, terminator
// included). A size of 0 or less writes nothing; both that and a cut copy
// are traced. A null src copies as an empty text.
void SafeStrcpy(char* dest, int size, const char* src);

// Quote-aware splitters: text is split at the delimiter(s); a piece in
// double or single quotes keeps its delimiters and loses its quotes. Pieces
// are appended to out; the result is out's size afterwards. A null text
// appends nothing.
//
// SplitQuoted: either quote closes a quoted piece; a quote in the middle of
// a field drops what came before it; spaces before a piece are skipped;
// empty fields add nothing, an empty quoted piece adds an empty text.
int SplitQuoted(const char* text, char delimiter, std::vector<ksc::XString>& out);
// As SplitQuoted, at any character of delimiters; a piece may start with a
// space; a double-byte character is one character (its second byte is never
// a delimiter or a quote). -1 (out unchanged) when delimiters is null.
int SplitQuotedAnyOf(const char* text, const char* delimiters, std::vector<ksc::XString>& out);
// As SplitQuoted into standard strings; only the quote that opened a piece
// closes it; without stripQuotes the quotes stay in the piece.
int SplitQuotedStd(const char* text, char delimiter, std::vector<std::string>& out, bool stripQuotes);

// Removes spaces, tabs and carriage returns from both ends (not line feeds).
std::string& TrimString(std::string& text);
// Splits at any character of delimiters; runs of delimiters count as one and
// give no empty piece. A non-zero maximum makes the rest of the text the
// last piece at that step. An empty text gives one empty piece.
std::vector<std::string> SplitString(const std::string& text, const std::string& delimiters, int maximum);
// As SplitString, but every separator ends exactly one piece, empty ones
// included.
std::vector<std::string> SplitStringBySeparator(const std::string& text, const std::string& separators,
                                                int maximum);
// SplitString's pieces read as atoi reads them.
std::vector<int> SplitStringToInts(const std::string& text, const std::string& delimiters, int maximum);
// Replaces every occurrence of search, left to right; inserted text is not
// searched again. An empty search changes nothing.
void ReplaceAll(std::string& text, const std::string& search, const std::string& replacement);
// ASCII letters only: the bytes of double-byte characters stay as they are.
void StringToLower(std::string& text);
void StringToUpper(std::string& text);

// True for the first process of the game on this machine's session: it
// takes an exclusive lock on "CORVEX_KESTRIN_{3A71446F-AEFD-4530-AB34-
// EBC633B3118B}.lock" in $XDG_RUNTIME_DIR (else the temporary folder) and
// holds it while the process lives. False when another holder has it.
bool IsFirstInstance();
// Writes "p_v_f_log.txt" beside the program: the process's mapped files
// with their load addresses, the exception chain head and 100 lines of 24
// bytes of memory from stackAddress. Nothing is written when the process or
// that memory cannot be read.
void DumpProcessState(int pid, uintptr_t exceptionChainHead, uintptr_t stackAddress);
// The same for the calling process and thread, from the caller's frame.
void DumpCurrentProcessState();
