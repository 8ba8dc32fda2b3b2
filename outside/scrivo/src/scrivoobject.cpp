// ScrivoObject: the engine's defaults for the tree, variable and code parts
// and the C++ entries into scripts. Every entry takes the engine lock.
#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "codepage.h"
#include "engine.h"
#include "ixprobe.h"
#include "qfxdiskname.h"
#include "qfxformat.h"
#include "winmsgbox.h"

// Connects C++ objects with the script engine: their place in the tree, their variables and
// procedures, and the calls that run script text or pages. Variables and procedures live in the
// engine's Lua tables, reached through a helper that holds the lock and restores the stack. Loaded
// files are brought to GBK, then go to the page runner if they look like markup and to the script
// runner otherwise. A name is resolved from C++ first and from script variables after that. The
// lock is taken again inside calls that already hold it, so it has to allow nesting within one
// thread.
extern "C"
{
#include <lauxlib.h>
}

namespace script
{
namespace
{
using Guard = std::lock_guard<EngineLock>;
using XString = qfx_singlebyte::XString;

// The text of a printf-style call, whole.
std::string formatText(const char* format, va_list args)
{
    if (!format)
        return std::string();
    return _qfxVFormatStringA(format, args);
}

// Under the engine lock, one object's variables (or procedures) table on top
// of the engine's stack, or nil where it has none and none was asked to be
// made; the stack is put back as it was on leaving.
class TableOnTop
{
public:
    enum Which
    {
        Vars,
        Procs
    };
    // The members are set up in the order they are declared, so the lock is held before the Lua
    // state and its stack height are read. The destructor body restores the height first, and only
    // then does m_guard let go of the lock.
    TableOnTop(ScrivoObject_Sys* obj, Which which, bool create)
        : m_engine(Engine::get()), m_guard(m_engine.lock()), m_L(m_engine.L()), m_top(lua_gettop(m_L))
    {
        if (which == Vars)
            m_engine.pushVars(obj, create);
        else
            m_engine.pushProcs(obj, create);
    }
    ~TableOnTop() { lua_settop(m_L, m_top); }
    TableOnTop(const TableOnTop&) = delete;
    TableOnTop& operator=(const TableOnTop&) = delete;

