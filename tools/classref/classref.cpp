// The class reference's pages, made from the classes the engine has
// registered and their member tables.
#include "classref.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>

#include "codepage.h"
#include "gmlfront.h"
#include "scrivomembers.h"

namespace classref
{
namespace
{
// Names and descriptions are GBK bytes in the program; the pages are UTF-8.
std::string utf8(const char* gbk)
{
    return gbk ? codepage::GbkToUtf8(gbk) : std::string();
}

// Case ignored, as the engine looks classes up.
bool byName(const std::string& a, const std::string& b)
{
    const std::string la = gml::lowerName(a), lb = gml::lowerName(b);
    return la != lb ? la < lb : a < b;
}

// A description cell: one line, pipes escaped.
std::string cell(std::string text)
{
    std::string out;
    for (char c : text)
    {
        if (c == '\n' || c == '\r')
            c = ' ';
        if (c == '|')
            out += '\\';
        out += c;
    }
    return out;
}

// "(arguments) what it does" split in two.
void splitHelp(const std::string& help, std::string& args, std::string& text)
{
    args.clear();
    text = help;
    if (help.empty() || help[0] != '(')
        return;
    int depth = 0;
    for (size_t i = 0; i < help.size(); ++i)
    {
        if (help[i] == '(')
            ++depth;
        else if (help[i] == ')' && --depth == 0)
        {
            args = help.substr(1, i - 1);
            text = help.substr(i + 1);
            break;
        }
    }
    const size_t start = text.find_first_not_of(' ');
    text = start == std::string::npos ? std::string() : text.substr(start);
}

const char* kUndescribed = "(not described yet)";
// The pages are UTF-8 whatever the program's own texts are.
const char* const kArrow = reinterpret_cast<const char*>(u8" \u2192 ");

struct Row
{
    bool described = false;
    std::string name;
    std::string args;
    std::string text;
    bool numeric = false;
};

std::vector<Row> rowsOf(const std::vector<script::MemberEntry>& entries, script::MemberKind kind, bool sorted)
{
    std::vector<Row> rows;
    for (const script::MemberEntry& e : entries)
    {
        if (e.kind != kind)
            continue;
        Row r;
        r.name = utf8(e.name);
        r.described = e.help != nullptr;
        splitHelp(utf8(e.help), r.args, r.text);
        r.numeric = e.plainKind != script::MemberEntry::Plain::None;
        rows.push_back(std::move(r));
    }
    if (sorted)
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Row& a, const Row& b) { return byName(a.name, b.name); });
    return rows;
}

void section(std::ostringstream& out, const char* heading, const char* column, const std::vector<Row>& rows,
             bool call)
{
    if (rows.empty())
        return;
    out << "\n## " << heading << "\n\n| " << column << " | what it does |\n|---|---|\n";
    for (const Row& r : rows)
    {
        out << "| `" << cell(r.name);
        // An undescribed method's arguments are unknown, not none.
        if (call && r.described)
            out << '(' << cell(r.args) << ')';
        else if (!r.args.empty())
            out << " = " << cell(r.args);
        out << "` | " << (r.text.empty() ? kUndescribed : cell(r.text)) << " |\n";
    }
}

struct ClassInfo
{
    std::string name;
    // The class's own table, null when it declares none.
    const script::MemberTable* own = nullptr;
    // The nearest table (its own or a base class's), null when none.
    const script::MemberTable* nearest = nullptr;
    std::vector<std::string> tags;
    std::set<std::string> from;
};

std::string link(const std::string& name)
{
    return "[" + name + "](" + name + ".md)";
}

// The texts one after another, separated by commas; as code when asked.
template <class List> std::string joined(const List& texts, bool code)
{
    std::string out;
    for (const std::string& t : texts)
    {
        if (!out.empty())
            out += ", ";
        out += code ? "`" + t + "`" : t;
    }
    return out;
}
} // namespace

std::string className(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    // Namespaces are the code's, not the designers'.
    const size_t template_ = name.find('<');
    const size_t colons = name.rfind("::", template_);
    return colons == std::string::npos ? name : name.substr(colons + 2);
}

