#pragma once
// The engine's inside: the one Lua state, the engine lock, the class
// registries, the compile cache and the per-object script data.
//
// Everything here runs under the engine lock. Lua reports errors by
// longjmp, so no C++ object with a destructor may be alive in a frame that a
// Lua error can cross: C functions called by Lua do their C++ work in an
// inner scope (see binding.cpp), and C++ calls into Lua go through pcall.
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gmlfront.h"
#include "scriptvalue.h"
#include "scrivoobject.h"
#include "scrivomirror.h"

extern "C"
{
#include <lua.h>
}

namespace script
{
// The engine lock: a recursive mutex that knows whether this thread holds
// it, and that brings the mirrored properties changed elsewhere up to date
// whenever a thread takes it from not holding it, before any script runs.
class EngineLock
{
public:
    void lock()
    {
        m_mutex.lock();
        if (detail::t_engineLockDepth++ == 0 && m_pending.load(std::memory_order_acquire)) [[unlikely]]
            flush();
    }
    bool try_lock()
    {
        if (!m_mutex.try_lock())
            return false;
        if (detail::t_engineLockDepth++ == 0 && m_pending.load(std::memory_order_acquire)) [[unlikely]]
            flush();
        return true;
    }
    void unlock()
    {
        --detail::t_engineLockDepth;
        m_mutex.unlock();
    }
    // Whether the calling thread holds the lock.
    static bool heldHere() { return detail::t_engineLockDepth > 0; }
    // Set while fields changed by threads without the lock wait to be
    // written (binding.cpp's mirrors).
    std::atomic<bool> m_pending{false};

private:
    void flush();
    std::recursive_mutex m_mutex;
};

class Engine
{
public:
    // The engine, made on first use; it lives for the process.
    static Engine& get();
    // The engine when it exists, else null (destructors must not make one).
    static Engine* peek();

    EngineLock& lock() { return m_lock; }
    lua_State* L() const { return m_L; }

    // Registries of classes; names are compared lower-cased.
    struct ScriptClass
    {
        std::string name;
        std::string base;
        std::string file;
        int line = 0;
        std::string body;
        int fnRef = -2; // the body as a function of the new object
    };
    void addNative(const char* name, ScrivoObject* prototype);
    void removeNative(const char* name);
    void addScriptClass(ScriptClass cls);
    void removeScriptClass(std::string_view name);
    const ScriptClass* scriptClass(std::string_view name) const;
    bool hasClass(std::string_view name) const;
    std::vector<std::pair<std::string, ScrivoObject*>> nativeList() const;
    std::vector<std::pair<std::string, std::string>> scriptList() const;
    ScrivoObject* create(const char* file, int line, const char* className, ScrivoObject* owner, bool attach);
    // Runs the bodies of chain (most derived first) on obj, base first.
    void runClassBodies(ScrivoObject* obj, const std::vector<const ScriptClass*>& chain);
    // Whether obj was created under className or a class it derives from.
    bool inClass(ScrivoObject* obj, std::string_view className) const;
    bool inClassId(ScrivoObject* obj, int classId) const;
    // Runs the script class's bodies on an existing object and records the
    // class on it; false when there is no such script class.
    bool applyClass(ScrivoObject* obj, std::string_view className);

    // Per-object tables. push*: the table on the stack (nil when the object
    // has none and create is false).
    void pushVars(ScrivoObject_Sys* obj, bool create);
    void pushProcs(ScrivoObject_Sys* obj, bool create);
    void dropData(ScrivoObject_Sys* obj);
    // Whether obj has variables or procedures of its own.
    static bool hasScriptData(const ScrivoObject_Sys* obj);

    // Compiles (or finds in the cache) text and pushes the loaded chunk.
    // False with the error reported to reportTo (when given) and in err.
    bool loadChunk(std::string_view text, std::string_view file, gml::ChunkKind kind, int firstLine,
                   ScrivoObject* reportTo, std::string* err = nullptr);
    // Calls the function below nargs arguments on the stack in protected
    // mode; errors are printed on reportTo with the script's file and line.
    // Leaves nresults (or all results with LUA_MULTRET) on success.
    bool pcall(int nargs, int nresults, ScrivoObject* reportTo);

    // Runs gml text in obj; the value of a top-level return.
    VREF runText(ScrivoObject* obj, std::string_view text, std::string_view file, int firstLine);
    // Runs the object's procedure id with C++ arguments.
    CFUNRESULT runProcedure(ScrivoObject* obj, int id, const Argument& args);
    bool hasProcedure(ScrivoObject* obj, int id);
    // Moves ScrivoObject::procedureEpoch: after every change of any object's
    // procedures.
    static void proceduresChanged()
    {
        ScrivoObject_Sys::s_procedureEpoch.fetch_add(1, std::memory_order_acq_rel);
    }
    // Stores handler code as procedure name of obj. With a file, the code
    // is compiled as the text at firstLine of that file (a page attribute).
    bool addHandler(ScrivoObject* obj, const char* name, const char* code, std::string_view file = {},
                    int firstLine = 1);

