/*
 * Publishes script variables and getter/setter functions of a target item as named groups of
 * entries that a property editor can read, write and save as script text. A script sets the
 * target, opens a group and adds entries to it; an entry keeps the target it was made with and
 * exchanges values with it as text. The editor reaches the groups through the AIProperty that
 * CreatePropertyExtraction makes. Each editor data object is also registered under a number:
 * EnumAll collects the numbers with one event sent below a root item, and FromNumber turns a
 * number back into an object.
 */
#include "aidata/editordata.h"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "aiworld/notebox.h"
#include "npcmindstart.h"
#include "qfxdiskname.h"
#include "qfxnativeobjects.h"
#include "scriptvalue.h"
#include "xevent.h"

namespace
{
// One formatted piece of a rule, cut at 127 characters.
std::string Piece(const char* format, const std::string& a, const std::string& b = {}, const std::string& c = {})
{
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, a.c_str(), b.c_str(), c.c_str());
    return buffer;
}

// What "EnumAll" gathers while its event travels.
struct EnumRequest
{
    std::string kind;
    std::vector<std::pair<std::string, int64_t>> found;
};

// Drawn once at start-up, so that EnumAll and OnEvent compare the same id.
const uint32_t g_editorEnum = Event::ONLYID();

// The Item part of a script value, unwrapped first; null for null or for a value of another kind.
// The references taken here end on return, so a caller that keeps the item must take its own.
Item* ItemOf(script::ScriptObject* value)
{
    if (!value)
        return nullptr;
    script::VREF inner = value->exuviate();
    script::VREF as = inner ? inner->QueryInterface("Item") : script::VREF();
    return dynamic_cast<Item*>(as.get());
}

DataDesc* DescOf(script::ScriptObject* value)
{
    if (!value)
        return nullptr;
    script::VREF inner = value->exuviate();
    script::VREF as = inner ? inner->QueryInterface("DataDesc") : script::VREF();
    return dynamic_cast<DataDesc*>(as.get());
}
} // namespace

uint32_t EditorEnumEventId()
{
    return g_editorEnum;
}

// ---- AIScriptEditableVar ----

AIScriptEditableVar::AIScriptEditableVar(uint32_t flags, Item* target) : flags(flags | FLAG_ENTRY), m_target(target) {}

AIScriptEditableVar::~AIScriptEditableVar() = default;

// The reference can outlast the item's deletion in the script, so a destroyed target is reported
// as null and reads and writes skip it.
Item* AIScriptEditableVar::LiveTarget() const
{
    Item* item = m_target.get();
    return item && !item->isDestroyed() ? item : nullptr;
}

void AIScriptEditableVar::SetRule(DataDesc* desc)
{
    m_desc = desc;
}

// Rebuilds the text on each call in the entry's own string, so the returned pointer holds only
// until the next call or the entry's end. Without a constraint the text is empty.
const char* AIScriptEditableVar::GetRule()
{
    const DataConstraint* c = Constraint();
    rule.clear();
    if (!c)
        return rule.c_str();
    // A list of choices takes precedence: once there is one pair, min, max and step are left out.
    // The pair "Low,1" gives a List line with Text 'Low' and Value '1'.
    if (!c->constraints.empty())
    {
        rule = "<Enum>\n";
        for (const auto& [text, value] : c->constraints)
            rule += Piece("<List Text='%s' Value='%s' />\n", text, value);
        rule += "</Enum>\n";
    }
    else
    {
        // For example min 0, max 100 and step 5 give "Min=0 Max=100 Step=5".
        rule = Piece("Min=%s Max=%s Step=%s", c->min, c->max, c->step);
    }
    return rule.c_str();
}

// Reads the current value as text, either from the target's own variable or by calling the getter
// named in name without arguments. False, with out empty, when the target is gone, the variable is
// missing, or the getter is unnamed or returns nothing.
bool AIScriptEditableVar::ValueText(std::string& out)
{
    out.clear();
    Item* target = LiveTarget();
    if (!target)
        return false;
    if (flags & FLAG_VARIABLE)
    {
        script::VREF v = target->getOwnVar(name.c_str());
        if (!v)
            return false;
        out = static_cast<const char*>(v->to_string());
        return true;
    }
    if (name.empty())
        return false;
    const script::CFUNRESULT r = target->scriptprc(name.c_str());
    if (!r.hasValue())
        return false;
    out = static_cast<const char*>(r.value()->to_string());
    return true;
}

// The answer is 1 even when nothing could be read; the editor then gets an empty text.
int AIScriptEditableVar::GetValue(qfx_singlebyte::XString& value)
{
    std::string text;
    ValueText(text);
    value = text.c_str();
    return 1;
}