Files makeReference(const std::vector<Registered>& natives, const std::vector<ScriptClass>& scripts)
{
    std::map<std::string, ClassInfo> classes;
    auto info = [&](const std::string& name) -> ClassInfo&
    {
        ClassInfo& c = classes[name];
        c.name = name;
        return c;
    };
    for (const Registered& r : natives)
    {
        if (!r.prototype)
            continue;
        const std::string name = className(typeid(*r.prototype));
        ClassInfo& c = info(name);
        c.tags.push_back(r.tag);
        c.from.insert(r.from);
        const script::MemberTable* table = r.prototype->script_memberTable();
        c.nearest = table;
        if (table && table->type() == typeid(*r.prototype))
            c.own = table;
        // Every class with a table up the chain gets its page.
        for (const script::MemberTable* t = table; t; t = t->base())
        {
            ClassInfo& b = info(className(t->type()));
            b.own = t;
            b.nearest = t;
        }
    }
    Files files;
    for (auto& [name, c] : classes)
    {
        std::ostringstream out;
        out << "# " << name << "\n\n";
        std::vector<std::string> bases;
        const script::MemberTable* up = c.own ? c.own->base() : c.nearest;
        for (const script::MemberTable* t = up; t; t = t->base())
            bases.push_back(className(t->type()));
        out << "Bases: ";
        for (const std::string& b : bases)
            out << link(b) << kArrow;
        out << "the engine's object (variables, procedures and the built-ins of [gml](../gml.md))\n\n";
        std::sort(c.tags.begin(), c.tags.end(), byName);
        if (c.tags.empty())
            out << "Pages do not create it by name; it is the base of the classes that name it.\n";
        else
        {
            out << "Tag names: " << joined(c.tags, true) << "\n\nRegistered by: " << joined(c.from, false)
                << "\n";
        }
        if (!c.own)
        {
            out << "\nIt has no members of its own"
                << (c.nearest ? ": it answers as its base." : ": scripts reach only the engine's object.")
                << "\n";
        }
        else
        {
            const std::vector<script::MemberEntry>& entries = c.own->entries();
            section(out, "Methods", "call", rowsOf(entries, script::MemberKind::Method, true), true);
            section(out, "Property reads", "read", rowsOf(entries, script::MemberKind::Get, true), false);
            section(out, "Property writes", "write", rowsOf(entries, script::MemberKind::Set, true), false);
            section(out, "Events", "procedure the class runs",
                    rowsOf(c.own->events(), script::MemberKind::Event, false), true);
            if (!bases.empty())
                out << "\nMembers not listed here are its bases' (" << link(bases.front()) << ").\n";
        }
        files[name + ".md"] = out.str();
    }

    std::ostringstream index;
    index
        << "# Classes\n\n"
           "Every class the runtime and its plug-ins register for scripts and pages, with the members of its "
           "member table. Made by `tools/classref` from the tables themselves; do not edit by hand. After "
           "changing "
           "a member table, regenerate with\n\n"
           "    build/test/bin/classref docs/classes\n\n"
           "Descriptions come from the rows' `.doc(\"(arguments) what it does\")` and the tables' `M::event` "
           "rows. How pages use these classes is in [pages.md](../pages.md); the language in "
           "[gml.md](../gml.md).\n\n"
           "| class | tag names | registered by |\n|---|---|---|\n";
    for (const auto& [name, c] : classes)
    {
        index << "| " << link(name) << " | " << joined(c.tags, true) << " | " << joined(c.from, false)
              << " |\n";
    }
    if (!scripts.empty())
    {
        std::vector<ScriptClass> sorted = scripts;
        std::sort(sorted.begin(), sorted.end(),
                  [](const ScriptClass& a, const ScriptClass& b) { return byName(a.name, b.name); });
        index << "\n## Script classes\n\nClasses written in gml that the runtime declares at start; each has "
                 "the "
                 "members of its base and the procedures of its body.\n\n| class | base | declared by "
                 "|\n|---|---|---|\n";
        for (const ScriptClass& s : sorted)
            index << "| `" << utf8(s.name.c_str()) << "` | `" << utf8(s.base.c_str()) << "` | " << s.from
                  << " |\n";
    }
    files["README.md"] = index.str();
    return files;
}

std::vector<std::string> compare(const Files& files, const std::string& folder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    std::set<std::string> seen;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".md")
            seen.insert(it->path().filename().string());
    for (const auto& [name, text] : files)
    {
        if (!seen.erase(name))
        {
            out.push_back(name + ": missing");
            continue;
        }
        std::ifstream in(fs::path(folder) / name, std::ios::binary);
        const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (stored == text)
            continue;
        std::istringstream a(stored), b(text);
        std::string la, lb;
        std::string where = name + ": differs";
        for (int line = 1;; ++line)
        {
            const bool ga = static_cast<bool>(std::getline(a, la));
            const bool gb = static_cast<bool>(std::getline(b, lb));
            if (!ga && !gb)
                break;
            if (ga != gb || la != lb)
            {
                where = name + ":" + std::to_string(line) + ": stored \"" + (ga ? la : "(end)") +
                        "\", made \"" + (gb ? lb : "(end)") + "\"";
                break;
            }
        }
        out.push_back(where);
    }
    for (const std::string& extra : seen)
        out.push_back(extra + ": no longer a class");
    return out;
}

bool write(const Files& files, const std::string& folder, std::string& error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
    {
        error = "cannot make " + folder + ": " + ec.message();
        return false;
    }
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".md" && !files.count(it->path().filename().string()))
            fs::remove(it->path(), ec);
    for (const auto& [name, text] : files)
    {
        std::ofstream out(fs::path(folder) / name, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush())
        {
            error = "cannot write " + name + " in " + folder;
            return false;
        }
    }
    return true;
}
} // namespace classref
