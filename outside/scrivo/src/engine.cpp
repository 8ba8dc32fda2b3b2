// The engine: its Lua state and lock, name interning, class registries,
// object creation, the compile cache and the calls from C++ into scripts.
#include "engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <pthread.h>
#include <thread>
#include <set>
#include <utility>
#include <vector>

#include "ixprobe.h"
#include "xprobenull.h"

extern "C"
{
#include <lauxlib.h>
#include <lualib.h>
}

XPROBE_DEFINE_GETTER()

namespace script
{
namespace
{
// A name the name table holds under its id, as a thread last met it.
constexpr size_t kSeen = 64;
constexpr size_t kSeenLength = 22;
struct Seen
{
    int id = 0;
    uint8_t length = 0xFF; // none yet
    char name[kSeenLength];
};
// A thread's cache lives on the heap: the library's thread-local block is
// taken from the static TLS space left when the library is loaded, which
// is small. After the thread's cache is gone, names go to the table.
struct SeenCache
{
    Seen entries[kSeen];
};
thread_local SeenCache* t_seen = nullptr;
thread_local bool t_seenGone = false;
struct SeenOwner
{
    SeenCache* cache = new SeenCache;
    SeenOwner() { t_seen = cache; }
    ~SeenOwner()
    {
        t_seen = nullptr;
        t_seenGone = true;
        delete cache;
    }
};
Seen* seenSlot(int id)
{
    SeenCache* cache = t_seen;
    if (!cache)
    {
        if (t_seenGone)
            return nullptr;
        thread_local SeenOwner owner;
        cache = t_seen;
    }
    return &cache->entries[static_cast<uint32_t>(id) % kSeen];
}

// Interned names: one name per id, so that two names with one id are seen.
// The table stops growing at kMaxNames (names from scripts are unbounded).
class NameTable
{
public:
    static NameTable& instance()
    {
        // Never destroyed: libraries intern from their static initialisers
        // and may do so until the process ends.
        static NameTable* const table = new NameTable;
        return *table;
    }

    void intern(int id, std::string_view name)
    {
        // Names a thread interns again and again (the function of every
        // network call it sends) are found in its own cache: a name the
        // table already holds under its id needs no lock to know it.
        Seen* seen = seenSlot(id);
        if (seen && seen->id == id && seen->length == name.size() && name.size() <= kSeenLength &&
            std::memcmp(seen->name, name.data(), name.size()) == 0)
            return;
        std::string clash;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            auto it = m_names.find(id);
            if (it == m_names.end())
            {
                if (m_names.size() < kMaxNames)
                {
                    m_names.emplace(id, std::string(name));
                    remember(seen, id, name);
                }
                return;
            }
            if (it->second == name)
            {
                remember(seen, id, name);
                return;
            }
            std::pair<std::string, std::string> pair(std::min(it->second, std::string(name)),
                                                     std::max(it->second, std::string(name)));
            if (!m_reported.insert(pair).second)
                return;
            clash = it->second;
        }
        std::string other(name);
        ixprobe::getInstance()->trace("hascord: \"%s\" and \"%s\" have the same id %d\n", clash.c_str(),
                                      other.c_str(), id);
    }

private:
    static void remember(Seen* seen, int id, std::string_view name)
    {
        if (!seen || name.size() > kSeenLength)
            return;
        seen->id = id;
        seen->length = static_cast<uint8_t>(name.size());
        std::memcpy(seen->name, name.data(), name.size());
    }

    static constexpr size_t kMaxNames = 1 << 20;
    std::mutex m_lock;
    std::unordered_map<int, std::string> m_names;
    std::set<std::pair<std::string, std::string>> m_reported;
};

std::string fileOrText(std::string_view file) { return file.empty() ? std::string("(text)") : std::string(file); }
} // namespace

int ScrivoObject::hascord(const char* name, int length)
{
    if (!name || length < -1)
        return 0;
    std::string_view n(name, length == -1 ? std::strlen(name) : static_cast<size_t>(length));
    int id = gml::nameId(n);
    NameTable::instance().intern(id, n);
    return id;
}