// Writes through the variable or the setter, passing null as empty text. The answer is 1 whether
// or not anything was written: a dead target, or a command entry without the writable flag or a
// setter name, leaves everything as it was.
int AIScriptEditableVar::SetValue(const char* value)
{
    Item* target = LiveTarget();
    if (!target)
        return 1;
    if (flags & FLAG_VARIABLE)
    {
        // The variable receives a string object, even if it held a number before.
        script::VREF text(new script::StringObject(value ? value : ""));
        target->setVar(name.c_str(), text.get());
    }
    else if ((flags & FLAG_WRITABLE) && !setter.empty())
    {
        script::ARGS args(value ? value : "");
        target->scriptprc(setter.c_str(), args);
    }
    return 1;
}

// ---- AIProperty ----

AIProperty::AIProperty(EditorDataObj* owner) : m_owner(owner) {}

AIProperty::~AIProperty() = default;

// Answers a single interface id. On failure *ppvObject is not written, so the caller must go by
// the result and not by the pointer.
HRESULT AIProperty::QueryInterface(REFIID riid, void** ppvObject)
{
    if (!(riid == IID_IPropertyExtraction))
        return E_NOINTERFACE;
    if (!ppvObject)
        return E_POINTER;
    AddRef();
    *ppvObject = static_cast<IPropertyExtraction*>(this);
    return S_OK;
}

ULONG AIProperty::AddRef()
{
    return static_cast<ULONG>(++m_refs);
}

ULONG AIProperty::Release()
{
    // The count is copied to a local because the member is gone after the delete.
    const int32_t left = --m_refs;
    if (left < 1)
    {
        delete this;
        return 0;
    }
    return static_cast<ULONG>(left);
}

// Hands out the owner's groups themselves, not a copy, so BeginGroup and ClearGroups change what
// the editor is looking at and delete the entries it may still point to.
IPropertyExtraction::PropertySet* AIProperty::GetPropertySet()
{
    return m_owner ? &m_owner->GetGroups() : nullptr;
}

// ---- EditorDataObj ----

int EditorDataObj::Counter::QueryInterface(uint64_t iid, void** out)
{
    if (out)
        *out = nullptr;
    // QueryInterface2 only finds the pointer; the reference that goes with it is added here, on
    // success alone.
    if (!m_owner->QueryInterface2(iid, out))
        return 0;
    AddRef();
    return 1;
}

// Interface references count on the script object's own counter, so editor and script together
// keep one object alive. The qualified name goes straight to that counter.
int EditorDataObj::Counter::AddRef()
{
    return static_cast<int>(m_owner->script::ScriptObject::AddRef());
}

int EditorDataObj::Counter::Release()
{
    // The last reference destroys the object, this counter with it.
    return static_cast<int>(m_owner->script::ScriptObject::Release());
}

// Bases are built before members, so AuxIUnknown receives the address of a counter that is not
// constructed yet and must not call it in its constructor. The number given by the table is the
// one EnumAll lists.
EditorDataObj::EditorDataObj()
    : AuxIUnknown<EditorDataObj, VIPropertyEditAble>(&m_counter), m_counter(this),
      m_number(qfx::NativeObjectTable::instance().add(kEditorDataObjType, this))
{
}

EditorDataObj::~EditorDataObj()
{
    // Taken out of the table first, so the number no longer leads to an object whose entries are
    // being deleted.
    qfx::NativeObjectTable::instance().remove(m_number);
    ClearGroups();
}

// The groups own their entries, which are deleted here as the type AddEntry took them in.
void EditorDataObj::ClearGroups()
{
    for (auto& [name, list] : m_groups)
        for (PropertyDescribe* p : list)
            delete static_cast<AIScriptEditableVar*>(p);
    m_groups.clear();
    // It points at a list inside m_groups, which has just been destroyed.
    m_current = nullptr;
}

bool EditorDataObj::OnDelete()
{
    // Entries hold the target and the rules: a deleted item lets them go.
    ClearGroups();
    m_target = nullptr;
    return Item::OnDelete();
}

// Looks up the interface without adding a reference; out may be null when the caller only asks
// whether it is supported.
int EditorDataObj::QueryInterface2(uint64_t id, void** out)
{
    if (id != IID_VIPropertyEditAble)
        return 0;
    if (out)
        *out = static_cast<VIPropertyEditAble*>(this);
    return 1;
}

IPropertyExtraction* EditorDataObj::CreatePropertyExtraction()
{
    return new AIProperty(this);
}

bool EditorDataObj::OnEvent(uint32_t message, Event* e)
{
    if (e && message == g_editorEnum)
    {
        // wParam carries the address of the EnumRequest on EnumAll's stack. The kind must equal
        // findtype exactly for this object to add itself.
        auto* request = reinterpret_cast<EnumRequest*>(e->wParam);
        if (request && findtype == request->kind)
            request->found.emplace_back(enumname, m_number);
        return false;
    }
    return Item::OnEvent(message, e);
}

