// The stanza parser works in one pass over the block: tokens stay byte ranges
// of the block until they become names, values or texts. The frame end is
// found first and bounds every later search.
#include "xmpp/xmppnode.h"

#include <cstring>

#include "codepage.h"

namespace
{
bool isLead(char c)
{
    // The cast keeps bytes from 0x80 up in the range 128 to 255; where char is signed they would
    // be negative.
    return codepage::IsDBCSLeadByte(static_cast<unsigned char>(c));
}
} // namespace

// A text run keeps its bytes in the name field of a kText child, so that field is the answer. The
// static string gives the reference something lasting to refer to when there is no text.
const std::string& CXmppNode::GetText() const
{
    static const std::string empty;
    for (const CXmppNode& child : children)
        if (child.type == kText)
            return child.name;
    return empty;
}

// The pointer belongs to the tree and is good only while this attribute stays unchanged. An
// attribute that is present but empty answers its own "", not def.
const char* CXmppNode::GetAttr(const char* attr, const char* def) const
{
    if (!attr)
        return def;
    auto it = attrs.find(attr);
    return it == attrs.end() ? def : it->second.c_str();
}

CXmppNode* CXmppNode::FindChild(const char* childName)
{
    if (!childName)
        return nullptr;
    // The type test is needed because a text run stores its content in name: the text "body" must
    // not pass for a child called body.
    for (CXmppNode& child : children)
        if (child.type != kText && child.name == childName)
            return &child;
    return nullptr;
}

CXmppNode* CXmppNode::FindPath(const char* path)
{
    if (!path || !*path)
        return nullptr;
    CXmppNode* node = this;
    const char* p = path;
    // "a.b" steps to a, then to b, and leaves because no dot follows. "a." stops at the NUL after
    // the dot and answers a; "a..b" meets an empty part and fails.
    while (*p)
    {
        const char* dot = std::strchr(p, '.');
        std::string part = dot ? std::string(p, dot) : std::string(p);
        if (part.empty())
            return nullptr;
        node = node->FindChild(part.c_str());
        if (!node)
            return nullptr;
        if (!dot)
            break;
        p = dot + 1;
    }
    return node;
}

// Only direct children are searched. out is not cleared first, and its pointers are good only
// while the tree lives.
void CXmppNode::FindChildren(const char* childName, std::vector<CXmppNode*>& out)
{
    if (!childName)
        return;
    for (CXmppNode& child : children)
        if (child.type != kText && child.name == childName)
            out.push_back(&child);
}

const char* FindCharDbcs(const char* start, char ch, uint32_t count)
{
    if (!start)
        return nullptr;
    for (uint32_t i = 0; i < count; ++i)
    {
        // A lead byte in the last place ends the loop: its follower would lie past count and is
        // not read.
        if (isLead(start[i]))
        {
            ++i; // the follower is never a character of its own
            continue;
        }
        if (start[i] == ch)
            return start + i;
    }
    return nullptr;
}

// depth counts open elements, brackets each '<' still waiting for its '>'. A frame ends at a '>'
// that closes the only open bracket at depth 0. In "<a>x</a><b" the '>' at offset 2 has depth 1
// and the one at offset 7 has depth 0, so the answer is 8 and the unfinished b stays outside.
uint32_t FindXmppFrameEnd(const char* data, int32_t length)
{
    if (!data || length <= 0)
        return 0;
    const uint32_t n = static_cast<uint32_t>(length);
    int brackets = 0;
    int depth = 0;
    uint32_t found = 0;
    bool afterDbcs = false;
    uint32_t i = 0;
    while (i < n)
    {
        const char c = data[i];
        if (isLead(c))
        {
            // The next byte now has a follower before it. Without this mark a follower with the
            // value of '<' would make a '/' after it look like a closing tag.
            afterDbcs = true;
            i += 2;
            continue;
        }
        if (c == '\'' || c == '"')
        {
            // A quoted run is skipped whole, so brackets and slashes inside it do not count. If
            // the quote never closes, only the elements completed before it are answered.
            const char* close = FindCharDbcs(data + i + 1, c, n - i - 1);
            if (!close)
                return found;
            i = static_cast<uint32_t>(close - data) + 1;
            afterDbcs = false;
            continue;
        }
        if (c == '/' && i > 0)
        {
            // One slash lowers depth at most once: "/>" takes back what its own '<' added, "</"
            // what the opening tag added.
            if (i + 1 < n && data[i + 1] == '>')
                --depth;
            else if (!afterDbcs && data[i - 1] == '<')
                --depth;
        }
        else if (c == '<')
        {
            if (!(i + 1 < n && data[i + 1] == '/'))
                ++depth;
            ++brackets;
        }
        else if (c == '>')
        {
            if (brackets-- == 1 && depth == 0)
                found = i + 1;
        }
        afterDbcs = false;
        ++i;
    }
    return found;
}

