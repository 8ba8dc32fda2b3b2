#pragma once
// Appending a block of text to a log file as one piece.
#include <cstddef>
#include <string>

namespace mindcore
{
// Appends text to the file named path (a system name, created when
// missing). Nothing is written when the file cannot be opened or would grow
// past limit bytes; when a write fails part-way, the file is cut back to
// its old length. True when all of text was appended.
bool AppendTextToFile(const char* path, const std::string& text, size_t limit);
} // namespace mindcore