    // The runaway guard: a run (one entry from C++ into scripts, with all it
    // calls) that lasts a while is watched, and may then execute at most
    // this many Lua instructions; 0 restores the default, a negative limit
    // removes the guard.
    void setInstructionLimit(long long limit);
    long long instructionLimit() const { return m_limit; }
    static constexpr long long kDefaultInstructionLimit = 1000000000LL;
    // The time limit of a run in milliseconds (0: the default, negative:
    // none), on the guard's clock (null: the monotonic clock).
    void setTimeLimit(long long ms) { m_timeLimit = ms != 0 ? (ms < 0 ? -1 : ms) : kDefaultTimeLimitMs; }
    long long timeLimit() const { return m_timeLimit; }
    static constexpr long long kDefaultTimeLimitMs = 5000;
    void setClock(ScrivoObject::RunClock clock) { m_clock = clock; }
    // Lua's count hook of the guard.
    static void countHookEntry(lua_State* L, lua_Debug* ar);

    // The text cache of importScriptFomeFile.
    std::unordered_map<std::string, std::string> importCache;

    // A file name as errors show it: relative to the shown folder (the
    // game's folder) when it lies in it, else as given.
    std::string shownName(std::string_view file) const;
    std::string shownFolder;

    // Prints a message on obj (or the trace without one).
    static void report(ScrivoObject* obj, const std::string& message);
    // Messages reported and texts that did not compile, counted for the
    // process; the last message.
    static inline unsigned reports = 0;
    static inline unsigned compileFailures = 0;
    static inline std::string lastReport;

    // Page text read as markup only (ScrivoObject::pagetxtMarkupOnly): while
    // above 0, no gml runs or compiles; each refusal is reported.
    int markupOnly = 0;
    // Reports a refused script of a markup-only page; true when refused.
    bool refuseInMarkupOnly(ScrivoObject* obj, std::string_view what, std::string_view file);

private:
    Engine();
    void openRuntime();

    EngineLock m_lock;
    lua_State* m_L = nullptr;

    static void countHook(lua_State* L, lua_Debug* ar);
    void armHook();
    void beginRun();
    void endRun();
    long long m_limit = kDefaultInstructionLimit;
    long long m_counted = 0; // instructions of the current run, in hook steps
    long long m_timeLimit = kDefaultTimeLimitMs;
    ScrivoObject::RunClock m_clock = nullptr;
    uint64_t m_runStart = 0; // the guard's clock when the current run began
    bool m_timedOut = false;
    uint64_t now() const;
    int m_hookStep = 0;
    int m_entries = 0;       // nesting of pcall
    bool m_stopping = false; // the current run was stopped; report it once
    // The script classes of className from it down to its base, and the
    // native class under them ("" for the plain object). False for a class
    // that derives from itself.
    bool resolve(std::string_view className, std::vector<const ScriptClass*>& chain, std::string& native) const;
    static constexpr size_t kMaxClassDepth = 64;

    // Bumped whenever a class is added or removed: the objects' cached class
    // ids are worked out again.
    unsigned m_classGeneration = 1;
    const std::vector<int>& classIds(ScrivoObject* obj) const;

    std::map<std::string, VREFT<ScrivoObject>> m_natives;
    std::map<std::string, std::string> m_nativeNames; // as registered
    std::map<std::string, ScriptClass> m_scripts;

    struct CacheEntry
    {
        int ref;
        std::list<std::string>::iterator age;
    };
    std::unordered_map<std::string, CacheEntry> m_cache;
    std::list<std::string> m_ages; // most recently used first
    static constexpr size_t kCacheSize = 512;
};

// Reads a page into obj (pagebuild.cpp): its first object, if any.
VREF runPage(ScrivoObject* obj, std::string_view text, std::string_view file);
// While a page's tag is applied and no script has run from it since:
// "file:line: " of that tag; else "" (pagebuild.cpp).
std::string pagePosition(lua_State* L);
// The number of Lua frames running.
int luaDepth(lua_State* L);

// Binding (binding.cpp): Lua values and engine objects.
namespace binding
{
// Registry keys.
extern const char kRuntimeKey[];
// The value stored for a variable that holds null.
void* nullMarker();

// Builds the runtime table and the metatables; leaves the table (R) on the
// stack.
void open(lua_State* L);
// Pushes R.
void pushRuntime(lua_State* L);
// Pushes a value: numbers, texts and null as Lua values, every other object
// as its one userdata (or, for a class that keeps mirrored values, its one
// handle: a table).
void pushValue(lua_State* L, ScriptObject* value);
// The object of a userdata or handle, null for anything else.
ScriptObject* toObject(lua_State* L, int idx);
ScrivoObject* toScrivo(lua_State* L, int idx);
// A Lua value as an engine value (empty for nil).
VREF toValue(lua_State* L, int idx);
// obj is about to have variables or procedures of its own: its userdata, if
// it has one, takes the metatable whose member calls can run them.
void scriptDataAdded(lua_State* L, ScriptObject* obj);
// Writes the mirrored values of the fields that threads without the engine
// lock changed into their objects' tables (engine lock held).
void flushMirrors(lua_State* L);
// Drops the cached member entries of a class's member table.
void forgetClass(lua_State* L, const MemberTable* table);
// The message handler pcall uses: the message with the script's position.
int messageHandler(lua_State* L);
// "file:line: " of the innermost gml code running, "" when none.
std::string where(lua_State* L);
} // namespace binding
} // namespace script
