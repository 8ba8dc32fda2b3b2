#pragma once
// "DBViewList": shows a table of the in-memory database in a list object
// that the page supplies in the script variable "_LISTITEM" (any object
// answering "deleteall", "column" and "itemtext").
//
// ViewList(database, table) empties the list ("deleteall"), then gives it
// each column of the table's listing ("column" with the name and the width
// 100: the reference count, the sequence number, then the fields) and each
// row ("itemtext" with the row's texts joined by tabs). An unknown table
// leaves the list empty.
#include "item.h"
#include "itemclass.h"
#include "scrivomembers.h"

class CDBViewList : public Item
{
    LUMO_SCRIPT_CLASS(CDBViewList, "CDBViewList", Item, Item)
    SCRIVO_MEMBER_TABLE(CDBViewList, Item)

public:
    CDBViewList() = default;
    CDBViewList(const CDBViewList& other) = default;
    CDBViewList& operator=(const CDBViewList& other) = default;
    ~CDBViewList() override = default;

    // The list object's column width.
    static constexpr long kColumnWidth = 100;
};