int32_t ParseXmppBlock(CXmppNode& root, const char* data, uint32_t length)
{
    if (!data)
        return 0;
    if (length == 0 && data[0] != 0)
        length = static_cast<uint32_t>(std::strlen(data));
    // The frame scan takes a signed length and the result is signed too, so a length that does not
    // fit is refused.
    if (length == 0 || length > 0x7FFFFFFFu)
        return 0;
    const uint32_t end = FindXmppFrameEnd(data, static_cast<int32_t>(length));
    if (end <= 1)
        return 0;

    // A token runs up to a separator, and its surroundings decide its role: element name after
    // '<', attribute name before '=', value while an attribute waits. current is the innermost
    // open element and depth its distance from root.
    CXmppNode* current = &root;
    int depth = 0;
    int64_t token = -1; // start of the pending token; -1 none
    bool nameExpected = false;
    bool attrPending = false;
    std::string attrName;

    // After a '>' at gt: the bytes up to the next '<' become a text run of the
    // current node. Answers where to go on, or end when no '<' follows.
    auto afterGt = [&](uint32_t gt) -> uint32_t
    {
        token = -1;
        // In "<a>hi</a>" gt is 2 and the next '<' is at 5, so the text has 5 - 2 - 1 = 2 bytes.
        // After a closing tag current is already the parent, which then receives the text.
        const char* lt = FindCharDbcs(data + gt + 1, '<', end - gt - 1);
        if (!lt)
            return end;
        const uint32_t at = static_cast<uint32_t>(lt - data);
        if (at > gt + 1)
        {
            CXmppNode& text = current->children.emplace_back();
            text.name.assign(data + gt + 1, at - gt - 1);
            text.type = CXmppNode::kText;
            text.parent = current;
            attrPending = false;
            attrName.clear();
        }
        return at;
    };

    uint32_t i = 0;
    while (i < end)
    {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        uint32_t sepAt = i;
        char sep = static_cast<char>(c);
        // This test comes before the others so that a follower equal to a separator cannot cut a
        // token.
        if (isLead(static_cast<char>(c)))
        {
            if (token < 0)
                token = i;
            i += 2;
            continue;
        }
        if (c >= 66 && c <= 127)
        {
            if (token < 0)
                token = i;
            ++i;
            continue;
        }
        if (c == '\'' || c == '"')
        {
            // With no token pending, the bytes between the quotes become the token. An empty pair
            // gives a token of length 0, so an empty value is still stored.
            if (token < 0)
            {
                const char* close = FindCharDbcs(data + i + 1, static_cast<char>(c), end - i - 1);
                if (!close)
                    return kXmppOpenQuoteOrName;
                token = i + 1;
                sepAt = static_cast<uint32_t>(close - data);
            }
            sep = ' ';
        }
        else if (c == '<')
        {
            if (token >= 0 || attrPending)
                return kXmppOpenQuoteOrName;
            nameExpected = true;
            // The token starts before a name byte is seen; a '/' found exactly there marks a
            // closing tag.
            token = i + 1;
            ++i;
            continue;
        }
        else if (c >= 33 && c <= 127 && c != '=' && c != '/' && c != '>')
        {
            if (token < 0)
                token = i;
            ++i;
            continue;
        }

        // A separator at sepAt.
        if (token >= 0)
        {
            bool used = false;
            const uint32_t tokenStart = static_cast<uint32_t>(token);
            if (nameExpected)
            {
                nameExpected = false;
                if (sep == '/' && sepAt == tokenStart)
                {
                    // A closing tag: its name is not compared.
                    const char* gt = FindCharDbcs(data + sepAt + 1, '>', end - sepAt - 1);
                    if (!gt)
                        return kXmppCloseTagNoEnd;
                    if (!current->parent)
                        return kXmppCloseNoElement;
                    current = current->parent;
                    --depth;
                    i = afterGt(static_cast<uint32_t>(gt - data));
                    continue;
                }
                // depth counts the elements already open, so the 64th level is accepted and the
                // 65th refused.
                if (depth >= kXmppMaxDepth)
                    return kXmppTooDeep;
                // A list does not move its nodes as it grows, so current and the parent pointers
                // stay valid.
                CXmppNode& child = current->children.emplace_back();
                child.name.assign(data + tokenStart, sepAt - tokenStart);
                child.parent = current;
                current = &child;
                ++depth;
                used = true;
            }
            // A bare word that is neither an element name, an attribute name nor a value is
            // dropped.
            if (!used && sep == '=')
            {
                attrName.assign(data + tokenStart, sepAt - tokenStart);
                attrPending = true;
            }
            else if (!used && attrPending)
            {
                // A repeated attribute keeps its last value.
                current->attrs[attrName].assign(data + tokenStart, sepAt - tokenStart);
                attrPending = false;
                attrName.clear();
            }
        }
        token = -1;
        // In "<a/>" the slash has just ended the name and opened a above; here a is closed again.
        if (sep == '/')
        {
            const char* gt = FindCharDbcs(data + sepAt + 1, '>', end - sepAt - 1);
            if (!gt)
                return kXmppCloseNoElement;
            attrPending = false;
            attrName.clear();
            if (!current->parent)
                return kXmppSelfCloseNoElement;
            current = current->parent;
            --depth;
            i = afterGt(static_cast<uint32_t>(gt - data));
            continue;
        }
        if (sep == '>')
        {
            i = afterGt(sepAt);
            continue;
        }
        i = sepAt + 1;
    }
    return static_cast<int32_t>(end);
}
