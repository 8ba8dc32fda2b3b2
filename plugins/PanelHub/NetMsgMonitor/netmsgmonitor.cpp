// NetMsgMonitor: whole-row updates of the watched table become script calls
// on the monitor's parent.
#include "netmsgmonitor.h"

#include <vector>

#include "ixprobe.h"
#include "scriptvalue.h"
#include "splitquoted.h"

// Acts only on kind -1 with a row. Columns 1 to 3 hold the script function, the Fun name and the
// parameter text; when both names are filled, the script function is called and the other ignored.
void NetMsgDbEvent::OnTableDataChang(TBDATA::CDBTable*, TBDATA::CDBRow* row, int kind)
{
    // Declared first so that it is destroyed last, on the early returns too: its end may delete
    // this listener, and no member may be touched after that.
    Busy busy(*this);
    ixprobe* probe = ixprobe::getInstance();
    probe->trace("NetMsgDbEvent::OnTableDataChang:%d\n", kind);
    if (kind != -1 || !row)
        return;
    const char* script = row->GetString(1);
    const char* fun = row->GetString(2);
    const char* text = row->GetString(3);
    // A null column is stored as an empty text; the raw pointers are still needed below to tell
    // null from empty.
    szScriptFuncName = script ? script : "";
    szFuncName = fun ? fun : "";
    params = text ? text : "";

    std::vector<std::string> pieces;
    // For example 1,'a,b',,c gives the three arguments 1 then a,b then c: the quoted comma stays,
    // and the empty place is skipped, so later arguments move up.
    SplitQuotedStdAnyOf(params.c_str(), ",", pieces, true);
    script::ARGS args;
    for (const std::string& piece : pieces)
        args.add(VREF(new script::StringObject(piece.c_str())));

    if (!script && !fun)
    {
        probe->trace("szScriptFuncName,szFuncName 均为空\n");
        return;
    }
    Item* owner = m_owner.get();
    if (!owner || owner->isDestroyed())
    {
        probe->trace("没有事件处理对象\n");
        return;
    }
    // The owner's script may drop this listener: work on copies.
    const std::string scriptName = szScriptFuncName, funName = szFuncName, shown = params;
    // A count of its own, so the owner stays allocated while its script runs, whatever becomes of
    // m_owner. It is released before busy ends.
    script::VREFT<Item> hold(owner);
    if (!scriptName.empty())
    {
        probe->trace("收到网络消息 要调用的脚本函数:%s 参数:%s\n", scriptName.c_str(), shown.c_str());
        owner->scriptprc(scriptName.c_str(), args);
    }
    else if (!funName.empty())
    {
        probe->trace("收到网络消息 要调用的Fun函数名:%s 参数:%s\n", funName.c_str(), shown.c_str());
        owner->fun(funName.c_str(), args, nullptr);
    }
}

// The listener takes the parent as it is now; after a change of parent this has to be called again
// for calls to reach the new one.
void NetMsgMonitor::SetMonitorTable(const char* db, const char* table)
{
    m_table.drop();
    m_table.watch(db, table, std::make_unique<NetMsgDbEvent>(getParent()));
}

// Detaches now rather than in the destructor, so no row is announced to an item already deleted.
// When the deletion comes from inside a notice, m_table keeps the busy listener until later.
bool NetMsgMonitor::OnDelete()
{
    m_table.drop();
    return true;
}

void NetMsgMonitor::getLmlstring(const char* name, qfx_singlebyte::XString& out)
{
    Item::getLmlstring(name, out);
    // Null before any table is watched, which leaves the base text as it is; a view without a text
    // of its own on table Msgs adds " [Msgs]".
    if (const char* text = m_table.text())
    {
        out += " [";
        out += text;
        out += "]";
    }
}

const script::MemberTable& NetMsgMonitor::scriptMemberTable()
{
    using M = script::Members<NetMsgMonitor>;
    static const script::MemberTable t = script::MemberTable::make<NetMsgMonitor, Item>({
        M::method("SetMonitorTable",
                  [](NetMsgMonitor& m, script::MemberArgs& a) -> script::Ret
                  {
                      // Any other count is an error and leaves the current watch in place.
                      if (a.count() != 2)
                          return script::Ret::err();
                      // Named strings keep the characters alive for the whole call below.
                      const std::string db(a.text(0)), table(a.text(1));
                      m.SetMonitorTable(db.c_str(), table.c_str());
                      return script::Ret::ok();
                  })
            .doc("(database, table) the table watched: each announced row is sent (request monitor) or run "
                 "as a script function on the parent (message monitor)"),
    });
    return t;
}
