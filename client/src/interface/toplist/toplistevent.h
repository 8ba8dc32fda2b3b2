#pragma once
// CTopListEvent ("CTopListEvent"): the two top lists (1: TopListKill by
// killnum, 2: TopListExp by AllExp, both of k_g_server.mdb) kept in the rank
// files "kestrin_1.rank" and "kestrin_2.rank" of the current folder between
// runs, each with a version id that scripts read and set. Created, it reads
// both version ids; "ReadFileToDB" loads a file's rows; deleted, it writes
// both tables back.
#include <cstdint>

#include "item.h"
#include "scrivomembers.h"

class CTopListEvent : public Item
{
    LUMO_SCRIPT_CLASS(CTopListEvent, "CTopListEvent", Item, Item)
    SCRIVO_MEMBER_TABLE(CTopListEvent, Item)

public:
    CTopListEvent() = default;
    ~CTopListEvent() override = default;

    void OnCreated() override;
    bool OnDelete() override;

    // The version of list 1 or 2; 0 for another number.
    int32_t GetVerId(long list) const;
    // Lists other than 1 and 2 are ignored.
    void SetVerId(long list, int32_t version);
    void ReadDBVersion(long list, const char* file);
    // Sets the version from a file of at least 4 bytes; applies its rows only
    // when the row block is whole, else traces why.
    void ReadFileToDB(long list, const char* file);
    bool WriteDBToFile(long list, const char* db, const char* sql, const char* file);

private:
    int32_t m_version1 = 0;
    int32_t m_version2 = 0;
};
