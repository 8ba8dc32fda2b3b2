#pragma once
// The plug-in's data-error box: a modal box titled "Note" with one OK
// button and no owner window. Designers' mistakes in AI data and scripts
// are shown through it at once.
#include <string>

// Formats printf-style; the text is cut to 1,023 bytes, never inside a
// two-byte GBK character. Answers the box's result.
int NoteBox(const char* format, ...);

// The cut NoteBox makes, for its callers' tests.
std::string CutNoteText(std::string text);
