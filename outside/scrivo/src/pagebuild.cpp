// The page reader: builds objects from what the page scanner finds.
//
// A tag makes an object of the class of that name (native or script, case
// ignored) under the current element; its attributes are applied in written
// order: "name=value" is a property write (the object's variable when the
// object does not take it; handler code for an "On..." name), "name(args)"
// a call of the object's member with its arguments as texts. Text goes to the element's appendString.
// An lml block becomes an object of the class "lml" when one is registered,
// else it runs as script in the current element; a style block goes to an
// object of the class "style" when there is one.
#include "engine.h"

namespace script
{
namespace
{
// Pages read from lml blocks of pages nest at most this deep.
constexpr int kMaxPageNesting = 16;
int g_pageNesting = 0;

// The tag being applied, for messages of the objects it makes; with the
// Lua depth at the time, so that script run from the tag names its own line.
std::string g_tagPosition;
int g_tagDepth = -1;

// Sets the tag position for one scope; nested pages restore the outer one.
class TagPosition
{
public:
    TagPosition(std::string position)
        : m_saved(std::move(g_tagPosition)), m_savedDepth(g_tagDepth)
    {
        g_tagPosition = std::move(position);
        g_tagDepth = luaDepth(Engine::get().L());
    }
    ~TagPosition()
    {
        g_tagPosition = std::move(m_saved);
        g_tagDepth = m_savedDepth;
    }
    TagPosition(const TagPosition&) = delete;
    TagPosition& operator=(const TagPosition&) = delete;

private:
    std::string m_saved;
    int m_savedDepth;
};

class PageBuilder : public gml::MarkupSink
{
public:
    PageBuilder(ScrivoObject* root, std::string_view file) : m_file(file) { m_stack.emplace_back(root); }

    VREF first() const { return m_first; }

    bool onOpen(const std::string& tag, const std::vector<gml::MarkupAttr>& attrs, int line, bool canEnter) override
    {
        ScrivoObject* parent = m_stack.back().get();
        Engine& e = Engine::get();
        if (!e.hasClass(tag))
        {
            Engine::report(parent, where(line) + "no class " + tag);
            return false;
        }
        TagPosition position(where(line));
        VREFT<ScrivoObject> obj(e.create(m_file.c_str(), line, tag.c_str(), parent, true));
        if (!obj)
            return false;
        if (!m_first)
            m_first = obj.get();
        apply(obj.get(), attrs);
        if (!canEnter || !obj->isHtmlEnableChild())
            return false;
        m_stack.push_back(obj);
        return true;
    }

    void onClose(const std::string&) override
    {
        if (m_stack.size() > 1)
            m_stack.pop_back();
    }

    void onText(std::string_view text, int) override
    {
        static const int kAppendString = ScrivoObject::hascord("appendString");
        ScrivoObject* parent = m_stack.back().get();
        ARGS args;
        args.add(new StringObject(text.data(), static_cast<int>(text.size())));
        parent->script_callfunc(kAppendString, args, nullptr);
    }

    void onRaw(const std::string& tag, const std::vector<gml::MarkupAttr>& attrs, std::string_view content, int line,
               int contentLine) override
    {
        ScrivoObject* parent = m_stack.back().get();
        Engine& e = Engine::get();
        if (tag == "lml" && e.refuseInMarkupOnly(parent, "lml block", where(line)))
            return;
        if (tag == "lml" && !e.hasClass("lml"))
        {
            if (!gml::looksLikeMarkup(content, ""))
                e.runText(parent, content, m_file, contentLine);
            else if (g_pageNesting < kMaxPageNesting)
                runPage(parent, content, m_file);
            return;
        }
        // style, and lml when a class takes it: an object under the current
        // element that gets the raw text (an lml object runs it, or loads
        // its src or href, in its parent).
        if (!e.hasClass(tag))
            return;
        VREFT<ScrivoObject> obj(e.create(m_file.c_str(), line, tag.c_str(), parent, true));
        if (!obj)
            return;
        if (!m_first)
            m_first = obj.get();
        apply(obj.get(), attrs);
        if (!obj->isDestroyed() && (tag != "lml" || content.find_first_not_of(" \t\r\n") != std::string_view::npos))
            onTextTo(obj.get(), content);
    }