int ScrivoObject::hascord2(const char* name, int length) { return CHashString::hascord(name, length); }

namespace
{
std::atomic<Engine*> g_engine{nullptr};
}

Engine& Engine::get()
{
    Engine* e = g_engine.load(std::memory_order_acquire);
    if (e)
        return *e;
    static std::mutex creation;
    std::lock_guard<std::mutex> guard(creation);
    e = g_engine.load(std::memory_order_relaxed);
    if (!e)
    {
        // Lives for the process: objects held by scripts may be released by
        // the last static destructors of other libraries.
        e = new Engine;
        g_engine.store(e, std::memory_order_release);
    }
    return *e;
}

Engine* Engine::peek() { return g_engine.load(std::memory_order_acquire); }

// Exported with the mirrored fields' header, which reads it inline.
constinit thread_local int detail::t_engineLockDepth = 0;

void EngineLock::flush()
{
    // The lock is the engine's, so the engine exists (its state may not yet).
    if (Engine* e = Engine::peek(); e && e->L())
        binding::flushMirrors(e->L());
}

Engine::Engine()
{
    m_L = luaL_newstate();
    // Only what the runtime's own Lua uses; gml reaches no Lua global at all
    // (every free name goes through the object).
    luaL_requiref(m_L, LUA_GNAME, luaopen_base, 1);
    luaL_requiref(m_L, LUA_STRLIBNAME, luaopen_string, 1);
    luaL_requiref(m_L, LUA_MATHLIBNAME, luaopen_math, 1);
    luaL_requiref(m_L, LUA_TABLIBNAME, luaopen_table, 1);
    lua_settop(m_L, 0);
    binding::open(m_L);
    lua_settop(m_L, 0);
    armHook();
}

// The runaway guard. Lua's count hook makes the VM trace every instruction,
// which would slow every script down; so a run starts without it, and a
// watchdog thread has it put on (by a signal to the running thread, the one
// way Lua allows a hook to be set while code runs) once a run has lasted a
// while. From then on the run's instructions are counted, and past the
// limit the run ends with an error.
namespace
{
constexpr auto kWatchDelay = std::chrono::milliseconds(50);
constexpr int kHookStep = 10000;

std::atomic<bool> g_runActive{false};
std::atomic<unsigned> g_runSeq{0};
std::atomic<bool> g_hookOn{false};
std::atomic<bool> g_guardOn{true};
std::atomic<int> g_hookStep{kHookStep};
std::atomic<bool> g_watchAsleep{false};
unsigned g_signalledSeq = 0; // the watchdog's own
bool g_runThreadSet = false;
lua_State* g_guardedState = nullptr;
pthread_t g_runThread;
// Never destroyed: the watchdog waits on them until the process ends.
std::mutex& g_watchLock = *new std::mutex;
std::condition_variable& g_watchWake = *new std::condition_variable;

int guardSignal() { return SIGRTMIN + 5; }

void onGuardSignal(int)
{
    if (!g_runActive.load() || g_hookOn.load() || !g_guardOn.load() || !g_guardedState)
        return;
    g_hookOn.store(true);
    lua_sethook(g_guardedState, Engine::countHookEntry, LUA_MASKCOUNT, g_hookStep.load());
}

void watch()
{
    // Only the running thread takes the guard's signal.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, guardSignal());
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Runs come and go without telling: every half delay the watchdog looks
    // whether the run it saw last time is still the one running, and puts
    // the hook on if so (a run is caught after one to one and a half
    // delays). It sleeps until woken once no run has started for a round.
    const auto step = kWatchDelay / 2;
    unsigned seen = 0;
    bool seenActive = false;
    std::unique_lock<std::mutex> lock(g_watchLock);
    for (;;)
    {
        if (!g_runActive.load() && !seenActive)
        {
            g_watchAsleep.store(true);
            g_watchWake.wait(lock, [] { return g_runActive.load(); });
            g_watchAsleep.store(false);
            seen = g_runSeq.load();
            seenActive = true;
        }
        g_watchWake.wait_for(lock, step);
        const unsigned seq = g_runSeq.load();
        const bool active = g_runActive.load();
        if (active && seenActive && seq == seen && !g_hookOn.load() && g_guardOn.load() && seq != g_signalledSeq)
        {
            g_signalledSeq = seq; // once per run
            pthread_kill(g_runThread, guardSignal());
        }
        // Idle only after a round in which no run started or ran.
        seenActive = active || seq != seen;
        seen = seq;
    }
}

void startWatch()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       struct sigaction sa = {};
                       sa.sa_handler = onGuardSignal;
                       sa.sa_flags = SA_RESTART;
                       sigemptyset(&sa.sa_mask);
                       sigaction(guardSignal(), &sa, nullptr);
                       std::thread(watch).detach();
                   });
}
} // namespace

