// RequestMonitor: whole-row updates of a request table leave the client as
// named network messages of the monitor's parent.
#include "requestmonitor.h"

#include "ixprobe.h"

// Turns one table announcement into at most one network message: column 1 of the row gives the
// message name, column 2 its data, and the owner sends it through too or tos. The method was fixed
// when SetMonitorTable built this listener.
void MyDbEvent::OnTableDataChang(TBDATA::CDBTable*, TBDATA::CDBRow* row, int kind)
{
    Busy busy(*this);
    // Kind -1 marks a whole-row update, the kind Update() announces. UserRequest changes two
    // fields before its Update, and this test keeps those changes from being sent as messages of
    // their own.
    if (kind != -1 || !row)
        return;
    const char* fn = row->GetString(1);
    const char* data = row->GetString(2);
    // A std::string must not be assigned a null pointer, so a null column becomes an empty text.
    function = fn ? fn : "";
    params = data ? data : "";
    Item* owner = m_owner.get();
    // The owner is null for a monitor without a parent, and the reference can still point to an
    // item that is already destroyed.
    if (!owner || owner->isDestroyed())
        return;
    ixprobe* probe = ixprobe::getInstance();
    if (m_method == 1)
    {
        probe->traceLevel(230, "too发出网络消息 函数名:%s,参数:%s\n", function.c_str(), params.c_str());
        probe->trace("too发出网络消息 函数名:%s,参数:%s\n", function.c_str(), params.c_str());
        owner->too(function.c_str(), params.c_str(), -1, nullptr, 0);
    }
    else if (m_method == 2)
    {
        probe->traceLevel(230, "tos发出网络消息 函数名:%s,参数:%s\n", function.c_str(), params.c_str());
        const char* className = owner->getLmlClassName();
        probe->trace("tos发出网络消息 函数名:%s,参数:%s,ClassName=%s\n", function.c_str(), params.c_str(),
                     className ? className : "");
        owner->tos(function.c_str(), params.c_str(), -1, 0);
    }
}

void RequestMonitor::SetMonitorTable(const char* db, const char* table)
{
    // The old watch ends first, so one monitor follows one table at a time. The new listener
    // copies the parent and the method as they are now; a later SetNetMsgMethod does not reach it.
    m_table.drop();
    m_table.watch(db, table, std::make_unique<MyDbEvent>(getParent(), m_method));
}

bool RequestMonitor::OnDelete()
{
    m_table.drop();
    return true;
}

void RequestMonitor::getLmlstring(const char* name, qfx_singlebyte::XString& out)
{
    Item::getLmlstring(name, out);
    // A null text leaves the description as Item wrote it.
    if (const char* text = m_table.text())
    {
        out += " [";
        out += text;
        out += "]";
    }
}

const script::MemberTable& RequestMonitor::scriptMemberTable()
{
    using M = script::Members<RequestMonitor>;
    static const script::MemberTable t = script::MemberTable::make<RequestMonitor, Item>({
        M::method("SetNetMsgMethod",
                  [](RequestMonitor& m, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() != 1)
                          return script::Ret::err();
                      m.SetNetMsgMethod(int(a.toLong(0)));
                      return script::Ret::integer(1);
                  })
            .doc("(method) how a request is sent: 1 as too, 2 as tos, else not at all"),
        M::method("SetMonitorTable",
                  [](RequestMonitor& m, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() != 2)
                          return script::Ret::err();
                      const std::string db(a.text(0)), table(a.text(1));
                      m.SetMonitorTable(db.c_str(), table.c_str());
                      return script::Ret::integer(1);
                  })
            .doc("(database, table) the table watched: each announced row is sent (request monitor) or run "
                 "as a script function on the parent (message monitor)"),
    });
    return t;
}
