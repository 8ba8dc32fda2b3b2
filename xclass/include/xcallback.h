#pragma once
// xcallback, the default ixcallback, and xtimeritem, the runtime's x-timer.
//
// A callback is handed to the callback manager (post, postWith) or a timer
// list, which holds a reference while it waits and runs it on the thread that
// pumps it (the main thread). Setting the release flag asks the holder to let
// the callback go; the manager then drops it without running it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "ixcallback.h"
#include "ixcallbackmgr.h"
#include "xassert.h"
#include "xobject.h"
#include "xvar.h"

class xcallback : public xobjectT<ixcallback>
{
public:
    // A null manager means the process-wide one.
    explicit xcallback(ixobject* target = nullptr, ixcallbackmgr* manager = nullptr)
        : m_target(target), m_pixcallbackmgr(manager ? manager : ixcallbackmgr::getInstance())
    {
        xassert(m_pixcallbackmgr != nullptr, "m_pixcallbackmgr", __FILE__, 49);
    }

    // The members go in reverse order: the object table, the value, then the
    // target, whose release names the reference's destructor.
    ~xcallback() override = default;

    ixobject* getTarget() override { return m_target; }
    void post() override
    {
        if (m_pixcallbackmgr)
            m_pixcallbackmgr->post(this);
    }
    void setValue(const xvar& value) override { m_value = value; }
    xvar* getValue() override { return &m_value; }
    void setId(int16_t id) override { m_id = id; }
    int16_t getId() override { return m_id; }
    void postWith(int a, int b) override
    {
        if (m_pixcallbackmgr)
            m_pixcallbackmgr->postWith(this, a, b);
    }
    void reserved() override {}
    void run() override
    {
        std::fprintf(stdout, "xcallback run value=%s\r\n", m_value.toString());
        std::fflush(stdout);
    }

    // A null object removes the key.
    void setObject(int key, ixobject* object) override
    {
        if (object)
            m_objects[key] = object;
        else
            m_objects.erase(key);
    }
    ixobject* getObject(int key) override
    {
        auto it = m_objects.find(key);
        return it == m_objects.end() ? nullptr : it->second.get();
    }

protected:
    xref<ixobject> m_target;
    int16_t m_id = -1;
    xvar m_value;
    ixcallbackmgr* m_pixcallbackmgr;
    std::map<int, xref<ixobject>> m_objects;
};

// What an x-timer works on: the runtime's item, seen through the three things
// the timer asks of it. The runtime adapts its items to this.
class ixtimertarget : public ixobject
{
public:
    // The item has been deleted (its script object is marked destroyed).
    virtual bool isDestroyed() = 0;
    // Runs the item's script procedure of that name.
    virtual void scriptprc(const char* name) = 0;
    // Runs the text as script on the item; the result is dropped.
    virtual void lml(const char* text) = 0;
};

// Runs a procedure or script text on an item each time its timer fires.
class xtimeritem : public xcallback
{
public:
    xtimeritem(ixtimertarget* item, const char* text)
        : xcallback(nullptr, nullptr), m_item(item), m_text(text ? text : "")
    {
    }

    // A text that ends before any of ';', '(', ',' or '=' is a procedure name
    // (the empty text included); anything else is script. None of those
    // characters can be a GBK trail byte, so a plain scan is safe.
    static bool isProcedureName(const char* text) { return std::strpbrk(text, ";(,=") == nullptr; }

    void run() override
    {
        if (!m_item || m_item->isDestroyed())
        {
            m_item = nullptr;
            setReleaseFlag();
            return;
        }
        if (isProcedureName(m_text.c_str()))
            m_item->scriptprc(m_text.c_str());
        else
            m_item->lml(m_text.c_str());
    }

    const char* getText() const { return m_text.c_str(); }

protected:
    xref<ixtimertarget> m_item;
    std::string m_text;
};
