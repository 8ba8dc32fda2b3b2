// StrFilter: the script face of the word filter and its dictionary files.
#include "strfilter.h"

#include <cstring>

#include "TransformAndZip/wordfile.h"
#include "lumofile.h"
#include "scriptvalue.h"
#include "xmem.h"

// Gives scripts a word filter: it loads words, replaces them in a text and lists those found. The
// script members check their argument count, copy the text arguments and call the methods here,
// which all work on the one dictionary in m_dict. m_noCase is read at each search and each file
// load, and switching it does not touch words already stored. So folding should be on before a
// file is loaded, or its words with small letters are not found in folded texts.
StrFilter::StrFilter() : m_dict(std::make_unique<TransformS>()) {}

// Destroying the dictionary needs the complete TransformS, which the includes here provide.
StrFilter::~StrFilter() = default;

// Appends the filtered text to out and answers false only for a null text, in which case out is
// left alone.
bool StrFilter::Trans(const char* text, int length, xmem& out)
{
    if (!text)
        return false;
    // Any negative length means the whole text with its terminating zero.
    uint32_t n = length < 0 ? uint32_t(std::strlen(text) + 1) : uint32_t(length);
    const std::string result = m_dict->Transfrom(text, n, m_noCase);
    // Transfrom has changed n to the size of its result, so n and not the input length is
    // appended. For "ab" with its zero, n is 3 when the dictionary is empty (a plain copy) and 4
    // when it has words but none matches.
    out.append(result.data(), n);
    return true;
}

bool StrFilter::CanTrans(const char* text)
{
    if (!text)
        return false;
    uint32_t n = uint32_t(std::strlen(text) + 1);
    const std::string result = m_dict->Transfrom(text, n, m_noCase);
    // Does the full replacement and compares up to the first zero byte, so the extra zero bytes at
    // the end play no part.
    return std::strcmp(result.c_str(), text) != 0;
}

script::CFUNRESULT StrFilter::TransForSrcipt(const char* text)
{
    xmem buffer(__FILE__, __LINE__, "StrFilter::TransForSrcipt", 0, 64);
    if (Trans(text, -1, buffer) && buffer.getSize() > 0)
    {
        // Up to the first zero byte: the result ends with two.
        const char* bytes = buffer.getBuf(0, 0);
        return script::CFUNRESULT(VREF(new script::StringObject(std::string(bytes, strnlen(bytes, buffer.getSize())).c_str())));
    }
    // Reached for a null text. An empty text still yields its terminating zero, so it goes through
    // the branch above.
    return script::CFUNRESULT(VREF(new script::StringObject("")));
}

void StrFilter::AddFindWord(const char* word)
{
    if (!word)
        return;
    // The first entry for a word wins: one already loaded from a file keeps its replacement, and
    // one listed here is not changed by a file loaded later.
    m_dict->StoreWord(word, word, false);
}

std::vector<std::string> StrFilter::FindKey(const char* text)
{
    if (!text)
        return {};
    // Counts the terminating zero, as Trans does for a whole text, so both scan the same bytes and
    // find the same words.
    return m_dict->FindWords(text, uint32_t(std::strlen(text) + 1), m_noCase);
}

void StrFilter::AddWordSieveFile(const char* path, int format)
{
    if (!path)
        return;
    File file(path, "rb");
    const char* data = file.getFileBuf();
    const int size = file.size();
    // The size is signed, so it is checked before the cast below, which would turn a negative one
    // into a huge count.
    if (!data || size <= 0)
        return;
    // The words are copied into the dictionary, so nothing refers to data once file is gone. With
    // folding on, the format 3 pair "foo bar" is stored as FOO -> BAR, and "a Foo" then becomes "a
    // BAR".
    LoadWordFile(*m_dict, data, size_t(size), format, m_noCase);
}