void Engine::countHookEntry(lua_State* L, lua_Debug* ar) { countHook(L, ar); }

void Engine::armHook()
{
    g_guardedState = m_L;
    m_hookStep = static_cast<int>(m_limit > 0 && m_limit < kHookStep ? m_limit : kHookStep);
    g_hookStep.store(m_hookStep);
    g_guardOn.store(m_limit >= 0);
}


void Engine::setInstructionLimit(long long limit)
{
    m_limit = limit != 0 ? (limit < 0 ? -1 : limit) : kDefaultInstructionLimit;
    armHook();
}

uint64_t Engine::now() const
{
    if (m_clock)
        return m_clock();
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Engine::beginRun()
{
    m_counted = 0;
    m_stopping = false;
    m_timedOut = false;
    if (m_limit < 0)
        return;
    m_runStart = now();
    startWatch();
    // Runs hold the engine lock, so they never overlap; the watchdog reads
    // the thread under its lock.
    if (!g_runThreadSet || !pthread_equal(g_runThread, pthread_self()))
    {
        std::lock_guard<std::mutex> lock(g_watchLock);
        g_runThread = pthread_self();
        g_runThreadSet = true;
    }
    g_runSeq.fetch_add(1);
    g_runActive.store(true);
    // Only a sleeping watchdog needs waking; a watching one sees the run at
    // its next look. (Both flags are sequentially consistent: either this
    // sees it asleep, or it sees the run before it sleeps.)
    if (g_watchAsleep.load())
    {
        {
            std::lock_guard<std::mutex> lock(g_watchLock);
        }
        g_watchWake.notify_all();
    }
}

void Engine::endRun()
{
    if (!g_runActive.load())
        return;
    g_runActive.store(false);
    if (g_hookOn.load())
    {
        lua_sethook(m_L, nullptr, 0, 0);
        g_hookOn.store(false);
    }
}

void Engine::countHook(lua_State* L, lua_Debug*)
{
    Engine* e = peek();
    if (!e || e->m_entries == 0)
        return;
    e->m_counted += e->m_hookStep;
    // The clock is read only once the hook is on, after the watchdog's
    // delay, and then once per hook step: ordinary runs never pay for it.
    if (!e->m_timedOut && e->m_limit >= 0 && e->m_timeLimit > 0)
    {
        const uint64_t t = e->now();
        e->m_timedOut = t > e->m_runStart && t - e->m_runStart > static_cast<uint64_t>(e->m_timeLimit);
    }
    if (e->m_limit >= 0 && (e->m_counted > e->m_limit || e->m_timedOut))
    {
        // Raised again at every later step until the run ends, so that no
        // handler on the way out can keep it going.
        luaL_error(L, "script runs too long");
    }
}

void Engine::report(ScrivoObject* obj, const std::string& message)
{
    ++reports;
    lastReport = message;
    std::string line = message;
    if (line.empty() || line.back() != '\n')
        line += '\n';
    if (obj)
        obj->print("%s", line.c_str());
    else
        ixprobe::getInstance()->print(line.c_str());
}

// Classes.

void Engine::addNative(const char* name, ScrivoObject* prototype)
{
    ++m_classGeneration;
    std::string key = gml::lowerName(name);
    auto it = m_natives.find(key);
    if (it != m_natives.end())
        ixprobe::getInstance()->trace("addClass: class %s registered again\n", name);
    m_natives[key] = VREFT<ScrivoObject>(prototype);
    m_nativeNames[key] = name;
}

void Engine::removeNative(const char* name)
{
    ++m_classGeneration;
    std::string key = gml::lowerName(name);
    auto it = m_natives.find(key);
    if (it != m_natives.end() && it->second)
    {
        // The class's code may go with it (a plug-in unloading): its cached
        // member entries must not serve a class loaded later in its place.
        if (const MemberTable* t = it->second->script_memberTable())
            binding::forgetClass(m_L, t);
    }
    m_natives.erase(key);
    m_nativeNames.erase(key);
}

void Engine::addScriptClass(ScriptClass cls)
{
    ++m_classGeneration;
    std::string key = gml::lowerName(cls.name);
    auto it = m_scripts.find(key);
    if (it != m_scripts.end())
    {
        luaL_unref(m_L, LUA_REGISTRYINDEX, it->second.fnRef);
        it->second = std::move(cls);
    }
    else
        m_scripts.emplace(key, std::move(cls));
}

void Engine::removeScriptClass(std::string_view name)
{
    auto it = m_scripts.find(gml::lowerName(name));
    if (it == m_scripts.end())
        return;
    ++m_classGeneration;
    luaL_unref(m_L, LUA_REGISTRYINDEX, it->second.fnRef);
    m_scripts.erase(it);
}

const Engine::ScriptClass* Engine::scriptClass(std::string_view name) const
{
    auto it = m_scripts.find(gml::lowerName(name));
    return it == m_scripts.end() ? nullptr : &it->second;
}

bool Engine::hasClass(std::string_view name) const
{
    std::string key = gml::lowerName(name);
    return m_scripts.count(key) || m_natives.count(key);
}

std::vector<std::pair<std::string, ScrivoObject*>> Engine::nativeList() const
{
    std::vector<std::pair<std::string, ScrivoObject*>> out;
    for (const auto& [key, prototype] : m_natives)
    {
        auto name = m_nativeNames.find(key);
        out.emplace_back(name != m_nativeNames.end() ? name->second : key, prototype.get());
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> Engine::scriptList() const
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [key, cls] : m_scripts)
        out.emplace_back(cls.name, cls.base);
    return out;
}

bool Engine::resolve(std::string_view className, std::vector<const ScriptClass*>& chain,
                     std::string& native) const
{
    std::string cur = gml::lowerName(className);
    native.clear();
    for (;;)
    {
        auto it = m_scripts.find(cur);
        // A class whose base has its own name derives from the native class
        // of that name.
        bool selfBase = !chain.empty() && gml::lowerName(chain.back()->name) == cur;
        if (it == m_scripts.end() || selfBase)
        {
            native = cur;
            return true;
        }
        if (chain.size() >= kMaxClassDepth ||
            std::find(chain.begin(), chain.end(), &it->second) != chain.end())
            return false;
        chain.push_back(&it->second);
        cur = gml::lowerName(it->second.base);
        if (cur.empty())
            return true; // a script class on the plain object
    }
}

ScrivoObject* Engine::create(const char* file, int line, const char* className, ScrivoObject* owner, bool attach)
{
    std::vector<const ScriptClass*> chain;
    std::string native;
    if (!className || !resolve(className, chain, native))
    {
        report(owner, shownName(file ? file : "") + ":" + std::to_string(line) + ": class " +
                          (className ? className : "") + " derives from itself");
        return nullptr;
    }
    ScrivoObject* obj = nullptr;
    std::string registered;
    if (native.empty())
        obj = new ScrivoObject();
    else
    {
        auto it = m_natives.find(native);
        if (it == m_natives.end())
        {
            report(owner, shownName(file ? file : "") + ":" + std::to_string(line) + ": no class " + native);
            return nullptr;
        }
        obj = it->second->clone(nullptr, 0);
        registered = m_nativeNames[native];
        if (!obj)
        {
            report(owner, "class " + registered + " made no object");
            return nullptr;
        }
    }
    obj->AddRef(); // held while it is built
    obj->_setCreateInfo(file ? file : "", line, chain.empty() ? registered.c_str() : chain.front()->name.c_str());
    if (owner && attach && owner->isEnableChild())
        owner->node_append(obj);
    obj->OnCreat();

    runClassBodies(obj, chain);
    obj->_DecRef();
    return obj;
}

void Engine::runClassBodies(ScrivoObject* obj, const std::vector<const ScriptClass*>& chain)
{
    // The class bodies run from the base class down. They are fetched before
    // any runs, as a body may declare classes again.
    lua_State* L = m_L;
    int top = lua_gettop(L);
    lua_checkstack(L, static_cast<int>(chain.size()) + 8);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        lua_rawgeti(L, LUA_REGISTRYINDEX, (*it)->fnRef);
    for (int i = top + 1; i <= top + static_cast<int>(chain.size()); ++i)
    {
        lua_pushvalue(L, i);
        binding::pushValue(L, obj);
        pcall(1, 0, obj);
    }
    lua_settop(L, top);
}

bool Engine::applyClass(ScrivoObject* obj, std::string_view className)
{
    std::vector<const ScriptClass*> chain;
    std::string native;
    if (!scriptClass(className) || !resolve(className, chain, native) || chain.empty())
        return false;
    VREF keep(obj);
    obj->m_appliedClasses.emplace_back(chain.front()->name);
    obj->m_classGen = 0;
    runClassBodies(obj, chain);
    return true;
}

bool Engine::inClass(ScrivoObject* obj, std::string_view className) const
{
    std::string want = gml::lowerName(className);
    if (gml::lowerName(obj->getClassName()) == want)
        return true;
    std::vector<std::string> names{obj->getLmlClassName()};
    names.insert(names.end(), obj->m_appliedClasses.begin(), obj->m_appliedClasses.end());
    for (const std::string& start : names)
    {
        std::vector<const ScriptClass*> chain;
        std::string native;
        if (!resolve(start, chain, native))
            continue;
        for (const ScriptClass* c : chain)
            if (gml::lowerName(c->name) == want)
                return true;
        if (!native.empty() && native == want)
            return true;
    }
    return false;
}

const std::vector<int>& Engine::classIds(ScrivoObject* obj) const
{
    if (obj->m_classGen == m_classGeneration)
        return obj->m_classIds;
    std::vector<int> ids;
    std::vector<std::string> names{obj->getLmlClassName()};
    names.insert(names.end(), obj->m_appliedClasses.begin(), obj->m_appliedClasses.end());
    for (const std::string& start : names)
    {
        std::vector<const ScriptClass*> chain;
        std::string native;
        if (!resolve(start, chain, native))
            continue;
        for (const ScriptClass* c : chain)
            ids.push_back(gml::nameId(c->name));
        auto it = m_nativeNames.find(native);
        if (it != m_nativeNames.end())
            ids.push_back(gml::nameId(it->second));
    }
    obj->m_classIds = std::move(ids);
    obj->m_classGen = m_classGeneration;
    return obj->m_classIds;
}

bool Engine::inClassId(ScrivoObject* obj, int classId) const
{
    const std::vector<int>& ids = classIds(obj);
    return std::find(ids.begin(), ids.end(), classId) != ids.end();
}

// Per-object script data.

void Engine::pushVars(ScrivoObject_Sys* obj, bool create)
{
    if (obj->m_varsRef == LUA_NOREF)
    {
        if (!create)
        {
            lua_pushnil(m_L);
            return;
        }
        if (!hasScriptData(obj))
            binding::scriptDataAdded(m_L, obj);
        lua_newtable(m_L);
        lua_pushvalue(m_L, -1);
        obj->m_varsRef = luaL_ref(m_L, LUA_REGISTRYINDEX);
        return;
    }
    lua_rawgeti(m_L, LUA_REGISTRYINDEX, obj->m_varsRef);
}

void Engine::pushProcs(ScrivoObject_Sys* obj, bool create)
{
    if (obj->m_procsRef == LUA_NOREF)
    {
        if (!create)
        {
            lua_pushnil(m_L);
            return;
        }
        if (!hasScriptData(obj))
            binding::scriptDataAdded(m_L, obj);
        lua_newtable(m_L);
        lua_pushvalue(m_L, -1);
        obj->m_procsRef = luaL_ref(m_L, LUA_REGISTRYINDEX);
        return;
    }
    lua_rawgeti(m_L, LUA_REGISTRYINDEX, obj->m_procsRef);
}

bool Engine::hasScriptData(const ScrivoObject_Sys* obj)
{
    return obj->m_varsRef != LUA_NOREF || obj->m_procsRef != LUA_NOREF;
}

void Engine::dropData(ScrivoObject_Sys* obj)
{
    int vars = obj->m_varsRef, procs = obj->m_procsRef;
    obj->m_varsRef = obj->m_procsRef = LUA_NOREF;
    if (procs != LUA_NOREF)
        proceduresChanged();
    // The tables go with their last reference; the objects they held are
    // released when Lua collects them.
    luaL_unref(m_L, LUA_REGISTRYINDEX, vars);
    luaL_unref(m_L, LUA_REGISTRYINDEX, procs);
}

bool Engine::hasProcedure(ScrivoObject* obj, int id)
{
    if (obj->m_procsRef == LUA_NOREF)
        return false;
    lua_rawgeti(m_L, LUA_REGISTRYINDEX, obj->m_procsRef);
    bool found = lua_rawgeti(m_L, -1, id) == LUA_TFUNCTION;
    lua_pop(m_L, 2);
    return found;
}

// Compiling and running.

std::string Engine::shownName(std::string_view file) const
{
    const std::string_view base = shownFolder;
    if (!base.empty() && file.size() > base.size() && file.substr(0, base.size()) == base)
        return std::string(file.substr(base.size()));
    return fileOrText(file);
}

bool Engine::loadChunk(std::string_view text, std::string_view file, gml::ChunkKind kind, int firstLine,
                       ScrivoObject* reportTo, std::string* err)
{
    std::string key;
    key.reserve(text.size() + file.size() + 24);
    key += static_cast<char>('0' + static_cast<int>(kind));
    key += std::to_string(firstLine);
    key += '\x01';
    key += file;
    key += '\x01';
    key += text;
    auto hit = m_cache.find(key);
    if (hit != m_cache.end())
    {
        m_ages.splice(m_ages.begin(), m_ages, hit->second.age);
        lua_rawgeti(m_L, LUA_REGISTRYINDEX, hit->second.ref);
        return true;
    }

    gml::CompileOutput out = gml::compile(text, file, kind, firstLine);
    if (!out.ok)
    {
        ++compileFailures;
        std::string message = shownName(file) + ":" + std::to_string(out.errorLine) + ": " + out.error;
        if (err)
            *err = message;
        report(reportTo, message);
        return false;
    }
    for (const std::string& name : out.names)
        ScrivoObject::hascord(name.c_str(), static_cast<int>(name.size()));
    std::string chunk = gml::chunkName(shownName(file));
    if (luaL_loadbuffer(m_L, out.lua.data(), out.lua.size(), chunk.c_str()) != LUA_OK)
    {
        // The generated code is too big for Lua (too many locals or
        // constants, a function too long).
        ++compileFailures;
        std::string message =
            gml::loadErrorText(lua_tostring(m_L, -1) ? lua_tostring(m_L, -1) : fileOrText(file) + ": cannot load");
        lua_pop(m_L, 1);
        if (err)
            *err = message;
        report(reportTo, message);
        return false;
    }
    lua_pushvalue(m_L, -1);
    int ref = luaL_ref(m_L, LUA_REGISTRYINDEX);
    m_ages.push_front(key);
    m_cache.emplace(std::move(key), CacheEntry{ref, m_ages.begin()});
    while (m_cache.size() > kCacheSize)
    {
        auto oldest = m_cache.find(m_ages.back());
        luaL_unref(m_L, LUA_REGISTRYINDEX, oldest->second.ref);
        m_cache.erase(oldest);
        m_ages.pop_back();
    }
    return true;
}

bool Engine::pcall(int nargs, int nresults, ScrivoObject* reportTo)
{
    int base = lua_gettop(m_L) - nargs;
    lua_pushcfunction(m_L, binding::messageHandler);
    lua_insert(m_L, base);
    if (m_entries++ == 0)
    {
        // A host that kept the lock since other threads changed mirrored
        // fields: the run sees their values.
        if (m_lock.m_pending.load(std::memory_order_acquire)) [[unlikely]]
            binding::flushMirrors(m_L);
        beginRun(); // a new run from the host: its own count
    }
    int rc = lua_pcall(m_L, nargs, nresults, base);
    if (--m_entries == 0)
        endRun();
    lua_remove(m_L, base);
    if (rc == LUA_OK)
        return true;
    std::string message = lua_tostring(m_L, -1) ? lua_tostring(m_L, -1) : "error";
    lua_pop(m_L, 1);
    bool tooLong = m_limit >= 0 && (m_counted > m_limit || m_timedOut);
    if (!tooLong || !m_stopping)
        report(reportTo, message);
    if (tooLong)
        m_stopping = true;
    return false;
}

bool Engine::refuseInMarkupOnly(ScrivoObject* obj, std::string_view what, std::string_view file)
{
    if (markupOnly <= 0)
        return false;
    report(obj, "untrusted page, " + std::string(what) + " not run: [" + std::string(file) + "]");
    return true;
}

VREF Engine::runText(ScrivoObject* obj, std::string_view text, std::string_view file, int firstLine)
{
    if (refuseInMarkupOnly(obj, "script", file))
        return VREF();
    int top = lua_gettop(m_L);
    VREF result;
    if (loadChunk(text, file, gml::ChunkKind::Object, firstLine, obj))
    {
        binding::pushRuntime(m_L);
        binding::pushValue(m_L, obj);
        if (pcall(2, 1, obj))
            result = binding::toValue(m_L, -1);
    }
    lua_settop(m_L, top);
    return result;
}

CFUNRESULT Engine::runProcedure(ScrivoObject* obj, int id, const Argument& args)
{
    int top = lua_gettop(m_L);
    pushProcs(obj, false);
    if (!lua_istable(m_L, -1) || lua_rawgeti(m_L, -1, id) != LUA_TFUNCTION)
    {
        lua_settop(m_L, top);
        return CFUN_NORUN;
    }
    lua_remove(m_L, -2);
    if (!lua_checkstack(m_L, args.size() + 8))
    {
        lua_settop(m_L, top);
        report(obj, "too many arguments");
        return CFUN_ERR;
    }
    binding::pushValue(m_L, obj);
    for (int i = 0; i < args.size(); ++i)
        binding::pushValue(m_L, args[i]);
    if (!pcall(1 + args.size(), LUA_MULTRET, obj))
    {
        lua_settop(m_L, top);
        return CFUN_ERR;
    }
    CFUNRESULT result(1); // ran; nothing returned until a value says otherwise
    if (lua_gettop(m_L) > top)
    {
        VREF v = binding::toValue(m_L, top + 1);
        if (v)
            result = CFUNRESULT(std::move(v));
    }
    lua_settop(m_L, top);
    return result;
}

bool Engine::addHandler(ScrivoObject* obj, const char* name, const char* code, std::string_view pageFile,
                        int firstLine)
{
    if (gml::isInertLink(code))
        return true; // javascript:void(0): a handler that does nothing
    if (refuseInMarkupOnly(obj, std::string("handler ") + (name ? name : ""), pageFile))
        return false;
    int top = lua_gettop(m_L);
    std::string file;
    if (!pageFile.empty())
        file = pageFile;
    else
    {
        file = obj->getCreateFile();
        file += file.empty() ? name : std::string("#") + name;
        firstLine = 1;
    }
    bool ok = false;
    if (loadChunk(code, file, gml::ChunkKind::Handler, firstLine, obj))
    {
        binding::pushRuntime(m_L);
        if (pcall(1, 1, obj) && lua_isfunction(m_L, -1))
        {
            pushProcs(obj, true);
            lua_pushvalue(m_L, -2);
            lua_rawseti(m_L, -2, ScrivoObject::hascord(name));
            proceduresChanged();
            ok = true;
        }
    }
    lua_settop(m_L, top);
    return ok;
}
} // namespace script
