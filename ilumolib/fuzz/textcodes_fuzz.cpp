// The runtime's text services on arbitrary bytes: Item's '%' encoding and
// markup escape, and the reader of language-file records.
//
// Checks: decoding the encoding gives the text back (up to its first zero
// byte), the encoding is at most twice and the escape at most four times as
// long, and the record reader keeps every text free of the 0xFF end byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "item.h"
#include "util/languagecontex.h"

namespace
{
void Check(bool ok)
{
    if (!ok)
        std::abort();
}

std::string run(void (*f)(const char*, qfx_singlebyte::XString&), const std::string& text)
{
    qfx_singlebyte::XString out;
    f(text.c_str(), out);
    return std::string(out, static_cast<size_t>(out.GetLength()));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string text(bytes.c_str()); // up to the first zero byte

    const std::string encoded = run(&Item::codeEncode, text);
    Check(encoded.size() <= text.size() * 2);
    Check(run(&Item::codeDecode, encoded) == text);
    Check(run(&Item::htmlEscape, text).size() <= text.size() * 4);
    run(&Item::codeDecode, text);

    LanguageContex::Records records;
    LanguageContex::readRecords(bytes, records);
    for (const auto& [number, record] : records)
    {
        (void)number;
        Check(record.find('\xFF') == std::string::npos);
        Check(record.find('\0') == std::string::npos);
    }
    return 0;
}
