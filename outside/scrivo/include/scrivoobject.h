#pragma once
// ScrivoObject: a scriptable object with a tree-node part (parent and
// children), a variable part (properties and script variables) and a code
// part (procedures). Native classes derive from it, register a prototype with
// addClass and answer their members by name id in script_callfunc,
// script_getvalue and script_setvalue, handing every id they do not know to
// their base class; the engine's own dispatchers stand at the root.
//
// Every entry into the engine from C++ takes the one engine lock; scripts run
// on the main thread.
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "scriptobject.h"

namespace script
{
class ScrivoObject;
class MemberTable;

// Where an object came from, and the engine's handles on its script data.
class SCRIVO_API ScrivoObject_Sys : public ScriptObject
{
public:
    ScrivoObject_Sys() = default;
    // A copy shares no script data with the original.
    ScrivoObject_Sys(const ScrivoObject_Sys& other);
    ScrivoObject_Sys& operator=(const ScrivoObject_Sys& other);
    ~ScrivoObject_Sys() override;

    // The file (and line) whose script or page created the object; "" when
    // made from C++.
    const char* getCreateFile() const { return m_createFile; }
    int getCreateLine() const { return m_createLine; }
    // The class name the object was created under, as it was registered.
    const char* getLmlClassName() const { return m_lmlClassName; }
    // The script classes given to the object after it was made.
    const std::vector<std::string>& getAppliedClasses() const { return m_appliedClasses; }
    void _setCreateInfo(const char* file, int line, const char* className);
    // A count that moves whenever any object's procedures change (defined,
    // replaced or dropped): a caller may remember what hasProcedure said
    // while the count stays the same. Read inline, without the lock: callers
    // ask on every step of a plan.
    static unsigned procedureEpoch() { return s_procedureEpoch.load(std::memory_order_acquire); }

private:
    friend class Engine;
    static std::atomic<unsigned> s_procedureEpoch;
    qfx_singlebyte::XString m_createFile;
    qfx_singlebyte::XString m_lmlClassName;
    int m_createLine = 0;
    // Script classes given to the object after it was made (inClass with
    // no code), in the order given.
    std::vector<std::string> m_appliedClasses;
    // The ids of every class the object answers to, worked out once for the
    // engine's class generation m_classGen (0: not yet).
    std::vector<int> m_classIds;
    unsigned m_classGen = 0;
    // Registry references of the object's variable and procedure tables;
    // LUA_NOREF (-2) until the object first gets one.
    int m_varsRef = -2;
    int m_procsRef = -2;
};

// The tree-node part. The engine keeps a plain tree (a parent link and a list
// of counted children) that classes with a tree of their own replace.
class SCRIVO_API ScrivoTreeNode
{
public:
    ScrivoTreeNode();
    // A copy starts outside any tree.
    ScrivoTreeNode(const ScrivoTreeNode& other);
    ScrivoTreeNode& operator=(const ScrivoTreeNode& other);
    virtual ~ScrivoTreeNode();

    virtual ScrivoObject* node_getParent();
    virtual void node_setParent(ScrivoObject* parent);
    // Makes child the last child of this node (and this node its parent).
    virtual bool node_append(ScrivoObject* child);
    virtual bool node_remove(ScrivoObject* child);
    virtual int node_size();
    // Whether the page reader may put children under this node.
    virtual bool isHtmlEnableChild();
    virtual bool isEnableChild();
    // Updates every child (its update, then its children).
    virtual void node_update();
    // Drops destroyed children; true when no child is left.
    virtual bool __tidy();
    // The child at index, null past the end.
    virtual ScrivoObject* node_getChild(int index);

    void enableChild(bool on) { m_enableChild = on; }

protected:
    // Children that outlive their parent lose their link to it; the object
    // calls this while it is still whole.
    void detachChildren(ScrivoObject* self);

private:
    ScrivoObject* m_parent = nullptr;
    std::vector<VREFT<ScrivoObject>> m_children;
    bool m_enableChild = true;
};

// The variable part: native properties by id, script variables by name.
class SCRIVO_API ScrivoObjectVar
{
public:
    virtual ~ScrivoObjectVar() = default;
    // A property read. The root answers CFUN_NORUN: the engine then looks for
    // a script variable and a procedure of that name.
    virtual CFUNRESULT script_getvalue(int id);
    // A property write. The root answers false: the engine then stores a
    // script variable.
    virtual bool script_setvalue(int id, ScriptObject* value, const char* name, ScrivoObject* owner);

    // The script variable's value: the object's own, else its window's, else
    // its group's (the objects its "window" and "group" properties answer);
    // empty when none has it (or it holds null).
    VREF getVar(const char* name);
    // The object's own variable only.
    VREF getOwnVar(const char* name);
    // Whether the object has a variable of that name (null counts).
    bool hasVar(const char* name);
    void setVar(const char* name, ScriptObject* value);
    void setVar(const char* name, const char* text);
};

// The code part: procedures, and handler code registered by name.
class SCRIVO_API ScrivoObjectCode
{
public:
    virtual ~ScrivoObjectCode() = default;
    // Called after addPrcCode stored a handler; nothing by default.
    virtual void OnAddPrcCode(const char* name, const char* code);

