#pragma once
// The friend part's rows of "FriendDT": the friends written from the friend
// list, in the order first written. Writing a friend hands its nickname and
// id to the jid collector's "AddMap"; removing one marks its row deleted.
// The rows stay in the table when the list forgets them.
#include <string>
#include <vector>

#include "tbdata.h"

#include "tikoclml_api.h"
class Item;

class TIKOCLML_API FriendSysFriendPart
{
public:
    // Stores a friend from the friend list: the row of that nickname
    // (created when missing) gets the state, relation, user id and info
    // column, its other marks reset, and joins the list unless a listed row
    // has the same user id.
    void WriteSimpleFriendDt(const std::string& nickname, const std::string& id, const std::string& state,
                             int relation, int column3);
    // The first listed row of that nickname is marked deleted and leaves
    // the list.
    void RemoveFriend(const std::string& nickname);
    // Forgets the list.
    void ClearData() { m_rows.clear(); }
    void SetJidCollector(Item* collector) { m_jidCollector = collector; }

    const std::vector<xref<TBDATA::CDBRow>>& rows() const { return m_rows; }

private:
    std::vector<xref<TBDATA::CDBRow>> m_rows;
    Item* m_jidCollector = nullptr;
};
