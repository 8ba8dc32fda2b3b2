// GLSL code of effects, scanned just far enough to know which function,
// parameter, sampler and input a stage uses. The scan needs no GLSL parser:
// comments are gone (the preprocessor took them), and top-level items end
// at a ';' or at the '}' that closes a function body.
#include "fxglsl.h"

#include <cctype>

#include "fxchars.h"

namespace d3dx_impl
{
namespace
{
// Closes the item gathered so far: collects its words, appends it unless it is only white space,
// and resets it for the next one. Blank items are dropped so that trailing line ends do not become
// declarations.
void Finish(FxCodeItem* item, std::vector<FxCodeItem>* items)
{
    bool blank = true;
    for (char c : item->text)
        blank = blank && std::isspace(static_cast<unsigned char>(c));
    if (!blank)
    {
        const std::string& t = item->text;
        for (size_t i = 0; i < t.size();)
        {
            // Numbers are stepped over whole, so the f of "2.0f" or the x1F of "0x1F" does not
            // count as an identifier. Names after a dot do count: "v.xy" yields both v and xy.
            if (IsWordStart(t[i]))
            {
                size_t b = i;
                while (i < t.size() && IsWordChar(t[i]))
                    ++i;
                item->words.insert(t.substr(b, i - b));
            }
            else if (std::isdigit(static_cast<unsigned char>(t[i])))
                while (i < t.size() && (IsWordChar(t[i]) || t[i] == '.'))
                    ++i;
            else
                ++i;
        }
        items->push_back(std::move(*item));
    }
    *item = FxCodeItem();
}
} // namespace

// Walks the code once, copying each character into the current item and tracking brace depth. A
// '(' outside braces marks a possible function named by the word before it; the '}' back at depth
// 0 confirms it, while a ';' at depth 0 shows it was a declaration.
std::vector<FxCodeItem> SplitCode(const std::string& code)
{
    std::vector<FxCodeItem> items;
    FxCodeItem item;
    int depth = 0;
    bool sawParen = false; // a '(' before the first '{' at depth 0: a function
    bool sawBrace = false;
    std::string lastWord;
    for (size_t i = 0; i < code.size(); ++i)
    {
        const char c = code[i];
        item.text += c;
        // Takes the word in one go so that lastWord is complete when a '(' follows: "vec4 tint("
        // leaves "tint". Once the '(' is seen, parameter names must not replace it.
        if (IsWordStart(c) && depth == 0 && !sawParen)
        {
            size_t b = i;
            while (i + 1 < code.size() && IsWordChar(code[i + 1]))
                item.text += code[++i];
            // i stands on the word's last character here; the loop's own step moves past it.
            lastWord = code.substr(b, i + 1 - b);
            continue;
        }
        // Only the first '(' names the item, and none does after a brace, so a structure body
        // cannot turn what follows it into a function.
        if (c == '(' && depth == 0 && !sawBrace && !sawParen)
        {
            sawParen = true;
            item.name = lastWord;
        }
        else if (c == '{')
        {
            if (depth == 0)
                sawBrace = true;
            ++depth;
        }
        else if (c == '}' && depth > 0)
        {
            // Without a '(' the closing brace does not end the item: "struct S { vec2 a; };" runs
            // on to its ';'.
            if (--depth == 0 && sawParen)
            {
                item.function = true;
                Finish(&item, &items);
                sawParen = sawBrace = false;
            }
        }
        else if (c == ';' && depth == 0)
        {
            item.name.clear(); // a prototype or declaration, not a function
            Finish(&item, &items);
            sawParen = sawBrace = false;
        }
    }
    // Text left at the end without a ';' or closing brace is kept as an item, and the loop below
    // takes away any name a '(' had given it.
    Finish(&item, &items);
    for (FxCodeItem& i : items)
        if (!i.function)
            i.name.clear();
    return items;
}

// A worklist search over names. Matching is by word, not by call, so overloads of a reached name
// come in together, and a local variable sharing a function's name brings that function in too.
// That may take more than needed but does not miss a function the code names.
std::vector<size_t> StageFunctions(const std::vector<FxCodeItem>& items, const std::string& entry)
{
    std::vector<bool> reached(items.size(), false);
    std::vector<size_t> todo;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].function && items[i].name == entry)
        {
            reached[i] = true;
            todo.push_back(i);
        }
    while (!todo.empty())
    {
        const size_t f = todo.back();
        todo.pop_back();
        for (size_t i = 0; i < items.size(); ++i)
            if (!reached[i] && items[i].function && items[f].words.count(items[i].name))
            {
                // Marked before it is queued, so functions that mention themselves or each other
                // are visited once and the search ends.
                reached[i] = true;
                todo.push_back(i);
            }
    }
    std::vector<size_t> functions;
    // Collected by index rather than in the order reached; StageSource relies on this rising
    // order.
    for (size_t i = 0; i < items.size(); ++i)
        if (reached[i])
            functions.push_back(i);
    return functions;
}

std::set<std::string> StageWords(const std::vector<FxCodeItem>& items, const std::vector<size_t>& functions)
{
    std::set<std::string> words;
    for (size_t f : functions)
        words.insert(items[f].words.begin(), items[f].words.end());
    return words;
}