    // Compiles code as the body of a procedure called name, which sees its
    // arguments in `args`. False (with the error printed) when it does not
    // compile.
    bool addPrcCode(const char* name, const char* code);
    // A token of the procedure, null when the object has none of that name.
    const void* getPrcCode(const char* name);
};

class SCRIVO_API ScrivoObject : public ScrivoObject_Sys,
                                public ScrivoTreeNode,
                                public ScrivoObjectVar,
                                public ScrivoObjectCode
{
public:
    ScrivoObject() = default;
    ScrivoObject(const ScrivoObject& other) = default;
    ScrivoObject& operator=(const ScrivoObject& other) = default;
    ~ScrivoObject() override;

    // ScriptObject: a scriptable object answers its own class name and the
    // names of the script classes it was created under, is passed by
    // reference and converts to its class name.
    VREF QueryInterface(const qfx_singlebyte::XString& name) override;
    qfx_singlebyte::XString type_name() override;
    VREF new_object(const char* text, unsigned number) override;
    bool is_reftype() override { return true; }
    CHashString to_string() override;
    VREF callfunc(const CHashString& name, const Argument& args) override;
    VREF getvalue(const CHashString& name) override;
    bool setvalue(const CHashString& name, ScriptObject* value) override;

    // A new default object of the same class (not a copy); plain pointer,
    // no reference taken.
    virtual ScrivoObject* clone(const char* text, unsigned number);
    // 1 when the id is the class's (or one of its script classes'), else 0.
    virtual int ISTHISCLASS(int classId);
    virtual const char* getClassName();
    // The script class the object was created under (or was given with
    // inClass); the native class name for a plain native object.
    const char* getDuzClassName();
    // Arguments first .. first + count - 1 (count -1: to the end) as one
    // text, joined with commas: texts as their bytes, numbers in their text
    // form, null as nothing.
    static qfx_singlebyte::XString ArgumentToString(const Argument& args, int first, int count);
    // Reads the file (loadFile) and runs it in this object.
    virtual bool runScriptFromeFile(const char* file);
    // The file's bytes in a block from new[] (the caller frees it with
    // delete[]) with a zero after them, size set; null when unreadable. The
    // engine reads every script and page through it: through the host's
    // file reader when one is installed (the name as given, relative names
    // after getBaseFilePath), else from the disk through the core's
    // file-name layer ('\\' separating outside double-byte characters).
    // Names keep their case.
    virtual char* loadFile(const char* file, long& size);
    // The host's file reader: true with the file's bytes in out, false when
    // it cannot read the file. Null removes it.
    using FileReader = bool (*)(void* context, const char* file, std::string& out);
    static void setFileReader(FileReader reader, void* context);
    virtual qfx_singlebyte::XString getBaseFilePath();
    // One line of trace text; the engine reports script errors here.
    virtual void print(const char* format, ...);
    virtual void alert(const char* format, ...);
    // The object's markup text for debugging: "<" and its class name.
    virtual void getLmlstring(const char* name, qfx_singlebyte::XString& out);
    virtual void update();
    // Marks the object destroyed, drops its script data and leaves the tree.
    virtual bool del();
    virtual int64_t currentTimeMillis();
    virtual unsigned long getUpdateCount();
    // Runs once when the engine creates the object, after it joined its
    // parent and before its script class bodies and attributes.
    virtual void OnCreat();
    // A member call by id. The root runs the object's procedure with that id
    // when there is one, else answers CFUN_NORUN.
    virtual CFUNRESULT script_callfunc(int id, const Argument& args, CLALLFUNEXDATA* extra);
    // The class's member table (scrivomembers.h); null for a class that
    // dispatches by hand.
    virtual const MemberTable* script_memberTable() { return nullptr; }
    // The root of the object's tree.
    virtual ScrivoObject* getApplet();

    // Registers a native class under a name (case is ignored when looking it
    // up). The engine keeps a reference to the prototype.
    static void addClass(const char* name, ScrivoObject* prototype);
    // The name id: 32-bit FNV-1a of the name's bytes (length -1: up to the
    // zero; null gives 0). Interned: two different names with one id are
    // reported on the trace.
    static int hascord(const char* name, int length = -1);
    // The same id, not interned (for names that are not member names).
    static int hascord2(const char* name, int length = -1);
    // A new object of a registered native or script class under owner (its
    // child when attach is set and owner takes children). Runs OnCreat and
    // the script class bodies. Null (and a trace) for an unknown class. The
    // object is held by its parent; without one the caller must take the
    // first reference.
    static ScrivoObject* newScrivoObject(const char* file, int line, const char* className, ScrivoObject* owner,
                                         bool attach = true);
    // Forgets a registered native class (a host unloading a plug-in);
    // objects made from it live on.
    static void removeClass(const char* name);
    // Forgets a script class, as a test does to start from a clean engine;
    // objects made from it keep their variables and procedures.
    static void removeScriptClass(const char* name);
    // Whether a native or script class of that name exists.
    static bool hasClass(const char* className);
    // The registered native classes, each name as registered with its
    // prototype (held by the engine), in name order with case ignored.
    static std::vector<std::pair<std::string, ScrivoObject*>> nativeClasses();
    // The script classes, each name as declared with its base's name, in
    // the same order.
    static std::vector<std::pair<std::string, std::string>> scriptClasses();
    // The body text of a script class, null when there is none.
    static const char* getClassCode(const char* className);
    // The most Lua instructions one run may execute (a run: one call from
    // C++ into scripts with everything it calls); a run past it ends with
    // the error "script runs too long" at its file and line. 0: the default;
    // negative: no limit (the guard is off).
    static void setInstructionLimit(long long limit);
    static long long getInstructionLimit();
    // The longest one run may last, in milliseconds of the guard's clock;
    // a run past it ends with the same error. 0: the default (5000);
    // negative: no time limit. The instruction limit still holds.
    static void setRunTimeLimit(long long ms);
    static long long getRunTimeLimit();
    // The guard's clock in milliseconds (null: the monotonic clock); tests
    // put in a clock of their own.
    using RunClock = uint64_t (*)();
    static void setRunClock(RunClock clock);
    // "file:line: " of the innermost gml code running on this thread, as
    // the page or script names it; empty when no script runs.
    static std::string scriptPosition();
    // The folder file names in errors are shown relative to (the game's
    // folder, ending in a separator); empty: names as given.
    static void setShownFolder(const char* folder);
    // Counts for the process: script messages reported (errors and
    // warnings of scripts and pages) and texts that did not compile; the
    // last message reported. A host compares them around a step (the start
    // script) to learn whether it went wrong.
    // Pages and scripts are GBK text. A file that starts with a UTF-8
    // byte-order mark is UTF-8: converted here (the mark dropped). Any other
    // file that is not valid GBK is kept as it is, with one warning (once
    // per file) naming it and its first line that is not GBK.
    static void readAsGbk(std::string& bytes, const char* file);
    static unsigned reportCount();
    static unsigned compileFailureCount();
    static std::string lastReport();
    // A full collection: objects that scripts no longer reach are released
    // now rather than when the collector next runs.
    static void collectGarbage();

    // Runs the object's procedure of that name. Not handled when it has none;
    // a procedure that returns nothing answers handled without a value.
    CFUNRESULT scriptprc(const char* name);
    CFUNRESULT scriptprc(const char* name, const Argument& args);
    // The same by the name's id (idOf / hascord), for callers that know it.
    CFUNRESULT scriptprc(int id, const Argument& args);
    // A member call: the class's native member first, then the procedure.
    CFUNRESULT fun(const char* name, const Argument& args, CLALLFUNEXDATA* extra = nullptr);
    CFUNRESULT fun(int id, const Argument& args, CLALLFUNEXDATA* extra = nullptr);
    // Runs gml or page text in this object. A page is text whose file ends
    // in .lml, .htm or .html, or text starting with '<'; anything else is
    // gml, whatever the flag (which callers pass through and which changes
    // nothing in how the text is read). A gml text answers the value of its
    // top-level return, or, when it is one expression, that expression's
    // value; a page answers its first object. Errors go to print with file
    // and line.
    VREF scripttxt(const char* text, const char* file = nullptr, bool flag = false);
    // Text written inside another file (an lml block of a page): run as
    // gml (a page when it starts with a tag) whatever the file's name, its
    // first line numbered firstLine of that file.
    VREF scripttxtAt(const char* text, const char* file, int firstLine);
    // Reads page text in this object as markup only, for pages from origins
    // the host does not trust: tags, attributes and text build the tree, but
    // no gml runs or compiles while it is read (lml blocks, handler
    // attributes, script texts); each refusal is printed as "untrusted page,
    // WHAT not run: [file]". Text that is not markup runs nothing.
    VREF pagetxtMarkupOnly(const char* text, const char* file = nullptr);
    // Runs a file in this object; its text is kept in a cache by name. A
    // null file empties the cache.
    VREF importScriptFomeFile(const char* file);
    // The object a script variable holds (not a plain value), or null.
    ScriptObject* getObjectOfValue(const char* name);
    // The nearest ancestor (not the object itself) of the class id.
    ScrivoObject* getThisClassInTop(int classId);
    // Whether the object was created under that class name or derives from
    // it, or was given it (case ignored).
    bool inClass(const char* className);
    // With null code: makes the object an instance of the script class: the
    // class's bodies run on it from its base class down (variables,
    // procedures, children), and it answers to the class from then on.
    // False when there is no such script class. With code: inClass(name).
    // Scripts reach both as inClass(name) and inClass(name, null).
    bool inClass(const char* className, const char* code);
    // Drops the object's script variables and procedures.
    void _tidyVar();
};

} // namespace script
