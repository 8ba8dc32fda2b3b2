#pragma once
// BuffMgr: the base of the game's buff containers. It keeps a list of
// fixed-size records in one binary column of one database row, adds and
// removes them by id and announces every addition and removal through
// SetEvent. It knows nothing of a record past its head (a 32-bit id and a
// type byte); the derived class fixes the record size and handles the
// events.
//
// The list is the column's raw bytes: records end to end, no header, no
// count. The number of records is the byte length divided by the record
// size; trailing bytes that make no whole record are not a record. Ids need
// not be unique: every lookup takes the first record with the id.
//
// Never registered by itself: scripts see it through its derived classes.
// Main thread only.
#include <cstdint>
#include <string>

#include "item.h"
#include "scrivomembers.h"
#include "tbdata.h"

class BuffMgr : public Item
{
    LUMO_SCRIPT_CLASS(BuffMgr, "BuffMgr", Item, Item)
    SCRIVO_MEMBER_TABLE(BuffMgr, Item)

public:
    // The record head shared by every derived record.
    static constexpr size_t kHeadSize = 5;

    BuffMgr();
    BuffMgr(const BuffMgr&) = delete;
    BuffMgr& operator=(const BuffMgr&) = delete;
    ~BuffMgr() override = default;

    // Item's del (the item's deletion) stays reachable beside the record's.
    using Item::del;

    // Appends a record of getBuffSz bytes and fires SetEvent kind 1: 0; -1
    // for a null record, -2 without a bound row, -3 when the row refused the
    // longer list. Nothing changes on a failure.
    virtual int add(const uint8_t* record);
    // Removes the first record with the id, firing SetEvent kind 2 while it
    // is still listed: its index, or -1 when no record has the id.
    virtual int del(uint32_t id);
    // The same without the event.
    virtual int del_noevent(uint32_t id);
    virtual int notOnClient(int a, int b);
    // kind 1: added; 2: about to be removed.
    virtual void SetEvent(const uint8_t* record, int kind);
    virtual int getFixedCode(int a, int b, int c, int d);
    virtual int getBuffSz();
    // The column's bytes and their count (null and 0 when empty or unbound).
    virtual const uint8_t* GetBuffBuf(uint16_t& length);
    // The first record and the number of whole records (null and 0 when
    // there are none).
    virtual const uint8_t* GetBuffList(uint16_t& count);
    // Replaces the column's bytes: non-zero when the row took them.
    virtual int SetBuffBuf(const void* bytes, int length);

    // The first record with the id, or null.
    const uint8_t* FindRecord(uint32_t id);
    // Appends "[id]" per record to text, traces it and answers the count.
    int DebugInfo_ShowAllBuff(std::string& text);

    // The script methods, also for the derived classes' own use.
    // setusedb: the database, the table and the list's field. False, with
    // the trace "BuffMgr DB define err!!\n" and nothing changed, for a field
    // the table does not have.
    bool SetUseDb(const char* database, const char* table, const char* field);
    // setUserId: binds the row whose key column holds the key (made when
    // missing) and empties its list.
    void SetUserId(int keyColumn, int32_t key);

    const std::string& Database() const { return m_database; }
    const std::string& Table() const { return m_table; }
    uint16_t Column() const { return m_column; }
    int RecordSize() const { return m_recordSize; }
    TBDATA::CDBRow* Row() const { return m_row.get(); }

    // The head's fields.
    static uint32_t RecordId(const uint8_t* record);
    static uint8_t RecordType(const uint8_t* record);

    // Releases the row and the names.
    bool OnDelete() override;

protected:
    // The list's index of the first record with the id, -1 when none.
    int indexOf(uint32_t id);

private:
    int removeRecord(uint32_t id, bool event);

    xref<TBDATA::CDBRow> m_row;
    std::string m_database;
    std::string m_table;
    uint16_t m_column = 0;
    int m_recordSize = 0;
};
