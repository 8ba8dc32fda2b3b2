// The target-selection parser on arbitrary bytes: any text gives a tree or
// null; a tree renders, evaluates against an object that answers every
// name (and against none) and is destroyed; every node made is freed (the
// sanitizers watch the rest). The note boxes are answered at once.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "decision/script/tarselstr.h"
#include "winmsgbox.h"

namespace
{
// Answers every name, alternating integers and floats by the name's length.
class AnyVars : public AIObject
{
public:
    AIVarValue& GetVar(const char* name) override
    {
        const size_t n = std::char_traits<char>::length(name);
        (n % 2 ? CompValue::Int(static_cast<int32_t>(n) - 3) : CompValue::Float(0.5f * float(n)))
            .ToRecord(m_record);
        return m_record;
    }

private:
    AIVarValue m_record;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = []
    {
        platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        return true;
    }();
    (void)quiet;
    if (size > 8192)
        return 0;
    // The parser reads a C text: the bytes up to the first zero.
    const std::string text(reinterpret_cast<const char*>(data), size);
    TarSelStrParser parser;
    parser.SetText(text.c_str());
    if (parser.Length() > text.size())
        std::abort();
    CompNode* tree = parser.ParseStr();
    if (tree)
    {
        AnyVars vars;
        const std::string shown = tree->ToString();
        if (shown.empty())
            std::abort();
        (void)tree->Evaluate(&vars);
        if (tree->Evaluate(nullptr))
            std::abort(); // nothing to compare: never true
        tree->Destroy();
    }
    return 0;
}
