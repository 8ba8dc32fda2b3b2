// Item's text encodings: the reversible '%' encoding of sixteen special
// characters that scripts send over the network, and the numeric escape of
// texts put into markup. Double-byte characters pass whole.
#include <cstdio>
#include <string>
#include <string_view>

#include "codepage.h"
#include "item.h"
#include "itemtextmembers.h"

namespace
{
// The special characters in the order of their code letters A, B, ...
constexpr char kSpecial[] = ",;:? /\\'\"<>%(){}";

// Both tables are indexed by an unsigned byte, and a zero entry means that the byte is not
// special, or is not a code letter.
struct CodeTables
{
    unsigned char encode[257] = {};
    unsigned char decode[257] = {};
    CodeTables()
    {
        for (int i = 0; kSpecial[i]; ++i)
        {
            const auto c = static_cast<unsigned char>(kSpecial[i]);
            // The position in kSpecial fixes the letter: ',' is 0 and becomes 'A', '%' is 11 and
            // becomes 'L'. Reordering the string would change the encoding, and texts encoded
            // before would decode wrongly.
            encode[c] = static_cast<unsigned char>('A' + i);
            decode['A' + i] = c;
        }
    }
};

const CodeTables& tables()
{
    // Built on first use and never changed afterwards.
    static const CodeTables t;
    return t;
}

bool lead(unsigned char c) { return codepage::IsDBCSLeadByte(c); }

void appendTo(qfx_singlebyte::XString& out, const std::string& text)
{
    out += qfx_singlebyte::XString(text.data(), static_cast<int>(text.size()));
}
} // namespace

// Appends to out and leaves what it holds; a null text adds nothing. "a,b" becomes "a%Ab".
void Item::codeEncode(const char* text, qfx_singlebyte::XString& out)
{
    if (!text)
        return;
    const CodeTables& t = tables();
    std::string result;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p;)
    {
        const unsigned char c = *p;
        if (lead(c))
        {
            const unsigned char next = p[1];
            // A lead byte at the very end has no partner. It is copied alone and the loop stops,
            // since stepping two bytes would jump over the terminating zero.
            if (!next)
            {
                result += static_cast<char>(c);
                break;
            }
            // In some code pages a second byte can equal an ASCII character such as the backslash.
            // That pair is written as '%', lead byte, "%G", so no bare special character is left
            // in the result.
            if (t.encode[next])
            {
                // "%" and the lead byte, then the special character's code.
                result += '%';
                result += static_cast<char>(c);
                result += '%';
                result += static_cast<char>(t.encode[next]);
            }
            else
            {
                result += static_cast<char>(c);
                result += static_cast<char>(next);
            }
            p += 2;
            continue;
        }
        // The percent sign is itself in the table and becomes "%L", so the decoder can take each
        // '%' outside a double-byte pair as the start of a code.
        if (t.encode[c])
        {
            result += '%';
            result += static_cast<char>(t.encode[c]);
        }
        else
            result += static_cast<char>(c);
        ++p;
    }
    appendTo(out, result);
}

// Reverses codeEncode and appends to out. When it stops early at a broken code, the text decoded
// so far is still delivered.
void Item::codeDecode(const char* text, qfx_singlebyte::XString& out)
{
    if (!text)
        return;
    const CodeTables& t = tables();
    std::string result;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p;)
    {
        const unsigned char c = *p;
        // An unescaped pair is copied whole, so its second byte is never taken for the start of a
        // code.
        if (lead(c))
        {
            result += static_cast<char>(c);
            if (!p[1])
                break;
            result += static_cast<char>(p[1]);
            p += 2;
            continue;
        }
        if (c == '%')
        {
            const unsigned char x = p[1];
            // A '%' with nothing after it is dropped and ends the text.
            if (!x)
                break;
            // A lead byte after '%' stands for itself. The second half of the pair follows as its
            // own code, so '%', lead, "%G" gives the lead byte in this turn and the backslash in
            // the next.
            const unsigned char plain = lead(x) ? x : t.decode[x];
            // A letter outside A-P decodes to a zero byte, which ends the text.
            if (!plain)
                break;
            result += static_cast<char>(plain);
            p += 2;
            continue;
        }
        result += static_cast<char>(c);
        ++p;
    }
    appendTo(out, result);
}

void Item::htmlEscape(const char* text, qfx_singlebyte::XString& out)
{
    if (!text)
        return;
    std::string result;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p;)
    {
        const unsigned char c = *p;
        if (lead(c))
        {
            result += static_cast<char>(c);
            if (!p[1])
                break;
            result += static_cast<char>(p[1]);
            p += 2;
            continue;
        }
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'z'))
            result += static_cast<char>(c);
        else
        {
            char code[8];
            // '<' is 3c in hexadecimal and becomes "&x3c", with no closing semicolon. Four
            // characters and the zero fit in the buffer.
            std::snprintf(code, sizeof code, "&x%2x", c);
            result += code;
        }
        ++p;
    }
    appendTo(out, result);
}

namespace
{
// One adapter serves all the rows: the conversion is a template argument, so each instance is a
// plain function that the member table can point to.
template <void (*Transform)(const char*, qfx_singlebyte::XString&)>
script::Ret transformed(Item&, script::MemberArgs& a)
{
    // The text is required: a call without it fails.
    if (a.count() < 1)
        return script::Ret::err();
    // The copy gives the conversion a zero-terminated text of its own.
    const std::string text(a.text(0));
    qfx_singlebyte::XString out;
    Transform(text.c_str(), out);
    return script::Ret::text(std::string_view(out, static_cast<size_t>(out.GetLength())));
}
} // namespace

std::vector<script::MemberEntry> itemTextMemberRows()
{
    using M = script::Members<Item>;
    return {
        M::method("toEncode", &transformed<&Item::codeEncode>)
            .doc("(text) the text encoded for sending in a network call (unEncode turns it back)"),
        M::method("unEncode", &transformed<&Item::codeDecode>)
            .doc("(text) a text encoded by toEncode, decoded"),
        M::method("toHtmlString", &transformed<&Item::htmlEscape>)
            .doc("(text) the text with every byte but digits and letters written as &x and its hex code, "
                 "safe inside markup"),
        M::method("toNormalHtml", &transformed<&Item::htmlEscape>).doc("(text) the same as toHtmlString"),
    };
}
