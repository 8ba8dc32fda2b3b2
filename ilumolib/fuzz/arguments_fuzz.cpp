// The argument-list readers on arbitrary input: getParamByStr with random type
// letters, texts and lengths (texts passed with a length carry no zero after
// them), and GetArgument on the same text as a string value.
//
// Input: one byte giving the number of type letters (0 to 33, so the refused
// 31 and more are reached), that many bytes picking letters, one byte picking
// the length (the whole text, -1 on a zero-terminated copy, or a shorter
// length), then the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lmlscript.h"
#include "scriptvalue.h"
#include "winmsgbox.h"

namespace
{
void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// The refusal of too many letters shows a box; answer it without a word.
const bool g_quiet = []
{
    platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
    return true;
}();
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static const char kLetters[] = "difsvxq";
    const size_t n = data[0] % 34;
    if (size < 2 + n)
        return 0;
    std::string types;
    for (size_t i = 0; i < n; ++i)
        types.push_back(kLetters[data[1 + i] % (sizeof kLetters - 1)]);
    const uint8_t lengthPick = data[1 + n];
    const size_t textSize = size - 2 - n;
    const uint8_t* textBytes = data + 2 + n;

    // Exactly textSize bytes and nothing after them.
    std::unique_ptr<char[]> text(new char[textSize ? textSize : 1]);
    if (textSize)
        std::memcpy(text.get(), textBytes, textSize);
    int length = static_cast<int>(textSize);
    if (lengthPick % 4 == 1 && textSize)
        length = lengthPick % static_cast<int>(textSize);

    std::vector<script::VARDATA> values(n ? n : 1);
    const int k = LmlScript::getParamByStr(types.c_str(), text.get(), values.data(), length);
    if (n > 30)
        Check(k == -1);
    else
        Check(k >= 0 && static_cast<size_t>(k) <= n);

    // The zero-terminated form.
    std::string terminated(reinterpret_cast<const char*>(textBytes), textSize);
    std::vector<script::VARDATA> more(n ? n : 1);
    const int k2 = LmlScript::getParamByStr(types.c_str(), terminated.c_str(), more.data(), -1);
    Check(n > 30 ? k2 == -1 : (k2 >= 0 && static_cast<size_t>(k2) <= n));

    VREF value(new script::StringObject(terminated.c_str()));
    script::ARGS* list = LmlScript::GetArgument(types.c_str(), value, nullptr);
    Check(list != nullptr && list->size() >= 1 &&
          static_cast<size_t>(list->size()) <= std::max<size_t>(n, 1));
    LmlScript::DelArgs(list);
    Check(value->GetRef() == 1);
    return 0;
}
