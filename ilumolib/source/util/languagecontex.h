#pragma once
// The language table behind System::getLanguageStr: texts and their
// translations, read from a source and a target file matched by number, and
// every text looked up since, written back to both files at exit.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "lumo2_api.h"

class LUMO2_API LanguageContex
{
public:
    using Records = std::map<int, std::string>;

    // The records of a language file's bytes: "number=text", the text up to
    // a byte 0xFF (then an optional second 0xFF, CR and LF) or the end. The
    // first record of a number holds; a record without '=' ends the reading.
    static void readRecords(std::string_view bytes, Records& out);
    // readRecords of a file; false when it cannot be read.
    static bool loadindex(const char* file, Records& out);

    void setSourceFile(const char* name);
    void setTargetFile(const char* name);
    // Adds the entries of the two files (source text -> target text of the
    // same number; the lower number holds for one source text) to the table;
    // entries already there stay. Nothing when the source cannot be read.
    void build();
    // The translation of text (see System::getLanguageStr); big5: a new text
    // is stored converted from GB2312 to Big5.
    const char* lookup(const char* text, bool big5);
    // Writes both files when a lookup added a text: each to a temporary file
    // beside it, renamed over the old one once both are complete, so a
    // failure leaves the old files as they were. Without a target name only
    // the source is written. False when nothing could be written.
    bool save();
    bool changed() const { return m_changed; }

private:
    struct Entry
    {
        std::string translation;
        bool translated = false;
    };
    std::mutex m_lock;
    // Ordered by the texts' bytes, unsigned, as strcmp orders them.
    std::map<std::string, Entry, std::less<>> m_table;
    std::string m_source;
    std::string m_target;
    bool m_changed = false;
};
