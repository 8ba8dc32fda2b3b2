/*
 * Turns roster records into calls on the friend part, and group-name records into columns 1 to 4
 * of a single row. Both kinds carry pairs of field number and value after the table name. Clearing
 * follows the same split: the friend part empties its own data, while the group names are blanked
 * here.
 */
#include <cstdlib>

#include "friendsysfriendpart.h"
#include "friendtables.h"
#include "subfmparts.h"
#include "toolset.h"

namespace
{
constexpr char kGroupTable[] = "FriendGroupName";
constexpr int32_t kGroupRow = 1;
} // namespace

void SubFMFriendPart::FillMdb(const std::vector<std::string>& pieces)
{
    if (pieces.empty())
        return;
    if (pieces[0] == "jiveRoster")
    {
        // Where each of the six values stands; a later pair of the same
        // field replaces an earlier one.
        size_t nickname = 0, jid = 0, removed = 0, relation = 0, state = 0, info = 0;
        // Values stand at even positions from 2 on; a last field without a value is left out by
        // the bound.
        for (size_t i = 1; i + 1 < pieces.size(); i += 2)
        {
            const std::string& field = pieces[i];
            const int number = static_cast<int>(std::strtol(field.c_str(), nullptr, 10));
            // These four fields must match as text, so "06" is not taken as the nickname, whereas
            // 1000 and 1001 are compared as parsed numbers.
            if (field == "6")
                nickname = i + 1;
            else if (field == "2")
                jid = i + 1;
            else if (field == "9")
                removed = i + 1;
            else if (field == "10")
                relation = i + 1;
            else if (number == 1000)
                state = i + 1;
            else if (number == 1001)
                info = i + 1;
        }
        // Position 0 holds the table name and can never be a value, so 0 serves as "not seen". All
        // six values are required, even for a removal that uses only the name.
        if (!nickname || !jid || !removed || !relation || !state || !info || !m_friendPart)
            return;
        std::string name;
        // Decoded before the branch so that removing and writing look up the friend under the same
        // name.
        Toolset::unEncode_ex(pieces[nickname].c_str(), name);
        if (pieces[removed] == "0")
            m_friendPart->RemoveFriend(name);
        else
            m_friendPart->WriteSimpleFriendDt(
                name, pieces[jid], pieces[state],
                static_cast<int>(std::strtol(pieces[relation].c_str(), nullptr, 10)),
                static_cast<int>(std::strtol(pieces[info].c_str(), nullptr, 10)));
        return;
    }
    if (pieces[0] == "jiveRosterINI")
    {
        xref<TBDATA::CDBRow> row =
            friendtables::OpenKeyRow(friendtables::kUiDb, kGroupTable, kGroupRow, true);
        if (!row->IsValid())
            return;
        m_groupRow = row;
        for (size_t i = 1; i + 1 < pieces.size(); i += 2)
        {
            const std::string& field = pieces[i];
            // Only single digits 1 to 4 pass, which makes the subtraction a valid column number
            // ("3" gives 3) and keeps the key in column 0 from being overwritten.
            if (field == "1" || field == "2" || field == "3" || field == "4")
                row->SetString(field[0] - '0', pieces[i + 1].c_str());
        }
    }
}

void SubFMFriendPart::ClearData(const std::string& table)
{
    if ((table.empty() || table == friendtables::kFriendDT) && m_friendPart)
        m_friendPart->ClearData();
    if (table.empty() || table == kGroupTable)
    {
        xref<TBDATA::CDBRow> row =
            friendtables::OpenKeyRow(friendtables::kUiDb, kGroupTable, kGroupRow, true);
        if (!row->IsValid())
            return;
        for (int column = 1; column <= 4; ++column)
        {
            row->SetString(column, "");
            // Each blanked name gets its own update, four in all, rather than one after the loop.
            row->Update();
        }
    }
}
