#pragma once
// The database of the DbManage tests: TableCache over tables built in memory,
// a DocStore that writes down the folder of every table it is asked for, a
// stand-in SQL back-end that keeps the error mode it is given, and a tree
// with a screen and windows for the items.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dbmanage/dbchangeevent.h"
#include "dbmanage.h"
#include "item/itemtest.h"
#include "item/scripttest.h"
#include "dataset.h"
#include "sqldbsetinterface.h"
#include "xservice.h"

namespace dbtestenv
{
inline constexpr char kDb[] = "dbm.mdb";

// items: id (integer key), name, price.
enum ItemField
{
    kId,
    kName,
    kPrice
};

// codes: code (text key), value.
enum CodeField
{
    cCode,
    cValue
};

class FakeSqlSet : public CSQLDBSetInterface
{
public:
    void SetDBDriver(const char*, const char*, const char*, const char*, const char*) override {}
    xref<iDataBaseAdo> CreateDataBaseAdo() override { return nullptr; }
    void SetErrorMode(uint8_t mode) override { modes.push_back(mode); }

    std::vector<int> modes;
};

// The SQL back-end the plug-in finds.
FakeSqlSet& sqlSet();
// The folder DocStore was last asked to read the table from; "<none>" when
// never.
std::string folderAsked(const std::string& table);
// How often DocStore was asked for the table.
int timesAsked(const std::string& table);

inline xref<TBDATA::CDBRow> item(int32_t id)
{
    return xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kDb, "items", kId, &id, 0));
}

// A native item that writes down every change call: the id's name and the
// integers; for row and table handles whether they named a live wrapper
// during the call (and the row's id field, or the code's value).
class Watcher : public Item
{
    LUMO_SCRIPT_CLASS(Watcher, "DbTestWatcher", Item, Item)

public:
    struct Call
    {
        std::string name;
        std::vector<long> args;
        int rowKey = -1;        // the row's id (or a code's value) through its handle
        bool tableLive = false; // the table handle named a table wrapper
    };

    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        const char* name = id == DbManage::FUN_DBROWCHANG     ? "DbRowChang"
                           : id == DbManage::FUN_DBTABLECHANG ? "DbTableChang"
                           : id == DbManage::FUN_SELECTEND    ? "SelectEnd"
                           : id == DbManage::FUN_REGDBTABLEOK ? "RegDbTableOK"
                                                              : nullptr;
        if (!name)
            return Item::script_callfunc(id, args, extra);
        Call call;
        call.name = name;
        for (int i = 0; i < args.size(); ++i)
            call.args.push_back(args[i]->to_long());
        TBDATA::CDBRow* row = nullptr;
        if (id == DbManage::FUN_DBROWCHANG)
            row = TBDATA::RowFromHandle(call.args.at(0));
        else
        {
            call.tableLive = TBDATA::TableFromHandle(call.args.at(0)) != nullptr;
            if (id == DbManage::FUN_DBTABLECHANG)
                row = TBDATA::RowFromHandle(call.args.at(1));
        }
        if (row)
            call.rowKey = std::string(row->GetTableName() ? row->GetTableName() : "") == "codes"
                              ? row->GetInt(cValue)
                              : row->GetInt(kId);
        calls.push_back(call);
        if (onCall)
            onCall(*this, call);
        return script::CFUN_OK;
    }

    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const Call& c : calls)
            out.push_back(c.name);
        return out;
    }

    std::vector<Call> calls;
    std::function<void(Watcher&, const Call&)> onCall;
};

// A screen with two windows, a DbManage under the first, and the script
// method calls of a C++ caller.
class DbManageTest : public itemtest::TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        manager = new DbManage();
        manager->setParent(windowA.get(), nullptr);
    }
    void TearDown() override
    {
        manager = nullptr;
        itemtest::tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        EXPECT_TRUE(DbManage::m_vDBRowChg.empty());
        EXPECT_TRUE(DbManage::m_vDBTableChg.empty());
        TreeTest::TearDown();
    }

    Watcher* addWatcher(Item* parent)
    {
        auto* w = new Watcher();
        w->setParent(parent, nullptr);
        return w;
    }

    // An item whose gml procedures write down what reaches them in its
    // variable "log".
    Item* addScriptWatcher(Item* parent)
    {
        auto* it = new Item();
        it->setParent(parent, nullptr);
        it->setVar("dbm", manager.get());
        it->lml("log = '';"
                "void DbRowChang(row, v) { log = log + 'R' + v + ';'; }"
                "void DbTableChang(t, row, v) { log = log + 'T' + v + (row == 0 ? '-' : '+') + ';'; }"
                "void SelectEnd(t) { log = log + 'E;'; }"
                "void RegDbTableOK(t) { log = log + 'K;'; }");
        return it;
    }

    script::CFUNRESULT call(Item* target, const char* name, const script::ARGS& args = script::ARGS())
    {
        return target->script_callfunc(script::ScrivoObject::hascord(name, -1), args, nullptr);
    }
    script::CFUNRESULT call(const char* name, const script::ARGS& args = script::ARGS())
    {
        return call(manager.get(), name, args);
    }

    itemtest::Ref<DbManage> manager;
};

inline script::ARGS texts(std::initializer_list<const char*> values)
{
    script::ARGS args;
    for (const char* v : values)
        args.add(v);
    return args;
}
} // namespace dbtestenv
