// The page reader: builds objects from what the page scanner finds.
//
// A tag makes an object of the class of that name (native or script, case
// ignored) under the current element; its attributes are applied in written
// order: "name=value" is a property write (the object's variable when the
// object does not take it; handler code for an "On..." name), "name(args)"
// a call of the object's member. Text goes to the element's appendString.
// An lml block runs as script in the current element; a style block goes to
// an object of the class "style" when there is one.
#include "engine.h"

namespace script
{
namespace
{
// Pages read from lml blocks of pages nest at most this deep.
constexpr int kMaxPageNesting = 16;
int g_pageNesting = 0;

bool isGmlName(const std::string& name)
{
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    for (unsigned char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80))
            return false;
    return true;
}

std::string quote(const std::string& s)
{
    std::string out = "\"";
    for (char c : s)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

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
        if (tag == "lml")
        {
            if (!gml::looksLikeMarkup(content, ""))
                e.runText(parent, content, m_file, contentLine);
            else if (g_pageNesting < kMaxPageNesting)
                runPage(parent, content, m_file);
            return;
        }
        // style: raw text for an object that wants it.
        if (!e.hasClass(tag))
            return;
        VREFT<ScrivoObject> obj(e.create(m_file.c_str(), line, tag.c_str(), parent, true));
        if (!obj)
            return;
        apply(obj.get(), attrs);
        onTextTo(obj.get(), content);
    }

private:
    std::string where(int line) const { return (m_file.empty() ? "(page)" : m_file) + ":" + std::to_string(line) + ": "; }

    void onTextTo(ScrivoObject* obj, std::string_view text)
    {
        static const int kAppendString = ScrivoObject::hascord("appendString");
        ARGS args;
        args.add(new StringObject(text.data(), static_cast<int>(text.size())));
        obj->script_callfunc(kAppendString, args, nullptr);
    }

    void apply(ScrivoObject* obj, const std::vector<gml::MarkupAttr>& attrs)
    {
        Engine& e = Engine::get();
        for (const gml::MarkupAttr& a : attrs)
        {
            if (obj->isDestroyed())
                return;
            if (a.isCall)
            {
                // A member of the object alone: this["name"](args).
                std::string code = (isGmlName(a.name) ? "this." + a.name : "this[" + quote(a.name) + "]") + "(" +
                                   a.value + ");";
                e.runText(obj, code, m_file, a.line);
                continue;
            }
            int id = ScrivoObject::hascord(a.name.c_str(), static_cast<int>(a.name.size()));
            VREF value(new StringObject(a.value.data(), static_cast<int>(a.value.size())));
            if (obj->script_setvalue(id, value.get(), a.name.c_str(), obj))
                continue;
            if (a.name.size() > 2 && a.name[0] == 'O' && a.name[1] == 'n')
                obj->addPrcCode(a.name.c_str(), a.value.c_str());
            else
                obj->setVar(a.name.c_str(), value.get());
        }
    }

    std::string m_file;
    std::vector<VREFT<ScrivoObject>> m_stack;
    VREF m_first;
};
} // namespace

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
