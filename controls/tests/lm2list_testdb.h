#pragma once
// The list tests' database, the way DbManage hands database changes to a
// registered list (wrapper handles for the call, the control's script
// function by the exported id, handles released after the call) and the
// window tree the list tests run in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbmanage.h"
#include "images.h"
#include "item.h"
#include "item/itemtest.h"
#include "scriptvalue.h"
#include "tbdata.h"
#include "text.h"

namespace lm2listtest
{
constexpr const char* kDb = "lm2list.mdb";

// goods: id (key), name, price, slot (the slot list's position, a 32-bit
// integer) and pos16 (the same as a 16-bit integer).
enum GoodsField
{
    gId,
    gName,
    gPrice,
    gSlot,
    gPos16,
    gFieldCount
};
constexpr int kGoods = 5;

// Loads the tables once for the program; false when the database cannot be
// set up.
bool DatabaseReady();
xref<TBDATA::CDBRow> Goods(int32_t id);

// Calls target's member id with integers, as DbManage does.
inline script::CFUNRESULT CallIds(Item* target, int id, const std::vector<long>& values)
{
    script::ARGS args;
    for (long v : values)
        args.add(v);
    return target->fun(id, args);
}

// The listener a DbManage table registration has: every table notice
// becomes the item's "SelectEnd" or "DbTableChang" with handles valid for
// the call.
class ListFeed : public TBDATA::CDBEvent
{
public:
    explicit ListFeed(Item* target) : m_target(target) {}
    void OnTableDataChang(TBDATA::CDBTable* table, TBDATA::CDBRow* row, int value) override
    {
        ++notices;
        const int64_t th = TBDATA::HandleOf(table);
        const int64_t rh = row ? TBDATA::HandleOf(row) : 0;
        if (value == -2)
            CallIds(m_target, DbManage::FUN_SELECTEND, {long(th)});
        else
            CallIds(m_target, DbManage::FUN_DBTABLECHANG, {long(th), long(rh), long(value)});
        TBDATA::ReleaseHandle(th);
        if (rh)
            TBDATA::ReleaseHandle(rh);
    }
    int notices = 0;

private:
    Item* m_target;
};

// A registration's confirmation: the table's handle lives while the
// registration does; here, for the call.
inline void RegDbTableOK(Item* target, TBDATA::CDBTable* table)
{
    const int64_t th = TBDATA::HandleOf(table);
    CallIds(target, DbManage::FUN_REGDBTABLEOK, {long(th)});
    TBDATA::ReleaseHandle(th);
}

// One notice delivered by hand (the database sends no "row added" notice).
inline script::CFUNRESULT TableChange(Item* target, TBDATA::CDBTable* table, TBDATA::CDBRow* row, int value)
{
    const int64_t th = TBDATA::HandleOf(table);
    const int64_t rh = row ? TBDATA::HandleOf(row) : 0;
    script::CFUNRESULT r = CallIds(target, DbManage::FUN_DBTABLECHANG, {long(th), long(rh), long(value)});
    TBDATA::ReleaseHandle(th);
    if (rh)
        TBDATA::ReleaseHandle(rh);
    return r;
}
// A script variable of the object as text; empty when it has none.
inline std::string OwnVar(script::ScrivoObject* o, const char* name)
{
    VREF v = o->getOwnVar(name);
    return v ? std::string(static_cast<const char*>(v->to_string())) : std::string();
}

// A call's answer as text; "<none>" without a value.
inline std::string ResultText(const script::CFUNRESULT& r)
{
    return r.hasValue() ? std::string(static_cast<const char*>(r.value()->to_string()))
                        : std::string("<none>");
}

// The window tree of a list test: the database ready, the runtime's item
// classes the lists make cells and helpers of, and the test's gml classes
// loaded into window A. Objects only scripts still held go at the end, the
// screen with them.
class ListTreeTest : public itemtest::TreeTest
{
protected:
    void setUpTree(const char* classes, const char* gmlName)
    {
        TreeTest::SetUp();
        ASSERT_TRUE(DatabaseReady());
        if (!script::ScrivoObject::hasClass("item"))
            script::ScrivoObject::addClass("Item", new Item());
        if (!script::ScrivoObject::hasClass("text"))
            script::ScrivoObject::addClass("text", new Text());
        if (!script::ScrivoObject::hasClass("img"))
            script::ScrivoObject::addClass("img", new Images());
        windowA->lml(classes, gmlName);
    }
    void TearDown() override
    {
        itemtest::tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }
};
} // namespace lm2listtest