Item* EditorDataObj::Target() const
{
    Item* item = m_target.get();
    return item && !item->isDestroyed() ? item : nullptr;
}

// Affects entries made from now on; existing ones keep the target they were built with. A value
// that is no Item clears the target.
void EditorDataObj::SetTarget(script::ScriptObject* value)
{
    m_target = ItemOf(value);
}

// Creates the group or, if the name is already there, deletes its entries, so running the same
// script block again does not double them.
void EditorDataObj::BeginGroup(const std::string& group)
{
    std::vector<PropertyDescribe*>& list = m_groups[group];
    for (PropertyDescribe* p : list)
        delete static_cast<AIScriptEditableVar*>(p);
    list.clear();
    m_current = &list;
}

// Takes ownership of the entry: it joins the open group or, when none is open, is deleted at once.
// The caller must not use the pointer afterwards.
void EditorDataObj::AddEntry(AIScriptEditableVar* entry)
{
    if (!m_current)
    {
        delete entry;
        return;
    }
    m_current->push_back(entry);
}

bool EditorDataObj::SaveVarWToFile(const std::string& group, const char* file)
{
    // Opening with "w" empties an existing file before the group is looked up, so an unknown group
    // name leaves an empty file and still answers true.
    FILE* out = file ? qfx::disk::FOpen(file, "w") : nullptr;
    if (!out)
    {
        NoteBox("%s", NpcMindText(10));
        return false;
    }
    auto it = m_groups.find(group);
    if (it != m_groups.end())
    {
        for (PropertyDescribe* p : it->second)
        {
            auto* entry = static_cast<AIScriptEditableVar*>(p);
            // For a command entry name is the getter, so a get/set pair without a getter is left
            // out, as are read-only entries.
            if (entry->name.empty() || !(entry->flags & AIScriptEditableVar::FLAG_WRITABLE))
                continue;
            std::string value;
            entry->ValueText(value);
            // A variable hp of value 10 described as Health gives "hp = 10; //Health"; a pair with
            // the setter SetHp gives "SetHp(10);//Health". Both lines start with a tab.
            if (entry->flags & AIScriptEditableVar::FLAG_VARIABLE)
                std::fprintf(out, "\t%s = %s; //%s\n", entry->name.c_str(), value.c_str(), entry->describe.c_str());
            else
                std::fprintf(out, "\t%s(%s);//%s\n", entry->setter.c_str(), value.c_str(), entry->describe.c_str());
        }
    }
    std::fclose(out);
    return true;
}

// Sends the event below root, lets matching objects append themselves to the request, then joins
// the results: Door with number 12 and Guard with 15 give "Door,12;Guard,15". No match gives empty
// text.
std::string EditorDataObj::EnumAll(Item* root, const std::string& kind)
{
    EnumRequest request{kind, {}};
    if (root)
    {
        // The request is a local and is read right after this call, so its address must not be
        // kept by a handler.
        Event e(g_editorEnum, reinterpret_cast<uintptr_t>(&request), 0);
        root->outEventToChild(&e, true, false);
    }
    std::string text;
    for (const auto& [name, number] : request.found)
    {
        if (!text.empty())
            text += ';';
        text += name + "," + std::to_string(number);
    }
    return text;
}

// The type passed to find keeps numbers of other native objects from being cast to this class, and
// an object already deleted by the script gives null.
EditorDataObj* EditorDataObj::FromNumber(int64_t number)
{
    auto* obj = static_cast<EditorDataObj*>(qfx::NativeObjectTable::instance().find(number, kEditorDataObjType));
    return obj && !obj->isDestroyed() ? obj : nullptr;
}

namespace
{
using A = script::MemberArgs;

// A missing argument reads as empty text, which is how the optional editor, getter and DataDesc
// positions can be left off.
std::string TextAt(A& a, int i)
{
    return i < a.count() && a.has(i) ? std::string(a.text(i)) : std::string();
}

// An entry with the DataDesc at argument i, when it is one.
AIScriptEditableVar* MakeEntry(EditorDataObj& d, uint32_t flags, A& a, int descAt)
{
    // The target is fixed here, so a script must set targetobj before it adds entries.
    auto* entry = new AIScriptEditableVar(flags, d.Target());
    if (descAt < a.count())
        entry->SetRule(DescOf(a.object(descAt)));
    return entry;
}
} // namespace

