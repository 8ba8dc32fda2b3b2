#pragma once
// Test classes registered from C++, and a trace service that keeps what the
// engine traces.
#include <gtest/gtest.h>

#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

#include "ixprobe.h"
#include "scriptvalue.h"
#include "scrivoobject.h"

namespace scrivo_test
{
// Every line the engine traced (ixprobe) and every line printed by a test
// object, in order.
std::vector<std::string> traced();
std::vector<std::string> printed();
void clearLogs();
// True when some printed or traced line contains text.
bool logged(const std::string& text);

// A native class with members of every kind, recording what reached it.
//   properties: src (read/write), value (read/write, 64-bit), snd_stop (write
//               only), window (read: the object set with setWindow), big
//               (read: 2^62 + 1)
//   methods:    src(p) (sets src), load(f), add(a, b), echo(v), norun()
//               (answers CFUN_NORUN), fail() (answers CFUN_ERR), nothing()
//               (CFUN_OK), appendString(t), loadbythread(file, proc),
//               loadallfile(), record(v) (keeps v as an object)
class TItem : public script::ScrivoObject
{
public:
    TItem();
    ~TItem() override;

    script::ScrivoObject* clone(const char*, unsigned) override { return new TItem(); }
    const char* getClassName() override { return "TItem"; }
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override;
    script::CFUNRESULT script_getvalue(int id) override;
    bool script_setvalue(int id, script::ScriptObject* value, const char* name, script::ScrivoObject* owner) override;
    void print(const char* format, ...) override;

    void setWindow(script::ScrivoObject* w) { m_window = w; }

    // What reached the object, as "name:args" entries in order.
    std::vector<std::string> calls;
    std::string src;
    long value = 0;
    std::string text; // appended text
    script::VREF recorded;
    script::ScrivoObject* lastCaller = nullptr;

    static int live; // instances alive
    // Set to true when the object is destroyed.
    bool* destroyed = nullptr;

private:
    script::VREFT<script::ScrivoObject> m_window;
};

// A native class that takes no children from pages (an image-like tag).
class TLeaf : public TItem
{
public:
    script::ScrivoObject* clone(const char*, unsigned) override { return new TLeaf(); }
    const char* getClassName() override { return "TLeaf"; }
    bool isHtmlEnableChild() override { return false; }
};

// Registers TItem as "TItem", "item", "LoadSomeFileByThread" and TLeaf as
// "leaf" (once per process).
void registerClasses();

// A fresh root object held by the test.
script::VREFT<TItem> makeRoot();

// Runs gml text in obj and answers what it returned.
script::VREF run(script::ScrivoObject* obj, const std::string& text, const char* file = "test.gml");

// The text of a value, "null" for none.
std::string textOf(script::ScriptObject* v);
} // namespace scrivo_test
