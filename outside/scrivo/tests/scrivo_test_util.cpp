/*
 * Gives the script engine's tests native objects that write down what reaches them, and keeps the
 * engine's output in memory. Trace lines arrive through a probe service and lines printed by a
 * TItem through its print method; they go to two separate logs under one lock, and the query
 * functions read them from there. Script access to a TItem comes in as a numeric id, is compared
 * with the ids looked up at program start, and goes on to ScrivoObject when none matches. Classes
 * must be registered before a script can create them by name, which makeRoot sees to.
 */
#include "scrivo_test_util.h"

#include <cstring>

#include "qfxformat.h"
#include "xprobenull.h"
#include "xservice.h"

using namespace script;

namespace scrivo_test
{
namespace
{
// Guards both logs, as scripts may run on several threads. These objects are defined ahead of
// g_publisher, so they exist before the probe can receive a line.
std::mutex g_logLock;
std::vector<std::string> g_traced;
std::vector<std::string> g_printed;

// The caller must not hold g_logLock: a std::mutex cannot be locked twice by the same thread.
void keep(std::vector<std::string>& log, const std::string& line)
{
    std::lock_guard<std::mutex> guard(g_logLock);
    log.push_back(line);
}

// The trace service of this test program: keeps the lines instead of
// writing them anywhere.
class KeepingProbe : public xprobenull
{
public:
    // A null text is kept as an empty line, since a std::string cannot be built from a null
    // pointer.
    void print(const char* text) override { keep(g_traced, text ? text : ""); }
    int trace(const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        // Both trace forms meet in vtrace, so a line is formatted and stored in one place; the
        // answer is the length of the formatted text.
        int n = vtrace(fmt, args);
        va_end(args);
        return n;
    }
    int vtrace(const char* fmt, va_list args) override
    {
        std::string s = _qfxVFormatStringA(fmt, args);
        keep(g_traced, s);
        return static_cast<int>(s.size());
    }
    // Every level counts as on; the rest stays the do-nothing service's.
    int isLevelOn(unsigned) override { return 1; }
};

// Published before any library asks for the service, so the engine's getter
// finds this one.
const struct ProbePublisher
{
    // Runs during static initialisation, before main. The probe is not deleted here, so it can
    // take lines until the process ends.
    ProbePublisher() { xservice::publish("ixprobe", static_cast<ixprobe*>(new KeepingProbe), "2010/2/11"); }
} g_publisher;

// The engine passes members as ids, not names, so a new native member needs an id here and a
// branch in the TItem method that answers it. One id can serve as both property and method, as src
// does.
const int idSrc = ScrivoObject::hascord("src");
const int idValue = ScrivoObject::hascord("value");
const int idSndStop = ScrivoObject::hascord("snd_stop");
const int idWindow = ScrivoObject::hascord("window");
const int idBig = ScrivoObject::hascord("big");
const int idLoad = ScrivoObject::hascord("load");
const int idAdd = ScrivoObject::hascord("add");
const int idEcho = ScrivoObject::hascord("echo");
const int idNorun = ScrivoObject::hascord("norun");
const int idFail = ScrivoObject::hascord("fail");
const int idNothing = ScrivoObject::hascord("nothing");
const int idAppend = ScrivoObject::hascord("appendString");
const int idLoadByThread = ScrivoObject::hascord("loadbythread");
const int idLoadAll = ScrivoObject::hascord("loadallfile");
const int idRecord = ScrivoObject::hascord("record");
} // namespace

// Returns a copy made under the lock, so a test can walk through it while other threads go on
// logging.
std::vector<std::string> traced()
{
    std::lock_guard<std::mutex> guard(g_logLock);
    return g_traced;
}

std::vector<std::string> printed()
{
    std::lock_guard<std::mutex> guard(g_logLock);
    return g_printed;
}

void clearLogs()
{
    std::lock_guard<std::mutex> guard(g_logLock);
    g_traced.clear();
    g_printed.clear();
}

// Looks for the text within single lines; a text that spans two lines is not found. It searches
// under the lock itself instead of copying both logs.
bool logged(const std::string& text)
{
    std::lock_guard<std::mutex> guard(g_logLock);
    for (const auto* log : {&g_traced, &g_printed})
        for (const std::string& line : *log)
            if (line.find(text) != std::string::npos)
                return true;
    return false;
}

int TItem::live = 0;

// Counts the objects given to addClass and the TLeaf ones too, so a leak check should compare with
// an earlier reading, not with zero.
TItem::TItem() { ++live; }
TItem::~TItem()
{
    --live;
    // The flag belongs to the test and must outlive the object, because it is written during
    // destruction.
    if (destroyed)
        *destroyed = true;
}

std::string textOf(ScriptObject* v)
{
    if (!v)
        return "null";
    CHashString s = v->to_string();
    // The length is passed along so that a text with a zero byte inside is not cut off there.
    return std::string(s, static_cast<size_t>(s.GetLength()));
}

// Each native method records its call before it looks at the arguments, so a refused call leaves
// an entry as well: add(1) records "add:1" and then answers CFUN_ERR, while add(2, 3) records
// "add:2,3" and answers 5.
CFUNRESULT TItem::script_callfunc(int id, const Argument& args, CLALLFUNEXDATA* extra)
{
    // A call without arguments still gets the colon, as in "nothing:". The caller is overwritten
    // by each recorded call and is null when no extra data came with it.
    auto record = [&](const char* name)
    {
        std::string entry = name;
        entry += ":";
        for (int i = 0; i < args.size(); ++i)
            entry += (i ? "," : "") + textOf(args[i]);
        calls.push_back(entry);
        lastCaller = extra ? extra->caller : nullptr;
    };
    if (id == idSrc)
    {
        record("src");
        // Without an argument the call is recorded but src keeps its old text.
        if (args.size() >= 1)
            src = textOf(args[0]);
        return CFUN_OK;
    }
    if (id == idLoad)
    {
        record("load");
        return CFUN_OK;
    }
    if (id == idAdd)
    {
        record("add");
        if (args.size() != 2)
            return CFUN_ERR;
        return CFUNRESULT(VREF(new LongObject(args[0]->to_long() + args[1]->to_long())));
    }
    if (id == idEcho)
    {
        record("echo");
        return CFUNRESULT(VREF(args[0]));
    }
    if (id == idNorun)
    {
        record("norun");
        return CFUN_NORUN;
    }
    if (id == idFail)
    {
        record("fail");
        return CFUN_ERR;
    }
    if (id == idNothing)
    {
        record("nothing");
        return CFUN_OK;
    }
    if (id == idAppend)
    {
        record("appendString");
        if (args.size() >= 1)
            text += textOf(args[0]);
        return CFUN_OK;
    }
    if (id == idLoadByThread)
    {
        record("loadbythread");
        return CFUN_OK;
    }
    if (id == idLoadAll)
    {
        record("loadallfile");
        return CFUN_OK;
    }
    if (id == idRecord)
    {
        record("record");
        recorded = args[0];
        return CFUN_OK;
    }
    return ScrivoObject::script_callfunc(id, args, extra);
}

CFUNRESULT TItem::script_getvalue(int id)
{
    if (id == idSrc)
        return CFUNRESULT(VREF(new StringObject(src.c_str())));
    if (id == idValue)
        return CFUNRESULT(VREF(new LongObject(value)));
    // With no window set, the name is passed to the base class like any name unknown here.
    if (id == idWindow && m_window)
        return CFUNRESULT(VREF(m_window.get()));
    // 2^62 + 1 is 4611686018427387905. A double has 53 bits of precision and would lose the final
    // 1, so a test can tell whether the value stayed an integer throughout.
    if (id == idBig)
        return CFUNRESULT(VREF(new LongObject((1L << 62) + 1)));
    return ScrivoObject::script_getvalue(id);
}

// Assignments are recorded with "set " in front, so src = "a" gives "set src:a" and the call
// src("a") gives "src:a". A null value is recorded as "null" and sets value to 0. Reads leave no
// entry.
bool TItem::script_setvalue(int id, ScriptObject* v, const char* name, ScrivoObject* owner)
{
    if (id == idSrc)
    {
        calls.push_back(std::string("set src:") + textOf(v));
        src = textOf(v);
        return true;
    }
    if (id == idValue)
    {
        calls.push_back(std::string("set value:") + textOf(v));
        value = v ? v->to_long() : 0;
        return true;
    }
    if (id == idSndStop)
    {
        calls.push_back(std::string("set snd_stop:") + textOf(v));
        return true;
    }
    return ScrivoObject::script_setvalue(id, v, name, owner);
}

void TItem::print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string s = _qfxVFormatStringA(format, args);
    va_end(args);
    // Goes to the printed log, not the traced one, so a test can check that an object reported
    // nothing whatever the engine traced.
    keep(g_printed, s);
}

void registerClasses()
{
    // The initialiser of a static local runs once, even when several threads arrive together, so
    // later calls register nothing again.
    static const bool once = []
    {
        ScrivoObject::addClass("TItem", new TItem());
        ScrivoObject::addClass("item", new TItem());
        ScrivoObject::addClass("LoadSomeFileByThread", new TItem());
        ScrivoObject::addClass("leaf", new TLeaf());
        return true;
    }();
    (void)once;
}

VREFT<TItem> makeRoot()
{
    // Comes first so that texts run in the root can already create the registered classes by name.
    registerClasses();
    return VREFT<TItem>(new TItem());
}

// The file name is what error reports show, as in "loop.gml:3". The result is null when the text
// returned nothing, so check it before reading a value that may be absent.
VREF run(ScrivoObject* obj, const std::string& text, const char* file) { return obj->scripttxt(text.c_str(), file); }
} // namespace scrivo_test
