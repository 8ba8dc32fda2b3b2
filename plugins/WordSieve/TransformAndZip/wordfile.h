#pragma once
// Dictionary files of the word filter: plain GBK bytes cut into tokens at
// carriage returns and line feeds, and in formats 1 and 3 at spaces too.
//   1  first token the replacement, every further token a word
//   2  first line the replacement, every further line a word
//   3  tokens in pairs: word, replacement, ...
//   4  lines in pairs: word line, replacement line, ...
// Other formats store nothing. Every read stays inside the given bytes.
#include <cstddef>

#include "transforms.h"

// Stores the file's pairs without replacing existing words; with fold the
// words and replacements are stored folded (a-z as A-Z).
WORDSIEVE_API void LoadWordFile(TransformS& dict, const char* data, size_t size, int format, bool fold);
