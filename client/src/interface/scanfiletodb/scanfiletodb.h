#pragma once
// ScanFileToDB ("ScanFileToDB"): lists the files a path pattern matches into
// rows of a table (key 0 the running index, 1 the name, 3 the size, 4 the
// last write time as "%c" text) for a bound list, and gives scripts a file
// delete and a copy into a folder made when missing.
#include <string>
#include <vector>

#include "item.h"
#include "scrivomembers.h"
#include "tbdata.h"

class ScanFileToDB : public Item
{
    LUMO_SCRIPT_CLASS(ScanFileToDB, "ScanFileToDB", Item, Item)
    SCRIVO_MEMBER_TABLE(ScanFileToDB, Item)

public:
    ScanFileToDB() = default;
    ~ScanFileToDB() override = default;

    // 0, or -1 when nothing matched or a row could not be had.
    int Init(const std::string& pattern, const std::string& db, const std::string& table);
    static void DeleteFile(const std::string& path);
    // 1 when copied; 0 for a missing source, an existing target or a failed
    // copy (the target is then not left behind).
    static int CopyFile(const std::string& folder, const std::string& source, const std::string& target);
    bool OnDelete() override;
    size_t rowCount() const { return m_rows.size(); }

    // Whether the name matches the pattern as the system's file search
    // matches: '*' any run, '?' one character, ASCII letters without case,
    // and a pattern ending in ".*" also matching a name without a dot.
    static bool Matches(const std::string& pattern, const std::string& name);
    // The time as local time in the C locale's "%c" form.
    static std::string TimeText(int64_t seconds);

private:
    std::vector<xref<TBDATA::CDBRow>> m_rows;
};
