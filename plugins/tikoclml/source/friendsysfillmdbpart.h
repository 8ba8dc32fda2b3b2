#pragma once
// Table records from the chat server into the local database. A record is
// one line: the server table's name, then pairs of a column number and its
// value, all separated by commas (no quoting; values of text columns may be
// in the shared escaped form). Column numbers of 1000 and more are
// pseudo-fields that a filler maps to columns.
//
// FriendSysFillMdbPart hands every record to its three fillers (war teams,
// friends, families); each acts on the tables it knows, remembers the rows
// it wrote and resets their marks when cleared (going off line, or at the
// scripts' request). The war-team and family fillers run a named script
// function on the owner (the friend system item) when the user's own
// membership changes.
//
// Main thread only. A script function run on the owner may delete the part
// that runs it: the part and its fillers notice and stop touching
// themselves.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tbdata.h"

#include "tikoclml_api.h"
class Item;
class FriendSysFriendPart;

// A pseudo-field and the column it stands for.
struct PseudoField
{
    int field;
    int column;
};

// Writes the record's pairs into the row by the column's type: 32-bit
// integers, 64-bit integers or numerics, and texts (decoded from the escaped
// form). Negative fields and pseudo-fields without a mapping are skipped; a
// column of another type, or past the last one, is reported in an "err" box
// and the other pairs are still written. The row's update notice follows
// once, also when nothing was written.
TIKOCLML_API void WriteRowFields(const std::vector<std::string>& pieces, const xref<TBDATA::CDBRow>& row,
                                 const PseudoField* map, int pairCount);
// The record text's pairs into a valid row (piece 0, by convention the
// table's name, is not read); pseudo-fields are skipped.
TIKOCLML_API void WriteRow(const char* text, const xref<TBDATA::CDBRow>& row);

class TIKOCLML_API SubFillMdbInterface
{
public:
    SubFillMdbInterface() : m_alive(std::make_shared<bool>(true)) {}
    virtual ~SubFillMdbInterface() { *m_alive = false; }
    SubFillMdbInterface(const SubFillMdbInterface&) = delete;
    SubFillMdbInterface& operator=(const SubFillMdbInterface&) = delete;

    // When piece 0 names a table of this filler, writes the record.
    virtual void FillMdb(const std::vector<std::string>& pieces) = 0;
    // Resets the rows of the named table that this filler wrote and forgets
    // them; an empty name means every table of the filler.
    virtual void ClearData(const std::string& table) = 0;

    void SetFriendPart(FriendSysFriendPart* part) { m_friendPart = part; }
    void SetFriendSys(Item* owner) { m_owner = owner; }
    // The user id is the jid's leading decimal number; a null argument
    // leaves its field as it was.
    void SetJidAndNkName(const char* jid, const char* nickname);

    int32_t userId() const { return m_userId; }
    const std::string& nickname() const { return m_nickname; }

protected:
    // Runs the owner's script function; false when the filler was deleted
    // meanwhile (the caller must then return at once).
    bool notifyOwner(const char* function, long argument = 0, bool withArgument = false);

    FriendSysFriendPart* m_friendPart = nullptr;
    Item* m_owner = nullptr;
    std::string m_nickname;
    int32_t m_userId = -1;

private:
    std::shared_ptr<bool> m_alive;
};

class TIKOCLML_API FriendSysFillMdbPart
{
public:
    FriendSysFillMdbPart();
    ~FriendSysFillMdbPart();
    FriendSysFillMdbPart(const FriendSysFillMdbPart&) = delete;
    FriendSysFillMdbPart& operator=(const FriendSysFillMdbPart&) = delete;

    void SetFriendPart(FriendSysFriendPart* part);
    void SetFriendSys(Item* owner);
    void SetJidAndNkName(const char* jid, const char* nickname);

    // Cuts the record at commas and hands it to every filler in order.
    void FillMdb(const char* text);
    void ClearData();
    void ClearWarteam();
    void ClearTGInviteList();
    // Column 30 (order list) or 31 (page list) of every loaded family row
    // set to 0, each row announced.
    void ClearFamilyOrderList();
    void ClearFamilyPageList();

    // The sample war-team record of the scripts' "TestTest".
    static const char* SampleRecord();

    const std::vector<SubFillMdbInterface*>& fillers() const { return m_fillers; }

private:
    // Every filler's ClearData(table); stops when a script deleted the part.
    void clearAll(const std::string& table);

    FriendSysFriendPart* m_friendPart = nullptr;
    std::vector<SubFillMdbInterface*> m_fillers;
    Item* m_owner = nullptr;
    std::shared_ptr<bool> m_alive;
};