    void onMistake(const std::string& message, int line) override
    {
        Engine::report(m_stack.back().get(), where(line) + message);
    }

private:
    std::string where(int line) const
    {
        return (m_file.empty() ? std::string("(page)") : Engine::get().shownName(m_file)) + ":" +
               std::to_string(line) + ": ";
    }

    void onTextTo(ScrivoObject* obj, std::string_view text)
    {
        static const int kAppendString = ScrivoObject::hascord("appendString");
        ARGS args;
        args.add(new StringObject(text.data(), static_cast<int>(text.size())));
        obj->script_callfunc(kAppendString, args, nullptr);
    }

    // name(args): the member of the object alone, with its arguments as
    // texts; nothing in them runs. A member that only takes writes gets the
    // value (one argument) or the list (several) as a property write.
    void callAttribute(ScrivoObject* obj, const gml::MarkupAttr& a)
    {
        std::vector<std::string> parts = gml::splitCallArgs(a.value);
        ARGS args;
        for (const std::string& p : parts)
            args.add(new StringObject(p.data(), static_cast<int>(p.size())));
        int id = ScrivoObject::hascord(a.name.c_str(), static_cast<int>(a.name.size()));
        CLALLFUNEXDATA extra(a.name.c_str(), obj);
        CFUNRESULT r = obj->script_callfunc(id, args, &extra);
        if (r.IsCall())
            return;
        if (!parts.empty())
        {
            VREF value;
            if (parts.size() == 1)
                value = args[0];
            else
            {
                value = VREF(new ArrayObject());
                for (int i = 0; i < args.size(); ++i)
                    static_cast<ArrayObject*>(value.get())->push(args[i]);
            }
            if (obj->script_setvalue(id, value.get(), a.name.c_str(), obj))
                return;
        }
        Engine::report(obj, where(a.line) + "no function " + a.name);
    }

    void apply(ScrivoObject* obj, const std::vector<gml::MarkupAttr>& attrs)
    {
        for (const gml::MarkupAttr& a : attrs)
        {
            if (obj->isDestroyed())
                return;
            if (a.isCall)
            {
                callAttribute(obj, a);
                continue;
            }
            int id = ScrivoObject::hascord(a.name.c_str(), static_cast<int>(a.name.size()));
            VREF value(new StringObject(a.value.data(), static_cast<int>(a.value.size())));
            if (obj->script_setvalue(id, value.get(), a.name.c_str(), obj))
                continue;
            if (a.name.size() > 2 && a.name[0] == 'O' && a.name[1] == 'n')
            {
                // Compiled with the page's name and line numbers, so that an
                // error names the line of the page it is written on.
                if (Engine::get().addHandler(obj, a.name.c_str(), a.value.c_str(), m_file, a.line))
                    obj->OnAddPrcCode(a.name.c_str(), a.value.c_str());
            }
            else
                obj->setVar(a.name.c_str(), value.get());
        }
    }

    std::string m_file;
    std::vector<VREFT<ScrivoObject>> m_stack;
    VREF m_first;
};
} // namespace

int luaDepth(lua_State* L)
{
    lua_Debug ar;
    int depth = 0;
    while (depth < 1000 && lua_getstack(L, depth, &ar))
        ++depth;
    return depth;
}

std::string pagePosition(lua_State* L)
{
    if (g_tagPosition.empty() || luaDepth(L) != g_tagDepth)
        return std::string();
    return g_tagPosition;
}

VREF runPage(ScrivoObject* obj, std::string_view text, std::string_view file)
{
    VREFT<ScrivoObject> keep(obj);
    PageBuilder builder(obj, file);
    ++g_pageNesting;
    gml::scanMarkup(text, builder);
    --g_pageNesting;
    return builder.first();
}
} // namespace script
