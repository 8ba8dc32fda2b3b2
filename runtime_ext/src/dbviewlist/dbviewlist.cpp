// "DBViewList": the table's listing handed to the page's list object.
#include "dbviewlist.h"

#include <string>

#include "dbdebuginterface.h"

namespace
{
// Copies a database table's listing into a list object that is found through a script variable and
// driven purely by script calls. A wrong argument count or a missing list object is answered with
// an error before anything is changed. After that the list is emptied, the columns are sent and
// then the rows, and the answer is success even when there is no database interface to read from.
script::Ret viewList(CDBViewList& self, script::MemberArgs& a)
{
    if (a.count() != 2)
        return script::Ret::err();
    VREF held = self.getVar("_LISTITEM");
    auto* list = dynamic_cast<script::ScrivoObject*>(held.get());
    if (!list)
        return script::Ret::err();
    const std::string database(a.text(0)), table(a.text(1));
    // The list object's answers do not change ours.
    list->fun(script::idOf("deleteall"), script::Argument());

    CDBDebugInterface* debug = CDBDebugInterface::getInstance();
    if (!debug)
        return script::Ret::ok();
    CDBDebugInterface::TextList titles;
    CDBDebugInterface::TextRows rows;
    debug->GetTableData(database.c_str(), table.c_str(), titles, rows);
    for (const std::string& title : titles)
    {
        script::ARGS args(title.c_str());
        args.add(CDBViewList::kColumnWidth);
        list->fun(script::idOf("column"), args);
    }
    for (const auto& row : rows)
    {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i)
        {
            // The tab goes between texts only, so the texts 1, 2 and x make one line with two
            // tabs, and the position in the line matches the column.
            if (i)
                line += '\t';
            line += row[i];
        }
        list->fun(script::idOf("itemtext"), script::ARGS(line.c_str()));
    }
    return script::Ret::ok();
}
} // namespace

const script::MemberTable& CDBViewList::scriptMemberTable()
{
    using M = script::Members<CDBViewList>;
    static const script::MemberTable t = script::MemberTable::make<CDBViewList, Item>({
        M::method("ViewList", viewList)
            .doc("(database, table) fills the list item held in the variable _LISTITEM with the table: its "
                 "field names as columns, then its rows"),
    });
    return t;
}
