// The chat line converter on arbitrary bytes over a fixed face table, as a
// page without procedures uses it: every link becomes an empty text and
// every plain piece is escaped. No piece reaches beyond the line, and what
// comes out holds no markup but the face images.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "interface/chat/chatline.h"
#include "xprobenull.h"

XPROBE_DEFINE_GETTER()

namespace
{
const ksc::chat::FaceTable& faces()
{
    static const ksc::chat::FaceTable table = []
    {
        ksc::chat::FaceTable t;
        const char* codes[] = {"/a", "/ab", "#01", "#012", ":)", "*", "]", "%$#@[", "[", "\xb0\xa1"};
        int n = 0;
        for (const char* code : codes)
            t[code] = ksc::chat::FaceMarkup("face" + std::to_string(n++) + ".png", 4, 100);
        return t;
    }();
    return table;
}

class BareHooks : public ksc::chat::LineHooks
{
public:
    BareHooks(const char* begin, size_t size) : m_begin(begin), m_end(begin + size) {}
    std::optional<std::string> composeLink(const std::vector<std::string>& pieces) override
    {
        if (pieces.size() != 4)
            std::abort();
        return std::nullopt;
    }
    std::string plain(std::string_view piece) override
    {
        if (piece.empty() || piece.data() < m_begin || piece.data() + piece.size() > m_end)
            std::abort();
        return ksc::chat::EscapeChatText(piece);
    }

private:
    const char* m_begin;
    const char* m_end;
};

// What remains when every face image is taken out holds no markup
// character, and each '&' starts one of the reader's entities.
void checkEscaped(std::string out)
{
    for (const auto& [code, markup] : faces())
        for (size_t at = out.find(markup); at != std::string::npos; at = out.find(markup, at))
            out.erase(at, markup.size());
    for (size_t i = 0; i < out.size(); ++i)
    {
        if (out[i] == '<' || out[i] == '>')
            std::abort();
        if (out[i] != '&')
            continue;
        const std::string_view rest(out.data() + i + 1, out.size() - i - 1);
        if (!(rest.starts_with("lt") || rest.starts_with("gt") || rest.starts_with("x26") ||
              rest.starts_with("x3b")))
            std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The line in a block of exactly its size: a read past it is caught.
    std::unique_ptr<char[]> line(new char[size ? size : 1]);
    if (size)
        std::memcpy(line.get(), data, size);
    BareHooks hooks(line.get(), size);
    std::string out;
    ksc::chat::ConvertChatBody(std::string_view(line.get(), size), faces(), hooks, out);
    checkEscaped(out);
    return 0;
}
