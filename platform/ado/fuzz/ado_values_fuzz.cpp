// Feeds arbitrary text to the parsers that read stored values and statement
// texts, and checks that what they accept reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "codepage.h"
#include "select_shape.h"
#include "values.h"

using namespace ado_detail;

namespace
{
// Ends the process when a property fails, which the fuzzer reports as a crash on the current
// input. Unlike assert, it still works when NDEBUG is defined.
void Check(bool ok)
{
    if (!ok)
    {
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The explicit size keeps zero bytes inside the text.
    std::string text(reinterpret_cast<const char*>(data), size);

    DECIMAL d;
    if (ParseDecimal(text, d))
    {
        Check(d.scale <= 28);
        DECIMAL again;
        Check(ParseDecimal(DecimalText(d), again));
        // The scale must survive too: 1.50 read back as 1.5 has scale 1 instead of 2 and fails.
        Check(again.Lo64 == d.Lo64 && again.Hi32 == d.Hi32 && again.scale == d.scale && again.sign == d.sign);
        int64_t n;
        DecimalToInt64(d, n);
        DecimalToCurrency(d, n);
    }

    DATE date;
    if (ParseDateText(text, date))
    {
        std::string shown = DateText(date);
        Check(!shown.empty());
        DATE again;
        Check(ParseDateText(shown, again) && again == date);
    }

    DeclaredType t = MapDeclaredType(text);
    Check(t.hasLength || t.length == 0);

    std::u16string wide = codepage::Utf8ToUtf16(text);
    if (auto s = ParseEditableSelect(wide))
    {
        Check(!s->table.empty());
        // A column name goes with a literal: either both are found or neither is.
        Check(s->column.empty() == (s->kind == EditableSelect::Literal::None));
    }
    return 0;
}