// The table is built at the first call and shared by all filters, so the lambdas capture nothing
// and get their filter as f. NoCase and AddKeyFile appear twice, once as a method and once as a
// setter.
const script::MemberTable& StrFilter::scriptMemberTable()
{
    using M = script::Members<StrFilter>;
    // Text arguments are read as zero-terminated GBK bytes.
    static const script::MemberTable
        t =
            script::MemberTable::
                make<StrFilter, Item>(
                    {
                        M::method("Trans",
                                  [](StrFilter& f, script::MemberArgs& a) -> script::Ret
                                  {
                                      // A wrong number of arguments is answered with an error
                                      // before the filter is touched; the other methods begin the
                                      // same way.
                                      if (a.count() != 1)
                                          return script::Ret::err();
                                      const std::string text(a.text(0));
                                      // Passing c_str() cuts the text at its first zero byte.
                                      return f.TransForSrcipt(text.c_str());
                                  })
                            .doc("(text) the text with every listed word replaced"),
                        M::method("AddKeyFile",
                                  [](StrFilter& f, script::MemberArgs& a) -> script::Ret
                                  {
                                      if (a.count() != 2)
                                          return script::Ret::err();
                                      const std::string path(a.text(0));
                                      // The answer below is ok whatever was loaded: a file that
                                      // can't be read or a format outside 1 to 4 simply stores
                                      // nothing.
                                      f.AddWordSieveFile(path.c_str(), int(a.toLong(1)));
                                      return script::Ret::ok();
                                  })
                            .doc("(file, format) loads a dictionary file of words and their replacements "
                                 "(formats 1 to 4)"),
                        M::method("IsDirty",
                                  [](StrFilter& f, script::MemberArgs& a) -> script::Ret
                                  {
                                      if (a.count() != 1)
                                          return script::Ret::err();
                                      const std::string text(a.text(0));
                                      return script::Ret::integer(f.CanTrans(text.c_str()) ? 1 : 0);
                                  })
                            .doc("(text) 1 when the text holds a listed word, else 0"),
                        M::
                            method("NoCase",
                                   [](StrFilter& f, script::MemberArgs& a) -> script::Ret
                                   {
                                       if (a.count() != 1)
                                           return script::Ret::err();
                                       // Any non-zero number turns folding on. It takes effect
                                       // from the next search or file load.
                                       f.setCaseFolding(a.toLong(0) != 0);
                                       return script::Ret::ok();
                                   })
                                .doc("(on) words match whatever their letters' case"),
                        M::
                            method("AddKey",
                                   [](StrFilter& f, script::MemberArgs& a) -> script::Ret
                                   {
                                       if (a.count() != 1)
                                           return script::Ret::err();
                                       const std::string word(a.text(0));
                                       f.AddFindWord(word.c_str());
                                       return script::Ret::ok();
                                   })
                                .doc("(word) lists a word (replaced by itself: found, not changed)"),
                        M::
                            method("AddKeyNoCase",
                                   [](StrFilter& f, script::MemberArgs& a) -> script::Ret
                                   {
                                       if (a.count() != 1)
                                           return script::Ret::err();
                                       // Up to the first zero byte, as the other text arguments.
                                       const std::string word =
                                           TransformS::folded(std::string(a.text(0)).c_str());
                                       // Stored in capitals whatever NoCase says. With folding
                                       // off, "foo" added here is therefore found only where the
                                       // text has "FOO".
                                       f.AddFindWord(word.c_str());
                                       return script::Ret::ok();
                                   })
                                .doc("(word) lists a word in folded case"),
                        M::
                            method(
                                "FindKey",
                                [](StrFilter& f, script::MemberArgs& a) -> script::Ret
                                {
                                    if (a.count() != 1)
                                        return script::Ret::err();
                                    const std::string text(a.text(0));
                                    const std::vector<std::string> words = f.FindKey(text.c_str());
                                    // Hits come in text order, so the front one is the leftmost;
                                    // the whole text is scanned all the same.
                                    return script::Ret::text(words.empty() ? std::string() : words.front());
                                })
                                .doc("(text) the first listed word in the text, as the text spells it (\"\" "
                                     "when none)"),
                        M::
                            method("FindAllKey",
                                   [](StrFilter& f, script::MemberArgs& a) -> script::Ret
                                   {
                                       if (a.count() != 2)
                                           return script::Ret::err();
                                       const std::string text(a.text(0));
                                       const std::string separator(a.text(1));
                                       std::string joined;
                                       // A word found twice is listed twice: with AB listed and
                                       // "," as separator, "xAByAB" gives "AB,AB".
                                       for (const std::string& w : f.FindKey(text.c_str()))
                                       {
                                           // An empty joined string means the first word, which
                                           // holds because the dictionary refuses empty words and
                                           // so no hit is empty.
                                           if (!joined.empty())
                                               joined += separator;
                                           joined += w;
                                       }
                                       return script::Ret::text(joined);
                                   })
                                .doc("(text, separator) every listed word in the text, joined with the "
                                     "separator"),
                        // Writing NoCase sets or clears case folding; a write without a
                        // value changes nothing but is still taken.
                        M::
                            setter(
                                "NoCase",
                                [](StrFilter& f, script::MemberArgs& a)
                                {
                                    // Without this check a write that carries no value would still
                                    // read argument 0.
                                    if (a.has(0))
                                        f.setCaseFolding(a.toLong(0) != 0);
                                    return true;
                                })
                                .doc("as NoCase(on)"),
                        // A write carries one value where loading needs a path and a format:
                        // it is taken and loads nothing.
                        M::setter("AddKeyFile", [](StrFilter&, script::MemberArgs&) { return true; })
                            .doc("(value) taken and loads nothing: call AddKeyFile(file, format)"),
                    });
    return t;
}

const script::MemberTable& DoubleTrans::scriptMemberTable()
{
    // The list is empty, so DoubleTrans adds no script members here.
    static const script::MemberTable t = script::MemberTable::make<DoubleTrans, Item>({});
    return t;
}