// Built on the first call and shared afterwards. The Editor methods return without an entry or a
// message when required arguments are missing. Their argument order differs: EditorVar_rw starts
// with the variable name, while the two command forms start with the caption and take the getter
// third.
const script::MemberTable& EditorDataObj::scriptMemberTable()
{
    using M = script::Members<EditorDataObj>;
    using V = AIScriptEditableVar;
    static const script::MemberTable t = script::MemberTable::make<EditorDataObj, Item>({
        M::setter("targetobj",
                  [](EditorDataObj& d, A& a)
                  {
                      d.SetTarget(a.object(0));
                      return true;
                  })
            .doc("(object) whose variables and functions new entries read and write"),
        M::setter("findtype",
                  [](EditorDataObj& d, A& a)
                  {
                      d.findtype = TextAt(a, 0);
                      return true;
                  })
            .doc("(text) the kind EnumAll finds this object under (\"Unknown\")"),
        M::setter("enumname",
                  [](EditorDataObj& d, A& a)
                  {
                      d.enumname = TextAt(a, 0);
                      return true;
                  })
            .doc("(text) the name EnumAll lists this object by (\"Unknown\")"),
        M::method("BeginGroup",
                  [](EditorDataObj& d, A& a) -> script::Ret
                  {
                      d.BeginGroup(TextAt(a, 0));
                      return script::Ret::ok();
                  })
            .doc("(name) empties the group and makes it the one new entries join"),
        M::method("EndGroup",
                  [](EditorDataObj& d, A&) -> script::Ret
                  {
                      d.EndGroup();
                      return script::Ret::ok();
                  })
            .doc("() new entries join no group (and are not kept)"),
        M::method("EditorVar_rw",
                  [](EditorDataObj& d, A& a) -> script::Ret
                  {
                      if (a.count() < 3)
                          return script::Ret::ok();
                      V* e = MakeEntry(d, V::FLAG_WRITABLE | V::FLAG_VARIABLE, a, 4);
                      e->name = TextAt(a, 0);
                      e->caption = TextAt(a, 1);
                      e->describe = TextAt(a, 2);
                      e->editor = TextAt(a, 3);
                      d.AddEntry(e);
                      return script::Ret::ok();
                  })
            .doc("(variable, caption, describe[, editor[, DataDesc]]) publishes a variable of the target"),
        M::method("EditorCmd_r",
                  [](EditorDataObj& d, A& a) -> script::Ret
                  {
                      if (a.count() < 2)
                          return script::Ret::ok();
                      V* e = MakeEntry(d, V::FLAG_COMMAND, a, 3);
                      e->caption = TextAt(a, 0);
                      e->describe = TextAt(a, 1);
                      e->name = TextAt(a, 2);
                      d.AddEntry(e);
                      return script::Ret::ok();
                  })
            .doc("(caption, describe[, getter[, DataDesc]]) publishes a read-only value of a function"),
        M::method("EditorCmd_rw",
                  [](EditorDataObj& d, A& a) -> script::Ret
                  {
                      if (a.count() < 4)
                          return script::Ret::ok();
                      V* e = MakeEntry(d, V::FLAG_COMMAND | V::FLAG_WRITABLE, a, 5);
                      e->caption = TextAt(a, 0);
                      e->describe = TextAt(a, 1);
                      e->name = TextAt(a, 2);
                      e->setter = TextAt(a, 3);
                      e->editor = TextAt(a, 4);
                      d.AddEntry(e);
                      return script::Ret::ok();
                  })
            .doc("(caption, describe, getter, setter[, editor[, DataDesc]]) publishes a get/set function pair"),
        M::method("SaveVarWToFile",
                  [](EditorDataObj& d, A& a) -> script::Ret
                  {
                      const std::string group = TextAt(a, 0), file = TextAt(a, 1);
                      // A missing file argument is passed as null, which SaveVarWToFile reports in
                      // its note box.
                      d.SaveVarWToFile(group, a.count() > 1 ? file.c_str() : nullptr);
                      return script::Ret::ok();
                  })
            .doc("(group, file) writes the group's writable values as script text"),
        M::method("EnumAll",
                  [](EditorDataObj&, A& a) -> script::Ret
                  {
                      Item* root = a.count() > 0 ? ItemOf(a.object(0)) : nullptr;
                      if (!root)
                          return script::Ret::ok();
                      return script::Ret::text(EnumAll(root, TextAt(a, 1)));
                  })
            .doc("(root, kind) \"name,number;...\" of the editor data objects of that kind below root"),
        M::method("strtoobj",
                  [](EditorDataObj&, A& a) -> script::Ret
                  {
                      // A number, or its text cut from the list.
                      const std::string text = TextAt(a, 0);
                      // Parsing stops at the first character that is not a digit, so "15;" still
                      // gives 15.
                      EditorDataObj* obj = text.empty() ? nullptr : FromNumber(std::strtoll(text.c_str(), nullptr, 10));
                      return obj ? script::Ret::object(obj) : script::Ret::ok();
                  })
            .doc("(number) the editor data object a number from EnumAll names, or nothing"),
    });
    return t;
}