std::string GlslType(const FxParam& p)
{
    if (p.Struct())
        return p.structName;
    // Strings, textures and other non-numeric types give an empty name, which StageSource takes as
    // no uniform.
    if (!p.Numeric())
        return "";
    const char* scalar = p.type == D3DXPT_BOOL ? "bool" : p.type == D3DXPT_INT ? "int" : "float";
    const char* prefix = p.type == D3DXPT_BOOL ? "b" : p.type == D3DXPT_INT ? "i" : "";
    if (p.cls == D3DXPC_SCALAR)
        return scalar;
    // GLSL has no vec1, so a one-column vector is written as its scalar; three int columns give
    // "ivec3".
    if (p.cls == D3DXPC_VECTOR)
        return p.columns == 1 ? scalar : std::string(prefix) + "vec" + std::to_string(p.columns);
    // Stored row by row and read by GLSL column by column: a Direct3D
    // R x C matrix is GLSL's matRxC (R columns of C), so M * v is mul(v, M).
    if (p.rows == p.columns)
        return "mat" + std::to_string(p.rows);
    // The scalar type plays no part for matrices, as GLSL has no bool or int ones. Four rows of
    // three columns give "mat4x3".
    return "mat" + std::to_string(p.rows) + "x" + std::to_string(p.columns);
}

namespace
{
// Translates HLSL-style names of vertex inputs; a type outside the table, such as "vec3" or
// "float", passes through unchanged.
std::string InputType(const std::string& type)
{
    static const std::pair<const char*, const char*> kMap[] = {
        {"float2", "vec2"}, {"float3", "vec3"}, {"float4", "vec4"}, {"int2", "ivec2"}, {"int3", "ivec3"},
        {"int4", "ivec4"},  {"half2", "vec2"},  {"half3", "vec3"},  {"half4", "vec4"}, {"half", "float"}};
    for (const auto& [from, to] : kMap)
        if (type == from)
            return to;
    return type;
}

// GLSL 3.30 has no varying: an output of the vertex stage, an input of the
// pixel stage.
std::string Varyings(const std::string& text, bool vertex)
{
    // Compares whole words, so an identifier like "varying2" is left alone, and copies everything
    // else as it is.
    std::string out;
    for (size_t i = 0; i < text.size();)
    {
        if (!IsWordStart(text[i]))
        {
            out += text[i++];
            continue;
        }
        size_t b = i;
        while (i < text.size() && IsWordChar(text[i]))
            ++i;
        const std::string word = text.substr(b, i - b);
        out += word == "varying" ? (vertex ? "out" : "in") : word;
    }
    return out;
}

// Types other than 3D and cube are declared as sampler2D.
const char* SamplerType(D3DXPARAMETER_TYPE type)
{
    switch (type)
    {
    case D3DXPT_SAMPLER3D:
        return "sampler3D";
    case D3DXPT_SAMPLERCUBE:
        return "samplerCube";
    default:
        return "sampler2D";
    }
}
} // namespace

std::string StageSource(const FxEffect& effect, const FxStage& stage, bool vertex,
                        const std::vector<FxCodeItem>& items, const std::vector<size_t>& functions)
{
    // Builds the stage in the order GLSL needs, with names declared before use: structures,
    // uniforms, samplers, inputs or outputs, the effect's own code, and main last.
    std::string s;
    // The structure types of its parameters, each once, before their uniforms.
    std::set<std::string> structures;
    for (int p : stage.params)
    {
        const FxParam& param = effect.params[size_t(p)];
        // insert reports false for a type already written; two parameters of one structure type
        // would otherwise define it twice.
        if (!param.Struct() || !structures.insert(param.structName).second)
            continue;
        s += "struct " + param.structName + " {";
        for (const FxParam& m : param.members)
        {
            s += " " + GlslType(m) + " " + m.name;
            if (m.elements)
                s += "[" + std::to_string(m.elements) + "]";
            s += ";";
        }
        s += " };\n";
    }
    for (int p : stage.params)
    {
        const FxParam& param = effect.params[size_t(p)];
        const std::string type = GlslType(param);
        if (type.empty())
            continue;
        s += "uniform " + type + " " + param.name;
        // Zero elements means a plain value; a count of 1 is still an array and gets its "[1]".
        if (param.elements)
            s += "[" + std::to_string(param.elements) + "]";
        s += ";\n";
    }
    for (int i : stage.samplers)
        s += std::string("uniform ") + SamplerType(effect.samplers[size_t(i)].type) + " " +
             effect.samplers[size_t(i)].name + ";\n";
    if (vertex)
        for (int i : stage.inputs)
            s += "in " + InputType(effect.inputs[size_t(i)].type) + " " + effect.inputs[size_t(i)].name +
                 ";\n";
    else
    {
        // Pixel outputs are found by name: a reached function mentioning color1 gets
        // "layout(location = 1) out vec4 color1;". Names the stage does not mention are not
        // declared.
        const std::set<std::string> words = StageWords(items, functions);
        for (int n = 0; n < 4; ++n)
        {
            const std::string name = "color" + std::to_string(n);
            if (words.count(name))
                s += "layout(location = " + std::to_string(n) + ") out vec4 " + name + ";\n";
        }
    }
    // items and functions are walked side by side, which works only because functions holds rising
    // indices into items.
    size_t next = 0;
    for (size_t i = 0; i < items.size(); ++i)
    {
        const bool reached = next < functions.size() && functions[next] == i;
        if (reached)
            ++next;
        // Functions the stage does not reach are left out, since they may use uniforms or inputs
        // declared only for another stage. Declarations are kept whether used or not, and only
        // they have varying rewritten.
        if (reached)
            s += items[i].text + "\n";
        else if (!items[i].function)
            s += Varyings(items[i].text, vertex) + "\n";
    }
    // The entry is called without arguments and any result is dropped, so it must be callable with
    // none and pass its results through globals.
    s += "void main() { " + stage.entry + "(); }\n";
    return s;
}
} // namespace d3dx_impl
