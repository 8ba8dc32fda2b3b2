// The effect preprocessor. It reads the text line by line, keeps one output
// line per input line (so that the reader's lines are the author's), strips
// comments, obeys the directives and expands macros in the lines it keeps.
// Version 1 stage bodies (a line ending in "<<<" up to a line ">>>") are
// copied as written: their GLSL gets the macros as #define lines instead.
//
// Limits that keep hostile text finite: #include nests at most 16 deep; a
// macro expansion nests at most 64 deep and a line grows to at most 1 MiB;
// the whole output to at most 16 MiB.
#include "fxpreprocess.h"

#include <cctype>
#include <cstdint>
#include <map>

#include "fxchars.h"

namespace d3dx_impl
{
std::string FxError::Text() const
{
    std::string place = (file.empty() ? std::string("effect") : file) + "(" + std::to_string(line);
    if (column > 0)
        place += "," + std::to_string(column);
    return place + "): error: " + what + "\n";
}

namespace
{
// The messages passed to Fail spell these four limits out as text (16, 64, 1 MiB, 16 MiB), so a
// change here needs the same change there.
constexpr int kMaxIncludeDepth = 16;
constexpr int kMaxExpansionDepth = 64;
constexpr size_t kMaxLine = 1u << 20;
constexpr size_t kMaxOutput = 16u << 20;

// '\n' is not in the list because Source has already cut the text into lines before anything is
// trimmed.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// The result is a view into s, so the string behind s must outlive it. A string of nothing but
// spaces gives an empty view.
std::string_view Trim(std::string_view s)
{
    size_t b = 0;
    while (b < s.size() && IsSpace(s[b]))
        ++b;
    size_t e = s.size();
    while (e > b && IsSpace(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// Copies a string literal starting at s[i] (a '"'); i ends past it.
void CopyString(std::string_view s, size_t* i, std::string* out)
{
    size_t k = *i + 1;
    // A backslash steps over the character after it, so \" does not end the literal. The bound on
    // k keeps a backslash in last place from stepping past the end.
    while (k < s.size() && s[k] != '"')
        k += (s[k] == '\\' && k + 1 < s.size()) ? 2 : 1;
    // A literal with no closing quote takes the rest of s, which leaves *i at s.size() and ends
    // the caller's loop.
    k = k < s.size() ? k + 1 : s.size();
    out->append(s.substr(*i, k - *i));
    *i = k;
}

// The function flag, not the parameter count, tells "#define F() 1" from "#define F 1": both have
// empty params, but only the first needs parentheses where it is used.
struct Macro
{
    bool function = false;
    std::vector<std::string> params;
    std::string body;
};

// One open #if, #ifdef or #ifndef. The entry stays on the stack until its #endif, and #elif and
// #else change it in place.
struct Condition
{
    // Active() as it was just before this block was pushed. It stays right while the block is
    // open, because directives change only the innermost entry.
    bool parentActive;
    bool taking;
    // Set once a branch has been chosen, so that later #elif and #else branches are skipped even
    // when their own condition would hold.
    bool anyTaken;
    bool seenElse;
    // Where the block was opened, which is the line reported when the file ends without its
    // #endif.
    int line;
    std::string opener; // "if", "ifdef" or "ifndef"
};

class Preprocessor
{
public:
    Preprocessor(const FxIncludeResolver* include, FxPreprocessed* out, FxError* error)
        : m_include(include), m_out(out), m_error(error)
    {
    }

    // The caller's macros go in first, so the text can test, redefine or #undef them like its own.
    // The array ends at the first entry with a null Name, and a null Definition gives an empty
    // body.
    bool Run(std::string_view text, const std::string& name, const D3DXMACRO* macros)
    {
        for (const D3DXMACRO* m = macros; m && m->Name; ++m)
        {
            Macro macro;
            macro.body = m->Definition ? std::string(Trim(m->Definition)) : std::string();
            Define(m->Name, std::move(macro));
        }
        // Entry 0 has to exist before Source runs, because Fail and Include look up files[m_file]
        // and m_file starts at 0.
        m_out->files.push_back(name);
        if (!Source(text, 0, 0))
            return false;
        // Hands over the object-like macros as they stand after the last line, in order of
        // definition. One that was undefined on the way is gone, and one that was redefined has
        // its last body.
        for (const std::string& n : m_order)
        {
            const Macro& m = m_macros[n];
            if (!m.function)
                m_out->macros.emplace_back(n, m.body);
        }
        return true;
    }

private:
    // Returns false so that a caller can write "return Fail(...)". The file is taken from m_file
    // at the time of the call, so an error inside an included file names that file.
    bool Fail(int line, int column, std::string what)
    {
        m_error->file = m_out->files[m_file];
        m_error->line = line;
        m_error->column = column;
        m_error->what = std::move(what);
        return false;
    }

    // A redefinition replaces the body without complaint and keeps the name's old place in
    // m_order, so each name is listed there once.
    void Define(const std::string& name, Macro macro)
    {
        if (m_macros.find(name) == m_macros.end())
            m_order.push_back(name);
        m_macros[name] = std::move(macro);
    }

    void Undefine(const std::string& name)
    {
        // Both containers must lose the name. If it stayed in m_order, the m_macros[n] lookup at
        // the end of Run would create an empty macro and pass it on.
        if (m_macros.erase(name))
            for (auto it = m_order.begin(); it != m_order.end(); ++it)
                if (*it == name)
                {
                    m_order.erase(it);
                    break;
                }
    }

    bool Active() const
    {
        // The innermost entry is enough, since its parentActive already sums up all the blocks
        // around it. Both flags are needed: an #else in a skipped block may set taking to true,
        // and parentActive still keeps it off.
        return m_conditions.empty() || (m_conditions.back().parentActive && m_conditions.back().taking);
    }

    // Adds one line of text and one entry to lines in step, so that entry k of lines tells the
    // file and line number behind output line k. Text appended past this method would break that
    // match.
    bool Emit(std::string_view line, int number)
    {
        if (m_out->text.size() + line.size() + 1 > kMaxOutput)
            return Fail(number, 0, "the effect grows past 16 MiB when preprocessed");
        m_out->text.append(line);
        m_out->text += '\n';
        m_out->lines.push_back({m_file, number});
        return true;
    }

    // The code of a line without its comments; a block comment becomes one
    // space and may run on to later lines.
    static std::string StripComments(std::string_view s, bool* inBlock)
    {
        std::string code;
        size_t i = 0;
        while (i < s.size())
        {
            if (*inBlock)
            {
                size_t end = s.find("*/", i);
                if (end == std::string_view::npos)
                    return code;
                *inBlock = false;
                code += ' ';
                i = end + 2;
                continue;
            }
            const char c = s[i];
            if (c == '"')
            {
                CopyString(s, &i, &code);
                continue;
            }
            if (c == '/' && i + 1 < s.size() && s[i + 1] == '/')
                break;
            if (c == '/' && i + 1 < s.size() && s[i + 1] == '*')
            {
                *inBlock = true;
                i += 2;
                continue;
            }
            code += c;
            ++i;
        }
        return code;
    }

    // Processes one file and calls itself through Directive and Include. Macros, conditions and
    // output are shared by all nesting levels, while the comment and stage states are local and
    // start afresh in each file. The lines are views into text, so text must stay alive until the
    // call returns.
    bool Source(std::string_view text, int fileIndex, int depth)
    {
        const int outerFile = m_file;
        m_file = fileIndex;
        std::vector<std::string_view> lines;
        // A final newline adds no empty line of its own: "a\n" gives one line, "a\nb" gives two
        // and an empty text gives none.
        for (size_t pos = 0; pos <= text.size();)
        {
            size_t end = text.find('\n', pos);
            if (end == std::string_view::npos)
            {
                if (pos < text.size())
                    lines.push_back(text.substr(pos));
                break;
            }
            lines.push_back(text.substr(pos, end - pos));
            pos = end + 1;
        }
        // Text with \r\n line ends must lose the '\r' here, or a backslash at the end of a line
        // would not be the last character and the lines would not be joined.
        for (std::string_view& l : lines)
            if (!l.empty() && l.back() == '\r')
                l.remove_suffix(1);

        // The condition stack is shared with the including file, so only the entries above this
        // mark were left open by this file.
        const size_t conditionsAtStart = m_conditions.size();
        bool inBlock = false;
        bool verbatim = false;
        bool verbatimKept = false;
        int verbatimLine = 0;
        for (size_t i = 0; i < lines.size();)
        {
            const int number = int(i) + 1;
            if (verbatim)
            {
                // Inside a stage only a line holding ">>>" and nothing but spaces around it has a
                // meaning. Directives, comments and backslashes are left to the GLSL. The closing
                // line itself is emitted as well.
                if (Trim(lines[i]) == ">>>")
                    verbatim = false;
                if (!Emit(verbatimKept ? lines[i] : std::string_view(), number))
                    return false;
                ++i;
                continue;
            }
            std::string logical(lines[i]);
            size_t joined = 0;
            // Joins continued lines before comments are stripped, so a // comment ending in a
            // backslash also covers the next line. On the last line there is nothing to join, and
            // the backslash stays.
            while (!logical.empty() && logical.back() == '\\' && i + 1 + joined < lines.size())
            {
                logical.pop_back();
                logical.append(lines[i + 1 + joined]);
                ++joined;
            }
            const std::string code = StripComments(logical, &inBlock);
            const std::string_view t = Trim(code);
            // Tested on the stripped and trimmed code, so a comment after "<<<" does not hide the
            // start of a stage.
            const bool opensStage = t.size() >= 3 && t.substr(t.size() - 3) == "<<<";
            if (!t.empty() && t[0] == '#')
            {
                const int column = int(code.find('#')) + 1;
                // For #include the lines of the other file are emitted inside Directive, and the
                // empty line standing for the directive itself follows them.
                if (!Directive(Trim(t.substr(1)), number, column, depth) || !Emit("", number))
                    return false;
            }
            else if (Active())
            {
                std::string expanded;
                std::vector<std::string> hidden;
                if (!Expand(code, number, &hidden, 0, &expanded) || !Emit(expanded, number))
                    return false;
            }
            else if (!Emit("", number))
                return false;
            // A stage in a skipped block is still tracked to its ">>>" and emitted as empty lines.
            // Otherwise an #endif or #else in its GLSL would be taken for one of the effect's own.
            // The test for '#' keeps a macro whose body ends in "<<<" from opening a stage.
            if (opensStage && t[0] != '#')
            {
                verbatim = true;
                verbatimKept = Active();
                verbatimLine = number;
            }
            // Lines that were joined to the first one become empty lines, so the lines after them
            // keep their numbers. Three source lines joined into one give one line of code and two
            // empty ones.
            for (size_t j = 1; j <= joined; ++j)
                if (!Emit("", number + int(j)))
                    return false;
            i += 1 + joined;
        }
        if (verbatim)
            return Fail(verbatimLine, 0, "unterminated stage: no line \">>>\"");
        if (m_conditions.size() > conditionsAtStart)
            return Fail(m_conditions.back().line, 0,
                        "unterminated #" + m_conditions.back().opener + " block");
        // Restored only on success and after the last checks above. On failure m_file goes on
        // naming the file in which the error lies.
        m_file = outerFile;
        return true;
    }

    // A directive's single name argument; rest keeps what follows.
    bool Name(std::string_view* rest, int line, int column, const std::string& directive, std::string* name)
    {
        std::string_view r = Trim(*rest);
        size_t n = 0;
        while (n < r.size() && IsWordChar(r[n]))
            ++n;
        // The test of n comes first because r[0] does not exist when nothing follows the
        // directive. On success rest is cut right behind the name without trimming, which
        // DefineDirective relies on.
        if (n == 0 || !IsWordStart(r[0]))
            return Fail(line, column, "#" + directive + " needs a name");
        *name = std::string(r.substr(0, n));
        *rest = r.substr(n);
        return true;
    }

    bool NothingMore(std::string_view rest, int line, int column, const std::string& directive)
    {
        if (!Trim(rest).empty())
            return Fail(line, column, "unexpected text after #" + directive);
        return true;
    }

    // The conditional directives come first and are handled in skipped blocks too, since nesting
    // must be counted there. Those after the Active() test take effect only in code that is kept.
    bool Directive(std::string_view body, int line, int column, int depth)
    {
        size_t n = 0;
        while (n < body.size() && IsWordChar(body[n]))
            ++n;
        const std::string word(body.substr(0, n));
        std::string_view rest = body.substr(n);
        std::string name;
        if (word == "ifdef" || word == "ifndef")
        {
            if (!Name(&rest, line, column, word, &name) || !NothingMore(rest, line, column, word))
                return false;
            const bool defined = m_macros.count(name) != 0;
            const bool taking = word == "ifdef" ? defined : !defined;
            // Active() is evaluated before the new entry is pushed, so it describes the
            // surrounding block.
            m_conditions.push_back({Active(), taking, taking, false, line, word});
            return true;
        }
        if (word == "if")
        {
            bool value = false;
            // In a skipped block the expression is not evaluated, so a malformed one there is no
            // error. The entry is pushed all the same, to pair with its #endif.
            if (Active() && !Evaluate(rest, line, column, &value))
                return false;
            m_conditions.push_back({Active(), value, value, false, line, word});
            return true;
        }
        if (word == "elif")
        {
            if (m_conditions.empty())
                return Fail(line, column, "#elif without #if");
            Condition& c = m_conditions.back();
            if (c.seenElse)
                return Fail(line, column, "#elif after #else");
            bool value = false;
            // The expression is read only if its result can matter. After "#if 1", an #elif with a
            // broken expression passes, value stays false and the branch is skipped.
            if (c.parentActive && !c.anyTaken && !Evaluate(rest, line, column, &value))
                return false;
            c.taking = !c.anyTaken && value;
            c.anyTaken = c.anyTaken || value;
            return true;
        }
        if (word == "else")
        {
            if (m_conditions.empty() || m_conditions.back().seenElse)
                return Fail(line, column, "#else without #ifdef");
            Condition& c = m_conditions.back();
            c.taking = !c.anyTaken;
            c.anyTaken = true;
            c.seenElse = true;
            return true;
        }
        if (word == "endif")
        {
            if (m_conditions.empty())
                return Fail(line, column, "#endif without #ifdef");
            m_conditions.pop_back();
            return true;
        }
        if (!Active())
            return true; // other directives in a skipped block are not read
        if (word == "define")
            return DefineDirective(rest, line, column);
        if (word == "undef")
        {
            if (!Name(&rest, line, column, word, &name) || !NothingMore(rest, line, column, word))
                return false;
            Undefine(name);
            return true;
        }
        if (word == "error")
            return Fail(line, column, "#error " + std::string(Trim(rest)));
        if (word == "include")
            return Include(rest, line, column, depth);
        if (word == "pragma")
            return true; // no pragma is ours; GLSL's are not needed
        return Fail(line, column,
                    "unknown directive #" + (word.empty() ? std::string(body.substr(0, 1)) : word));
    }

    bool DefineDirective(std::string_view rest, int line, int column)
    {
        std::string name;
        if (!Name(&rest, line, column, "define", &name))
            return false;
        Macro macro;
        // Only a '(' directly behind the name starts a parameter list. "#define F(x) x" is
        // function-like, while "#define F (x)" is an object-like macro whose body is "(x)".
        if (!rest.empty() && rest[0] == '(')
        {
            macro.function = true;
            size_t close = rest.find(')');
            if (close == std::string_view::npos)
                return Fail(line, column, "#define " + name + ": no ')' after the parameters");
            std::string_view list = Trim(rest.substr(1, close - 1));
            // "()" leaves the list empty and gives no parameters. A comma must be followed by
            // another parameter, so "(a,)" is refused below, and "(a,,b)" fails on the empty name
            // between its commas.
            while (!list.empty())
            {
                size_t comma = list.find(',');
                std::string_view p = Trim(list.substr(0, comma));
                bool ok = !p.empty() && IsWordStart(p[0]);
                for (char c : p)
                    ok = ok && IsWordChar(c);
                if (!ok)
                    return Fail(line, column, "#define " + name + ": bad parameter '" + std::string(p) + "'");
                macro.params.emplace_back(p);
                if (comma == std::string_view::npos)
                    break;
                list = Trim(list.substr(comma + 1));
                if (list.empty())
                    return Fail(line, column, "#define " + name + ": a parameter is missing");
            }
            rest = rest.substr(close + 1);
        }
        macro.body = std::string(Trim(rest));
        Define(name, std::move(macro));
        return true;
    }

    bool Include(std::string_view rest, int line, int column, int depth)
    {
        std::string_view r = Trim(rest);
        // The second quote must be the last character, which rejects both <name> and text after
        // the name. Macros are not expanded in the argument.
        if (r.size() < 2 || r[0] != '"' || r.find('"', 1) != r.size() - 1)
            return Fail(line, column, "#include needs a name in double quotes");
        const std::string name(r.substr(1, r.size() - 2));
        // Covers both a null pointer and a resolver that is empty itself.
        if (!m_include || !*m_include)
            return Fail(line, column, "#include \"" + name + "\": an effect from memory includes nothing");
        // The main text has depth 0, so the sixteenth nested file is still accepted and the
        // seventeenth is refused.
        if (depth + 1 > kMaxIncludeDepth)
            return Fail(line, column, "#include \"" + name + "\": includes nest deeper than 16");
        std::string path;
        std::string text;
        // The resolver gets the name of the including file along with the requested one, and
        // returns the path that later messages show.
        if (!(*m_include)(m_out->files[m_file], name, &path, &text))
            return Fail(line, column, "#include \"" + name + "\": not found");
        // Each #include adds an entry, even for a path already listed, and its index becomes
        // m_file while that file is read.
        m_out->files.push_back(path);
        return Source(text, int(m_out->files.size()) - 1, depth + 1);
    }

    // Expands the macros of s into out. hidden holds the macros being
    // expanded, which are not expanded again inside themselves.
    bool Expand(std::string_view s, int line, std::vector<std::string>* hidden, int depth, std::string* out)
    {
        if (depth > kMaxExpansionDepth)
            return Fail(line, 0, "macros nest deeper than 64");
        size_t i = 0;
        while (i < s.size())
        {
            // Checked before each token, against this call's own output. Macro arguments are
            // expanded into separate strings, which are measured in their own calls.
            if (out->size() > kMaxLine)
                return Fail(line, 0, "a line grows past 1 MiB when its macros are expanded");
            const char c = s[i];
            if (c == '"')
            {
                CopyString(s, &i, out);
                continue;
            }
            // A number is taken whole, letters and dots included, so with "#define f 2" the text
            // "1.0f" stays as it is instead of having its suffix replaced.
            if (IsDigit(c) || (c == '.' && i + 1 < s.size() && IsDigit(s[i + 1])))
            {
                size_t b = i++;
                while (i < s.size() && (IsWordChar(s[i]) || s[i] == '.'))
                    ++i;
                out->append(s.substr(b, i - b));
                continue;
            }
            if (!IsWordStart(c))
            {
                *out += c;
                ++i;
                continue;
            }
            size_t b = i;
            while (i < s.size() && IsWordChar(s[i]))
                ++i;
            const std::string word(s.substr(b, i - b));
            auto it = m_macros.find(word);
            bool isHidden = false;
            // With "#define A B" and "#define B A", the word A expands to B and that to A, which
            // is now hidden and is copied. The result is "A" and the recursion ends.
            for (const std::string& h : *hidden)
                isHidden = isHidden || h == word;
            if (it == m_macros.end() || isHidden)
            {
                *out += word;
                continue;
            }
            // The reference stays valid through the recursion below, because expanding does not
            // change m_macros.
            const Macro& macro = it->second;
            std::string body;
            if (macro.function)
            {
                size_t j = i;
                while (j < s.size() && IsSpace(s[j]))
                    ++j;
                if (j >= s.size() || s[j] != '(')
                {
                    *out += word; // a function-like macro's name alone stays
                    continue;
                }
                std::vector<std::string> args;
                std::string current;
                int level = 1;
                size_t k = j + 1;
                // Splits the arguments at commas outside inner parentheses: F(a(1,2),3) has the
                // two arguments "a(1,2)" and "3". The loop breaks at the ')' that brings level to
                // 0, so k reaching s.size() means the call was never closed.
                for (; k < s.size(); ++k)
                {
                    const char a = s[k];
                    if (a == '"')
                    {
                        CopyString(s, &k, &current);
                        // CopyString leaves k past the literal and the loop adds one more, so k
                        // goes back one to keep the next character from being skipped.
                        --k;
                        continue;
                    }
                    if (a == '(')
                        ++level;
                    else if (a == ')' && --level == 0)
                        break;
                    else if (a == ',' && level == 1)
                    {
                        args.push_back(std::move(current));
                        current.clear();
                        continue;
                    }
                    current += a;
                }
                if (k >= s.size())
                    return Fail(line, int(b) + 1, "the call of macro " + word + " is not closed on its line");
                args.push_back(std::move(current));
                i = k + 1;
                // The split yields at least one argument, an empty one for "F()". That means no
                // argument if the macro has no parameters; with one parameter it remains a single
                // empty argument.
                if (macro.params.empty() && args.size() == 1 && Trim(args[0]).empty())
                    args.clear();
                if (args.size() != macro.params.size())
                    return Fail(line, int(b) + 1,
                                "macro " + word + " takes " + std::to_string(macro.params.size()) +
                                    " arguments, not " + std::to_string(args.size()));
                std::vector<std::string> expandedArgs(args.size());
                // Arguments are expanded before the macro's own name is hidden, so a nested call
                // works: with SQ(x) defined as x*x, SQ(SQ(2)) first turns its argument into 2*2
                // and then gives 2*2*2*2.
                for (size_t a = 0; a < args.size(); ++a)
                    if (!Expand(Trim(args[a]), line, hidden, depth + 1, &expandedArgs[a]))
                        return false;
                Substitute(macro, expandedArgs, &body);
            }
            else
                body = macro.body;
            // The name is hidden only while its body is scanned again. It must be removed on
            // failure and success alike, because callers go on using the same list.
            hidden->push_back(word);
            const bool ok = Expand(body, line, hidden, depth + 1, out);
            hidden->pop_back();
            if (!ok)
                return false;
        }
        return true;
    }

    // Replacement is purely textual and adds no parentheses: with x*x as the body and 1+2 as the
    // argument, the result is 1+2*1+2, which is 5 and not 9. Literals in the body are copied
    // untouched, so a parameter's name in quotes stays.
    static void Substitute(const Macro& macro, const std::vector<std::string>& args, std::string* out)
    {
        const std::string& s = macro.body;
        size_t i = 0;
        while (i < s.size())
        {
            if (s[i] == '"')
            {
                CopyString(s, &i, out);
                continue;
            }
            if (!IsWordStart(s[i]))
            {
                *out += s[i++];
                continue;
            }
            size_t b = i;
            while (i < s.size() && IsWordChar(s[i]))
                ++i;
            const std::string_view word(s.data() + b, i - b);
            size_t p = 0;
            while (p < macro.params.size() && macro.params[p] != word)
                ++p;
            if (p < macro.params.size())
                out->append(args[p]);
            else
                out->append(word);
        }
    }

    // #if: defined() first, then the macros, then the integer expression.
    bool Evaluate(std::string_view expression, int line, int column, bool* value)
    {
        // The defined() tests must be answered before Expand runs. With "#define A 0", expanding
        // first would turn defined(A) into defined(0) and lose the name.
        std::string replaced;
        size_t i = 0;
        while (i < expression.size())
        {
            if (!IsWordStart(expression[i]))
            {
                replaced += expression[i++];
                continue;
            }
            size_t b = i;
            while (i < expression.size() && IsWordChar(expression[i]))
                ++i;
            const std::string_view word = expression.substr(b, i - b);
            if (word != "defined")
            {
                replaced.append(word);
                continue;
            }
            size_t k = i;
            while (k < expression.size() && IsSpace(expression[k]))
                ++k;
            const bool paren = k < expression.size() && expression[k] == '(';
            if (paren)
                ++k;
            while (k < expression.size() && IsSpace(expression[k]))
                ++k;
            size_t nb = k;
            while (k < expression.size() && IsWordChar(expression[k]))
                ++k;
            if (nb == k)
                return Fail(line, column, "#if: defined needs a name");
            const std::string name(expression.substr(nb, k - nb));
            while (k < expression.size() && IsSpace(expression[k]))
                ++k;
            if (paren)
            {
                if (k >= expression.size() || expression[k] != ')')
                    return Fail(line, column, "#if: no ')' after defined(" + name);
                ++k;
            }
            // The spaces keep the digit from merging with a word or number next to it.
            replaced += m_macros.count(name) ? " 1 " : " 0 ";
            i = k;
        }
        std::string expanded;
        std::vector<std::string> hidden;
        if (!Expand(replaced, line, &hidden, 0, &expanded))
            return false;
        // The parser methods below share m_expr and m_at, so the text is set and the position
        // reset before each parse.
        m_expr = expanded;
        m_at = 0;
        int64_t v = 0;
        std::string problem;
        if (!Conditional(&v, &problem))
            return Fail(line, column, "#if: " + problem);
        SkipSpace();
        // The grammar stops at the first thing it cannot use, so anything left over is an error:
        // "1 2" and "1.5" both end up here.
        if (m_at < m_expr.size())
            return Fail(line, column,
                        "#if: unexpected '" + std::string(1, m_expr[m_at]) + "' in '" +
                            std::string(Trim(expanded)) + "'");
        *value = v != 0;
        return true;
    }

    // The integer expression of #if, by precedence climbing; arithmetic
    // wraps as unsigned 64-bit numbers do.
    void SkipSpace()
    {
        while (m_at < m_expr.size() && IsSpace(m_expr[m_at]))
            ++m_at;
    }
    // Skips spaces and then consumes op if it comes next. When it returns false, no more than the
    // spaces has been consumed, so callers can try one operator after another.
    bool Take(const char* op)
    {
        SkipSpace();
        const size_t n = std::char_traits<char>::length(op);
        if (m_expr.compare(m_at, n, op) != 0)
            return false;
        // "<" must not take the first half of "<<" or "<=", and so on.
        if (n == 1 && m_at + 1 < m_expr.size())
        {
            const char next = m_expr[m_at + 1];
            if ((op[0] == '<' || op[0] == '>') && (next == op[0] || next == '='))
                return false;
            // Needed because tighter levels look first: in "1 || 0" the level of "|" sees the text
            // before the level of "||" does, and would otherwise take half of it.
            if ((op[0] == '&' || op[0] == '|') && next == op[0])
                return false;
            if ((op[0] == '!' || op[0] == '=') && next == '=')
                return false;
        }
        m_at += n;
        return true;
    }

    // Reading the last operand with Conditional makes the operator group to the right: 0 ? 1 : 0 ?
    // 2 : 3 is read as 0 ? 1 : (0 ? 2 : 3) and gives 3.
    bool Conditional(int64_t* v, std::string* problem)
    {
        if (!Binary(0, v, problem))
            return false;
        if (!Take("?"))
            return true;
        int64_t a = 0;
        int64_t b = 0;
        if (!Conditional(&a, problem))
            return false;
        // The comma expression stores the message and then yields false; the other parser methods
        // report their errors in the same way.
        if (!Take(":"))
            return (*problem = "'?' without ':'", false);
        if (!Conditional(&b, problem))
            return false;
        *v = *v ? a : b;
        return true;
    }

    // Levels run from the loosest operators at 0 to the tightest at 9. Each operand is read one
    // level tighter, so in 2 + 3 * 4 the right side of "+" is already 12. The loop groups equal
    // operators to the left: 10 - 4 - 3 is 6 - 3.
    bool Binary(int level, int64_t* v, std::string* problem)
    {
        static const std::vector<std::vector<const char*>> kLevels = {
            {"||"},       {"&&"},     {"|"},          {"^"}, {"&"}, {"==", "!="}, {"<=", ">=", "<", ">"},
            {"<<", ">>"}, {"+", "-"}, {"*", "/", "%"}};
        if (level == int(kLevels.size()))
            return Unary(v, problem);
        if (!Binary(level + 1, v, problem))
            return false;
        while (true)
        {
            const char* op = nullptr;
            for (const char* o : kLevels[size_t(level)])
                if (Take(o))
                {
                    op = o;
                    break;
                }
            if (!op)
                return true;
            int64_t r = 0;
            if (!Binary(level + 1, &r, problem))
                return false;
            // Arithmetic goes through unsigned copies because signed overflow is undefined in C++.
            // Comparisons, division and ">>" use the signed values, so -1 < 0 holds.
            const uint64_t a = uint64_t(*v);
            const uint64_t b = uint64_t(r);
            const std::string o(op);
            if (o == "||")
                *v = (*v || r);
            else if (o == "&&")
                *v = (*v && r);
            else if (o == "|")
                *v = int64_t(a | b);
            else if (o == "^")
                *v = int64_t(a ^ b);
            else if (o == "&")
                *v = int64_t(a & b);
            else if (o == "==")
                *v = *v == r;
            else if (o == "!=")
                *v = *v != r;
            else if (o == "<=")
                *v = *v <= r;
            else if (o == ">=")
                *v = *v >= r;
            else if (o == "<")
                *v = *v < r;
            else if (o == ">")
                *v = *v > r;
            else if (o == "<<")
                *v = int64_t(a << (b & 63));
            else if (o == ">>")
                *v = *v >> (b & 63);
            else if (o == "+")
                *v = int64_t(a + b);
            else if (o == "-")
                *v = int64_t(a - b);
            else if (o == "*")
                *v = int64_t(a * b);
            else
            {
                // Division by -1 is kept apart since the smallest 64-bit number divided by -1 does
                // not fit and is undefined in C++. Negating as unsigned wraps instead, and the
                // remainder is 0.
                if (r == 0)
                    return (*problem = "division by zero", false);
                if (r == -1)
                    *v = o == "/" ? int64_t(0 - a) : 0;
                else
                    *v = o == "/" ? *v / r : *v % r;
            }
        }
    }

    bool Unary(int64_t* v, std::string* problem)
    {
        // Counts the prefix operators and parentheses open at the moment, because Primary comes
        // back here through Conditional for each "(". The count is lowered again on the way out,
        // so operands side by side do not add up.
        if (++m_unaryDepth > 256)
            return (*problem = "the expression nests too deeply", false);
        bool ok = true;
        if (Take("!"))
        {
            ok = Unary(v, problem);
            *v = !*v;
        }
        else if (Take("~"))
        {
            ok = Unary(v, problem);
            *v = int64_t(~uint64_t(*v));
        }
        else if (Take("-"))
        {
            ok = Unary(v, problem);
            *v = int64_t(0 - uint64_t(*v));
        }
        else if (Take("+"))
            ok = Unary(v, problem);
        else
            ok = Primary(v, problem);
        --m_unaryDepth;
        return ok;
    }

    bool Primary(int64_t* v, std::string* problem)
    {
        SkipSpace();
        // An empty #if also ends here, as does an operator with nothing on its right.
        if (m_at >= m_expr.size())
            return (*problem = "an operand is missing", false);
        if (Take("("))
        {
            if (!Conditional(v, problem))
                return false;
            if (!Take(")"))
                return (*problem = "no ')'", false);
            return true;
        }
        const char c = m_expr[m_at];
        if (IsDigit(c))
        {
            size_t b = m_at;
            // Takes the whole word, so "12ab" is reported as one bad number and not read as 12
            // with something after it.
            while (m_at < m_expr.size() && IsWordChar(m_expr[m_at]))
                ++m_at;
            std::string digits = m_expr.substr(b, m_at - b);
            while (!digits.empty() && (digits.back() == 'u' || digits.back() == 'U' || digits.back() == 'l' ||
                                       digits.back() == 'L'))
                digits.pop_back();
            // As in C, 0x1F is 31 and 017 is 1 * 8 + 7 = 15. A lone 0 stays decimal, because the
            // prefix tests need at least two characters.
            int base = 10;
            size_t start = 0;
            if (digits.size() > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
                base = 16, start = 2;
            else if (digits.size() > 1 && digits[0] == '0')
                base = 8, start = 1;
            uint64_t n = 0;
            // Catches "0x" with no digits after it.
            if (start >= digits.size())
                return (*problem = "bad number '" + m_expr.substr(b, m_at - b) + "'", false);
            for (size_t k = start; k < digits.size(); ++k)
            {
                const char d = char(std::tolower(static_cast<unsigned char>(digits[k])));
                // 99 is above every base, so one comparison rejects both foreign letters and
                // digits too large for the base, such as the 8 in "08".
                const int dv = IsDigit(d) ? d - '0' : (d >= 'a' && d <= 'f') ? d - 'a' + 10 : 99;
                if (dv >= base)
                    return (*problem = "bad number '" + m_expr.substr(b, m_at - b) + "'", false);
                // Large values wrap at 64 bits, so 0xFFFFFFFFFFFFFFFF becomes -1 when it is stored
                // as signed.
                n = n * uint64_t(base) + uint64_t(dv);
            }
            *v = int64_t(n);
            return true;
        }
        if (IsWordStart(c))
        {
            size_t b = m_at;
            while (m_at < m_expr.size() && IsWordChar(m_expr[m_at]))
                ++m_at;
            // A name no macro gave a value counts as 0, as in C; true is 1.
            *v = m_expr.compare(b, m_at - b, "true") == 0 ? 1 : 0;
            return true;
        }
        return (*problem = "unexpected '" + std::string(1, c) + "'", false);
    }

    // These three pointers are borrowed and must outlive the object. m_include may be null; the
    // other two are used without a check.
    const FxIncludeResolver* m_include;
    FxPreprocessed* m_out;
    FxError* m_error;
    int m_file = 0;
    std::map<std::string, Macro> m_macros;
    // The names in m_macros in order of first definition. The map sorts by name and cannot give
    // that order, so Define and Undefine keep the two in step.
    std::vector<std::string> m_order;
    std::vector<Condition> m_conditions;
    std::string m_expr;
    size_t m_at = 0;
    int m_unaryDepth = 0;
};
} // namespace

bool Preprocess(std::string_view text, const std::string& name, const D3DXMACRO* macros,
                const FxIncludeResolver* include, FxPreprocessed* out, FxError* error)
{
    // The work goes into a local result that is moved out only on success, so a failed call leaves
    // *out as it was and fills *error instead. A successful call does not touch *error.
    FxPreprocessed result;
    Preprocessor p(include, &result, error);
    if (!p.Run(text, name, macros))
        return false;
    *out = std::move(result);
    return true;
}
} // namespace d3dx_impl