    lua_State* L() const { return m_L; }

private:
    Engine& m_engine;
    Guard m_guard;
    lua_State* const m_L;
    const int m_top;
};
} // namespace

// Where an object came from.

std::atomic<unsigned> ScrivoObject_Sys::s_procedureEpoch{0};

// Only the record of origin is copied. The variable and procedure tables stay with the other
// object, since two objects naming one table would both drop it.
ScrivoObject_Sys::ScrivoObject_Sys(const ScrivoObject_Sys& other)
    : ScriptObject(other), m_createFile(other.m_createFile), m_lmlClassName(other.m_lmlClassName),
      m_createLine(other.m_createLine)
{
}

ScrivoObject_Sys& ScrivoObject_Sys::operator=(const ScrivoObject_Sys& other)
{
    if (this != &other)
    {
        m_createFile = other.m_createFile;
        m_lmlClassName = other.m_lmlClassName;
        m_createLine = other.m_createLine;
        // Goes back to 0 together with a change of class name, as in _setCreateInfo.
        m_classGen = 0;
    }
    return *this;
}

ScrivoObject_Sys::~ScrivoObject_Sys()
{
    if (m_varsRef != LUA_NOREF || m_procsRef != LUA_NOREF)
    {
        // peek can give null, and then there is no engine left holding tables to drop.
        if (Engine* e = Engine::peek())
        {
            Guard guard(e->lock());
            e->dropData(this);
        }
    }
}

void ScrivoObject_Sys::_setCreateInfo(const char* file, int line, const char* className)
{
    m_createFile = file ? file : "";
    m_createLine = line;
    m_lmlClassName = className ? className : "";
    m_classGen = 0;
}

// The tree-node part.

ScrivoTreeNode::ScrivoTreeNode() = default;

// Neither children nor parent are copied: a child has one parent, and the copy is in nobody's list
// until it is appended.
ScrivoTreeNode::ScrivoTreeNode(const ScrivoTreeNode& other) : m_enableChild(other.m_enableChild) {}

ScrivoTreeNode& ScrivoTreeNode::operator=(const ScrivoTreeNode& other)
{
    m_enableChild = other.m_enableChild;
    return *this;
}

ScrivoTreeNode::~ScrivoTreeNode() = default;

void ScrivoTreeNode::detachChildren(ScrivoObject* self)
{
    for (auto& child : m_children)
    {
        ScrivoTreeNode* node = child.get();
        // The parent link is a plain pointer, so a child kept alive elsewhere would be left
        // pointing at a dead node. One that already names another parent keeps that link.
        if (node && node->m_parent == self)
            node->m_parent = nullptr;
    }
}

ScrivoObject* ScrivoTreeNode::node_getParent() { return m_parent; }

// Sets the link alone and touches no child list; node_append and node_remove keep the two in step.
void ScrivoTreeNode::node_setParent(ScrivoObject* parent) { m_parent = parent; }

bool ScrivoTreeNode::node_append(ScrivoObject* child)
{
    ScrivoObject* self = static_cast<ScrivoObject*>(this);
    if (!child || child == self)
        return false;
    // A child's parent link names the one list it is in, so only a child
    // that already names this node needs looking for.
    if (child->node_getParent() == self)
        for (auto& c : m_children)
            if (c.get() == child)
                return false;
    // The new list takes its reference before the old one gives up its own. If the old parent held
    // the only one, the count goes 1, 2, 1 and the child survives the move.
    m_children.emplace_back(child);
    // A child has one parent: one that moves here leaves its old list, or
    // both parents would update it and the old one would keep it alive.
    ScrivoObject* old = child->node_getParent();
    if (old && old != self)
        old->node_remove(child);
    // This has to follow the removal, because node_remove on the old parent sets the link to null
    // while it still names that parent.
    child->node_setParent(self);
    return true;
}

bool ScrivoTreeNode::node_remove(ScrivoObject* child)
{
    for (auto it = m_children.begin(); it != m_children.end(); ++it)
    {
        if (it->get() != child)
            continue;
        VREFT<ScrivoObject> keep = *it; // alive until its link is cleared
        m_children.erase(it);
        // The link is cleared only if it still names this node, so a child already linked to
        // another parent is not cut loose from it.
        if (child->node_getParent() == static_cast<ScrivoObject*>(this))
            child->node_setParent(nullptr);
        return true;
    }
    return false;
}

int ScrivoTreeNode::node_size() { return static_cast<int>(m_children.size()); }

bool ScrivoTreeNode::isHtmlEnableChild() { return isEnableChild(); }

bool ScrivoTreeNode::isEnableChild() { return m_enableChild; }

void ScrivoTreeNode::node_update()
{
    // Works on a copy of the list, since an update may add or remove children and would upset a
    // walk over m_children. The copy also keeps each child alive until the walk ends. Children
    // added meanwhile wait for the next round.
    std::vector<VREFT<ScrivoObject>> children = m_children;
    for (auto& c : children)
    {
        // Asked as each child's turn comes, so one destroyed by an earlier sibling's update is
        // skipped along with its subtree.
        if (c->isDestroyed())
            continue;
        c->update();
        c->node_update();
    }
}

bool ScrivoTreeNode::__tidy()
{
    // Holds the removed children until the function returns, so no destructor runs while
    // m_children is being changed or walked.
    std::vector<VREFT<ScrivoObject>> gone;
    for (auto it = m_children.begin(); it != m_children.end();)
    {
        if ((*it)->isDestroyed())
        {
            // A child that lives on elsewhere must not point at this node,
            // which may go before it.
            if ((*it)->node_getParent() == static_cast<ScrivoObject*>(this))
                (*it)->node_setParent(nullptr);
            gone.push_back(*it);
            it = m_children.erase(it);
        }
        else
            ++it;
    }
    for (auto& c : m_children)
        c->__tidy();
    // True when no children are left here, whether they were removed now or there were none to
    // begin with.
    return m_children.empty();
}

ScrivoObject* ScrivoTreeNode::node_getChild(int index)
{
    return index >= 0 && index < node_size() ? m_children[static_cast<size_t>(index)].get() : nullptr;
}

// The variable part.

CFUNRESULT ScrivoObjectVar::script_getvalue(int) { return CFUN_NORUN; }

bool ScrivoObjectVar::script_setvalue(int, ScriptObject*, const char*, ScrivoObject*) { return false; }

VREF ScrivoObjectVar::getVar(const char* name)
{
    if (!name)
        return VREF();
    auto* self = static_cast<ScrivoObject*>(this);
    // Presence is asked before the value, so an own variable that holds null still hides one of
    // the same name in the window or group.
    if (self->hasVar(name))
        return getOwnVar(name);
    static const int kWindow = ScrivoObject::hascord("window");
    static const int kGroup = ScrivoObject::hascord("group");
    // The window is searched before the group, and in each only its own variables count. Calling
    // getVar on the scope instead would start another search through that object's own window and
    // group.
    for (int id : {kWindow, kGroup})
    {
        CFUNRESULT r = self->script_getvalue(id);
        auto* scope = r.IsCall() ? dynamic_cast<ScrivoObject*>(r.value().get()) : nullptr;
        if (scope && scope != self && scope->hasVar(name))
            return scope->getOwnVar(name);
    }
    return VREF();
}

VREF ScrivoObjectVar::getOwnVar(const char* name)
{
    if (!name)
        return VREF();
    TableOnTop vars(static_cast<ScrivoObject*>(this), TableOnTop::Vars, false);
    lua_State* L = vars.L();
    // Reading never makes the table: an object without variables has nil on top here, and the name
    // counts as unset.
    if (!lua_istable(L, -1))
        return VREF();
    lua_getfield(L, -1, name);
    return binding::toValue(L, -1);
}

bool ScrivoObjectVar::hasVar(const char* name)
{
    if (!name)
        return false;
    TableOnTop vars(static_cast<ScrivoObject*>(this), TableOnTop::Vars, false);
    lua_State* L = vars.L();
    // A variable set to null is stored as a marker, not as nil, so it counts as present here.
    return lua_istable(L, -1) && lua_getfield(L, -1, name) != LUA_TNIL;
}

void ScrivoObjectVar::setVar(const char* name, ScriptObject* value)
{
    if (!name)
        return;
    TableOnTop vars(static_cast<ScrivoObject*>(this), TableOnTop::Vars, true);
    lua_State* L = vars.L();
    // Storing nil in a Lua table removes the key. Null is therefore stored as a marker pointer,
    // which keeps "set to null" apart from "never set".
    if (value && value->valueKind() != ValueKind::Null)
        binding::pushValue(L, value);
    else
        lua_pushlightuserdata(L, binding::nullMarker());
    // The value lies on top and the table just below it, hence -2; the call pops the value.
    lua_setfield(L, -2, name);
}

void ScrivoObjectVar::setVar(const char* name, const char* text)
{
    VREF v(new StringObject(text ? text : ""));
    setVar(name, v.get());
}

// The code part.

void ScrivoObjectCode::OnAddPrcCode(const char*, const char*) {}

bool ScrivoObjectCode::addPrcCode(const char* name, const char* code)
{
    if (!name || !code)
        return false;
    auto* self = static_cast<ScrivoObject*>(this);
    bool ok;
    {
        // The inner block gives this lock back before OnAddPrcCode is called, so the hook does not
        // run under it unless the caller holds the lock too.
        Engine& e = Engine::get();
        Guard guard(e.lock());
        ok = e.addHandler(self, name, code);
    }
    if (ok)
        OnAddPrcCode(name, code);
    return ok;
}

const void* ScrivoObjectCode::getPrcCode(const char* name)
{
    if (!name)
        return nullptr;
    TableOnTop procs(static_cast<ScrivoObject*>(this), TableOnTop::Procs, false);
    lua_State* L = procs.L();
    // Procedures are keyed by the id of their name, not by the text, hence the integer lookup. The
    // pointer returned only identifies the function, for example to compare two of them; it cannot
    // be called.
    if (lua_istable(L, -1) && lua_rawgeti(L, -1, ScrivoObject::hascord(name)) == LUA_TFUNCTION)
        return lua_topointer(L, -1);
    return nullptr;
}

// ScrivoObject.

ScrivoObject::~ScrivoObject() { detachChildren(this); }

VREF ScrivoObject::QueryInterface(const XString& name)
{
    // The object's own names are compared first, which needs no lock. Only a name that fails here
    // is put to the engine, and after that to the base class.
    if (name == getClassName() || name == type_name())
        return VREF(this);
    if (!name.IsEmpty() && inClass(name))
        return VREF(this);
    return ScriptObject::QueryInterface(name);
}

XString ScrivoObject::type_name() { return getClassName(); }

VREF ScrivoObject::new_object(const char* text, unsigned number) { return VREF(clone(text, number)); }

CHashString ScrivoObject::to_string()
{
    // The class name the object was created under comes first; without one, the C++ class name
    // stands in.
    const char* cls = getLmlClassName();
    return CHashString(cls && cls[0] ? cls : getClassName());
}

VREF ScrivoObject::callfunc(const CHashString& name, const Argument& args)
{
    CFUNRESULT r = fun(name.code(), args);
    return r.value();
}

VREF ScrivoObject::getvalue(const CHashString& name)
{
    CFUNRESULT r = script_getvalue(name.code());
    // Once C++ has answered, its result stands even when it is empty; a variable of the same name
    // is read only when C++ declines the id.
    if (r.IsCall())
        return r.value();
    return getVar(name);
}

bool ScrivoObject::setvalue(const CHashString& name, ScriptObject* value)
{
    // A value that C++ does not take becomes a variable, so any name can be assigned and the
    // result is always true.
    if (!script_setvalue(name.code(), value, name, this))
        setVar(name, value);
    return true;
}

ScrivoObject* ScrivoObject::clone(const char*, unsigned) { return new ScrivoObject(); }

int ScrivoObject::ISTHISCLASS(int classId)
{
    Engine& e = Engine::get();
    Guard guard(e.lock());
    return e.inClassId(this, classId) ? 1 : 0;
}

const char* ScrivoObject::getClassName() { return "ScrivoObject"; }

const char* ScrivoObject::getDuzClassName()
{
    // The class applied last wins. Next comes the creation name, but only if a script class of
    // that name exists, and finally the C++ class name.
    if (!getAppliedClasses().empty())
        return getAppliedClasses().back().c_str();
    const char* name = getLmlClassName();
    if (name && name[0])
    {
        Engine& e = Engine::get();
        Guard guard(e.lock());
        if (e.scriptClass(name))
            return name;
    }
    return getClassName();
}

XString ScrivoObject::ArgumentToString(const Argument& args, int first, int count)
{
    std::string out;
    int start = first < 0 ? 0 : first;
    // A negative count means up to the last argument. With 5 arguments, first 1 and count 2, end
    // is 3 and arguments 1 and 2 are joined.
    int end = count < 0 ? args.size() : std::min(args.size(), start + count);
    for (int i = start; i < end; ++i)
    {
        if (i > start)
            out += ',';
        ScriptObject* v = args[i];
        // A null argument adds no text but keeps its comma, so "a", null, "b" gives "a,,b" and
        // later positions do not shift.
        if (!v || v->valueKind() == ValueKind::Null)
            continue;
        CHashString s = v->to_string();
        out.append(s, static_cast<size_t>(s.GetLength()));
    }
    return XString(out.data(), static_cast<int>(out.size()));
}

bool ScrivoObject::runScriptFromeFile(const char* file)
{
    long size = 0;
    char* text = file ? loadFile(file, size) : nullptr;
    if (!text)
    {
        print("cannot read %s\n", file ? file : "(null)");
        return false;
    }
    Engine& e = Engine::get();
    {
        Guard guard(e.lock());
        // The views point into the loaded block, so it may be freed only after the run. The result
        // of the run is dropped: true from this function means the file was read, not that its
        // script succeeded.
        if (gml::looksLikeMarkup(std::string_view(text, static_cast<size_t>(size)), file))
            runPage(this, std::string_view(text, static_cast<size_t>(size)), file);
        else
            e.runText(this, std::string_view(text, static_cast<size_t>(size)), file, 1);
    }
    delete[] text;
    return true;
}

namespace
{
struct HostReader
{
    ScrivoObject::FileReader reader = nullptr;
    void* context = nullptr;
};
HostReader g_reader; // under the engine lock

// A plain file from the disk, through the core's file-name layer.
bool readDiskFile(const std::string& name, std::string& bytes)
{
    FILE* f = qfx::disk::FOpen(name.c_str(), "rb");
    if (!f)
        return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    // fread returns 0 both at the end of the file and on an error, so only ferror tells a whole
    // file from a broken read, and it must be asked before the file is closed.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}
} // namespace

void ScrivoObject::setFileReader(FileReader reader, void* context)
{
    Engine& e = Engine::get();
    Guard guard(e.lock());
    // Reader and context change together under the lock, so loadFile never pairs one reader with
    // another's context. A null reader brings back reading from the disk.
    g_reader.reader = reader;
    g_reader.context = context;
}

char* ScrivoObject::loadFile(const char* file, long& size)
{
    // On success the caller owns the returned block and must free it with delete[]. On failure the
    // result is null and size is left as it was.
    if (!file || !file[0])
        return nullptr;
    std::string path = file;
    XString base = getBaseFilePath();
    // The base folder goes before relative names only: a leading slash or backslash, or a colon
    // anywhere, marks a full one. It is joined as it stands, so it must end in a separator: "ui/"
    // and "a.gml" give "ui/a.gml".
    if (!base.IsEmpty() && path[0] != '/' && path[0] != '\\' && path.find(':') == std::string::npos)
        path = std::string(base) + path;
    HostReader host;
    {
        Engine& e = Engine::get();
        Guard guard(e.lock());
        // Copied so that the reader can be called after this lock is given back. A caller that
        // holds the lock itself, such as importScriptFomeFile, still keeps it during the read.
        host = g_reader;
    }
    std::string bytes;
    if (host.reader)
    {
        if (!host.reader(host.context, path.c_str(), bytes))
            return nullptr;
    }
    else
    {
        // '\\' separates, except as the trail byte of a double-byte character.
        for (size_t i = 0; i < path.size(); ++i)
        {
            // In the byte pair 0x81 0x5C the second byte has the code of a backslash but belongs
            // to the character. Stepping over it keeps the file name whole.
            if (codepage::IsDBCSLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size())
                ++i;
            else if (path[i] == '\\')
                path[i] = '/';
        }
        if (!readDiskFile(path, bytes))
            return nullptr;
    }
    // Conversion can change the length, so the block and size are worked out from the text after
    // it.
    readAsGbk(bytes, path.c_str());
    // One byte more than the text, for a closing null that size does not count.
    char* block = new char[bytes.size() + 1];
    std::memcpy(block, bytes.data(), bytes.size());
    block[bytes.size()] = '\0';
    size = static_cast<long>(bytes.size());
    return block;
}

XString ScrivoObject::getBaseFilePath() { return XString(); }

void ScrivoObject::print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = formatText(format, args);
    va_end(args);
    ixprobe::getInstance()->print(text.c_str());
}

void ScrivoObject::alert(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = formatText(format, args);
    va_end(args);
    // "title@@message", or the message alone under the title "提示".
    size_t at = text.find("@@");
    // Only the first "@@" divides: "A@@B@@C" shows "B@@C" under the title "A".
    if (at == std::string::npos)
        MessageBoxA(nullptr, text.c_str(), "提示", MB_OK);
    else
        MessageBoxA(nullptr, text.substr(at + 2).c_str(), text.substr(0, at).c_str(), MB_OK);
}

void ScrivoObject::getLmlstring(const char*, XString& out)
{
    // Writes just the start of the tag, such as "<name", without attributes or the closing
    // bracket.
    out = "<";
    const char* cls = getLmlClassName();
    out += cls && cls[0] ? cls : getClassName();
}

void ScrivoObject::update() {}

bool ScrivoObject::del()
{
    if (isDestroyed())
        return false;
    // The parent's list may hold the last reference, so this one keeps the object alive until the
    // function is done with it.
    VREF keep(this);
    _setActive(1);
    _tidyVar();
    if (ScrivoObject* parent = node_getParent())
        parent->node_remove(this);
    return true;
}

int64_t ScrivoObject::currentTimeMillis()
{
    using namespace std::chrono;
    // The steady clock does not follow changes to the system time. Its value is no date; only the
    // difference between two readings means something.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

unsigned long ScrivoObject::getUpdateCount() { return 0; }

void ScrivoObject::OnCreat() {}

CFUNRESULT ScrivoObject::script_callfunc(int id, const Argument& args, CLALLFUNEXDATA* extra)
{
    static const int kInClass = hascord("inClass");
    Engine& e = Engine::get();
    Guard guard(e.lock());
    // A script procedure comes first, so a script that defines its own inClass replaces the
    // built-in one below.
    if (!e.hasProcedure(this, id))
    {
        if (id == kInClass && args.size() >= 1 && args[0])
        {
            // inClass(name): membership; inClass(name, null): apply the class.
            CHashString name = args[0]->to_string();
            bool apply = args.size() >= 2 && (!args[1] || args[1]->valueKind() == ValueKind::Null);
            bool yes = apply ? e.applyClass(this, static_cast<const char*>(name)) : e.inClass(this, static_cast<const char*>(name));
            return CFUNRESULT(VREF(new LongObject(yes ? 1L : 0L)));
        }
        return CFUN_NORUN;
    }
    // The caller can ask for this object's procedure to be put off. It then gets DEFER as a sign
    // that the procedure exists but has not run, and running it is left to the caller.
    if (extra && extra->deferProcedure && extra->deferFor == this)
        return CFUNRESULT(CFUNRESULT::DEFER);
    return e.runProcedure(this, id, args);
}

ScrivoObject* ScrivoObject::getApplet()
{
    ScrivoObject* o = this;
    // The limit ends the climb even if the parent links form a loop.
    for (int depth = 0; depth < 4096; ++depth)
    {
        ScrivoObject* p = o->node_getParent();
        if (!p)
            break;
        o = p;
    }
    return o;
}

// Registries.

void ScrivoObject::addClass(const char* name, ScrivoObject* prototype)
{
    if (!name || !prototype)
        return;
    Engine& e = Engine::get();
    Guard guard(e.lock());
    e.addNative(name, prototype);
}

ScrivoObject* ScrivoObject::newScrivoObject(const char* file, int line, const char* className, ScrivoObject* owner,
                                            bool attach)
{
    Engine& e = Engine::get();
    Guard guard(e.lock());
    return e.create(file, line, className, owner, attach);
}

void ScrivoObject::removeClass(const char* name)
{
    if (!name)
        return;
    Engine& e = Engine::get();
    Guard guard(e.lock());
    e.removeNative(name);
}

void ScrivoObject::removeScriptClass(const char* name)
{
    if (!name)
        return;
    Engine& e = Engine::get();
    Guard guard(e.lock());
    e.removeScriptClass(name);
}

std::vector<std::pair<std::string, ScrivoObject*>> ScrivoObject::nativeClasses()
{
    Engine& e = Engine::get();
    Guard guard(e.lock());
    // The list is the caller's own, but the prototypes in it are plain pointers without a
    // reference, so removing a class may leave one dangling.
    return e.nativeList();
}

std::vector<std::pair<std::string, std::string>> ScrivoObject::scriptClasses()
{
    Engine& e = Engine::get();
    Guard guard(e.lock());
    return e.scriptList();
}

bool ScrivoObject::hasClass(const char* className)
{
    if (!className)
        return false;
    Engine& e = Engine::get();
    Guard guard(e.lock());
    return e.hasClass(className);
}

const char* ScrivoObject::getClassCode(const char* className)
{
    if (!className)
        return nullptr;
    Engine& e = Engine::get();
    Guard guard(e.lock());
    const Engine::ScriptClass* c = e.scriptClass(className);
    // Points into the engine's own record of the class, and the lock is gone once this returns.
    // Copy the text before anything can remove or replace the class.
    return c ? c->body.c_str() : nullptr;
}

void ScrivoObject::setInstructionLimit(long long limit)
{
    Engine& e = Engine::get();
    Guard guard(e.lock());
    e.setInstructionLimit(limit);
}

long long ScrivoObject::getInstructionLimit()
{
    Engine& e = Engine::get();
    Guard guard(e.lock());
    return e.instructionLimit();
}

void ScrivoObject::setRunTimeLimit(long long ms)
{
    Engine& e = Engine::get();
    Guard guard(e.lock());
    e.setTimeLimit(ms);
}

long long ScrivoObject::getRunTimeLimit()
{
    Engine& e = Engine::get();
    Guard guard(e.lock());
    return e.timeLimit();
}

std::string ScrivoObject::scriptPosition()
{
    Engine* e = Engine::peek();
    if (!e)
        return std::string();
    Guard guard(e->lock());
    // A position in a page takes precedence; the Lua position is used only when the page gives
    // none.
    std::string tag = pagePosition(e->L());
    return tag.empty() ? binding::where(e->L()) : tag;
}

void ScrivoObject::setShownFolder(const char* folder)
{
    Engine& e = Engine::get();
    Guard guard(e.lock());
    e.shownFolder = folder ? folder : "";
}

void ScrivoObject::readAsGbk(std::string& bytes, const char* file)
{
    // Text with a UTF-8 mark is converted and loses the three mark bytes. Without the mark, valid
    // GBK passes unchanged, and anything else is reported but also left as it is.
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
    {
        bytes = codepage::Utf8ToGbk(std::string_view(bytes).substr(3));
        return;
    }
    if (codepage::IsValidGbk(bytes))
        return;
    // The first line holding a byte that is no GBK character.
    int line = 1;
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n')
            ++line;
        if (c < 0x80)
            continue;
        // A lead byte at the very end gets 0 as its partner, which fails the range test below and
        // so counts as the bad byte.
        const auto t = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        if (c >= 0x81 && c <= 0xFE && t >= 0x40 && t <= 0xFE && t != 0x7F &&
            codepage::IsValidGbk(std::string_view(bytes).substr(i, 2)))
        {
            ++i;
            continue;
        }
        break;
    }
    const std::string name = file ? file : "";
    Engine& e = Engine::get();
    Guard guard(e.lock());
    // Made on the heap and never destroyed, so it stays usable while the program shuts down. It
    // limits the report to one for each file name, however often the file is loaded.
    static std::set<std::string>& warned = *new std::set<std::string>;
    if (!warned.insert(name).second)
        return;
    Engine::report(nullptr, e.shownName(name) + ":" + std::to_string(line) +
                                ": not GBK text (saved as UTF-8? pages and scripts are GBK)");
}

unsigned ScrivoObject::reportCount()
{
    Engine& e = Engine::get();
    Guard guard(e.lock());
    return Engine::reports;
}

unsigned ScrivoObject::compileFailureCount()
{
    Engine& e = Engine::get();
    Guard guard(e.lock());
    return Engine::compileFailures;
}

std::string ScrivoObject::lastReport()
{
    Engine& e = Engine::get();
    Guard guard(e.lock());
    return Engine::lastReport;
}

void ScrivoObject::setRunClock(RunClock clock)
{
    Engine& e = Engine::get();
    Guard guard(e.lock());
    e.setClock(clock);
}

void ScrivoObject::collectGarbage()
{
    Engine& e = Engine::get();
    Guard guard(e.lock());
    // Runs a full collection cycle, with the lock held until it ends.
    lua_gc(e.L(), LUA_GCCOLLECT);
}

// Calls into scripts.

CFUNRESULT ScrivoObject::scriptprc(const char* name) { return scriptprc(name, Argument()); }

CFUNRESULT ScrivoObject::scriptprc(const char* name, const Argument& args)
{
    if (!name)
        return CFUN_NORUN;
    Engine& e = Engine::get();
    Guard guard(e.lock());
    // Goes straight to the script procedure and past script_callfunc, so the built-in inClass is
    // not reached this way; fun does reach it.
    return e.runProcedure(this, hascord(name), args);
}

CFUNRESULT ScrivoObject::scriptprc(int id, const Argument& args)
{
    Engine& e = Engine::get();
    Guard guard(e.lock());
    return e.runProcedure(this, id, args);
}

CFUNRESULT ScrivoObject::fun(const char* name, const Argument& args, CLALLFUNEXDATA* extra)
{
    if (!name)
        return CFUN_NORUN;
    return fun(hascord(name), args, extra);
}

CFUNRESULT ScrivoObject::fun(int id, const Argument& args, CLALLFUNEXDATA* extra)
{
    Engine& e = Engine::get();
    Guard guard(e.lock());
    // The lock stays held for the whole call, so other threads wait until the script returns.
    return script_callfunc(id, args, extra);
}

VREF ScrivoObject::scripttxt(const char* text, const char* file, bool)
{
    if (!text)
        return VREF();
    std::string_view t(text);
    std::string_view f(file ? file : "");
    if (gml::isInertLink(t))
        return VREF();
    Engine& e = Engine::get();
    Guard guard(e.lock());
    if (gml::looksLikeMarkup(t, f))
        return runPage(this, t, f);
    return e.runText(this, t, f, 1);
}

VREF ScrivoObject::scripttxtAt(const char* text, const char* file, int firstLine)
{
    if (!text)
        return VREF();
    std::string_view t(text);
    std::string_view f(file ? file : "");
    if (gml::isInertLink(t))
        return VREF();
    Engine& e = Engine::get();
    Guard guard(e.lock());
    // Told apart by the text alone: the file is the page it is written in.
    if (gml::looksLikeMarkup(t, ""))
        return runPage(this, t, f);
    return e.runText(this, t, f, firstLine < 1 ? 1 : firstLine);
}

VREF ScrivoObject::pagetxtMarkupOnly(const char* text, const char* file)
{
    if (!text)
        return VREF();
    std::string_view t(text);
    std::string_view f(file ? file : "");
    Engine& e = Engine::get();
    Guard guard(e.lock());
    if (!gml::looksLikeMarkup(t, f))
    {
        // markupOnly is a count, not a flag: a nested call takes it from 1 to 2 and back to 1, so
        // the rule holds until the outermost call ends. Each raise needs its matching drop before
        // the return.
        ++e.markupOnly;
        e.refuseInMarkupOnly(this, "script", f);
        --e.markupOnly;
        return VREF();
    }
    ++e.markupOnly;
    VREF first = runPage(this, t, f);
    --e.markupOnly;
    return first;
}

VREF ScrivoObject::importScriptFomeFile(const char* file)
{
    Engine& e = Engine::get();
    Guard guard(e.lock());
    if (!file)
    {
        // A null name is the request to empty the cache, after which files are read anew.
        e.importCache.clear();
        return VREF();
    }
    // Names keep their case: two files that differ only in it are two files.
    std::string key = file;
    auto it = e.importCache.find(key);
    if (it == e.importCache.end())
    {
        long size = 0;
        char* text = loadFile(file, size);
        // A failed read is not stored, so the next import of that name tries the file again.
        if (!text)
        {
            print("cannot read %s\n", file);
            return VREF();
        }
        // The text is stored after its conversion to GBK. Later imports of the name reuse it and
        // do not see changes to the file until the cache is emptied.
        it = e.importCache.emplace(key, std::string(text, static_cast<size_t>(size))).first;
        delete[] text;
    }
    std::string text = it->second; // a script may empty the cache while it runs
    if (gml::looksLikeMarkup(text, file))
        return runPage(this, text, file);
    return e.runText(this, text, file, 1);
}

ScriptObject* ScrivoObject::getObjectOfValue(const char* name)
{
    if (!name)
        return nullptr;
    TableOnTop vars(this, TableOnTop::Vars, false);
    lua_State* L = vars.L();
    if (!lua_istable(L, -1))
        return nullptr;
    lua_getfield(L, -1, name);
    // The pointer comes without a reference of its own, so take one before anything can reassign
    // or drop the variable.
    return binding::toObject(L, -1); // kept alive by the variable
}

ScrivoObject* ScrivoObject::getThisClassInTop(int classId)
{
    Engine& e = Engine::get();
    Guard guard(e.lock());
    int depth = 0;
    // The search starts at the parent, so the object itself is never the answer, and the depth
    // limit ends it if the parent links form a loop.
    for (ScrivoObject* p = node_getParent(); p && depth < 4096; p = p->node_getParent(), ++depth)
        if (e.inClassId(p, classId) || p->ISTHISCLASS(classId))
            return p;
    return nullptr;
}

bool ScrivoObject::inClass(const char* className)
{
    if (!className)
        return false;
    Engine& e = Engine::get();
    Guard guard(e.lock());
    return e.inClass(this, className);
}

bool ScrivoObject::inClass(const char* className, const char* code)
{
    // With code given this only tests membership; a null code applies the class, matching
    // inClass(name, null) in scripts.
    if (code)
        return inClass(className);
    if (!className)
        return false;
    Engine& e = Engine::get();
    Guard guard(e.lock());
    return e.applyClass(this, className);
}

void ScrivoObject::_tidyVar()
{
    // Drops the object's engine data while the object itself lives on, as del needs. Without an
    // engine there is nothing to drop.
    if (Engine* e = Engine::peek())
    {
        Guard guard(e->lock());
        e->dropData(this);
    }
}
} // namespace script
