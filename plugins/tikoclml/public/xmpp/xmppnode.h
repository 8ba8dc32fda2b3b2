#pragma once
// The chat stream's own small parser: where the whole top-level elements of a
// received block end, and the tree of one block.
//
// Input is network bytes in GBK. A lead byte (0x81-0xFE) starts a two-byte
// character whose second byte is never read as a character of its own. No
// entities, declarations or comments: texts stay byte for byte. Every search
// is bounded by the frame end, so malformed input can only make the parse
// answer an error, never read outside the block.
#include "xmpp/tikochat_api.h"
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

class TIKOCHAT_API CXmppNode
{
public:
    enum
    {
        kElement = 0,
        kText = 2
    };

    CXmppNode() = default;
    CXmppNode(const CXmppNode&) = delete;
    CXmppNode& operator=(const CXmppNode&) = delete;

    // The first text run directly inside this element; "" when none.
    const std::string& GetText() const;
    // The attribute's value; def when there is no such attribute or no name.
    const char* GetAttr(const char* name, const char* def = "") const;
    // The first element child (not a text run) of that name; null when none.
    CXmppNode* FindChild(const char* name);
    // FindChild along a path of names split at '.'; null when the path is
    // empty, a part is empty or a child is missing. A final '.' is ignored.
    CXmppNode* FindPath(const char* path);
    // Appends every element child of that name, in document order.
    void FindChildren(const char* name, std::vector<CXmppNode*>& out);

    std::string name = "top";
    int32_t type = kElement;
    std::map<std::string, std::string> attrs;
    std::list<CXmppNode> children;
    CXmppNode* parent = nullptr;
};

// Offset just past the last whole top-level element in the first length
// bytes; 0 when there is none.
TIKOCHAT_API uint32_t FindXmppFrameEnd(const char* data, int32_t length);

// The first byte equal to ch among the next count bytes, never matching the
// second byte of a double-byte character; null when none.
TIKOCHAT_API const char* FindCharDbcs(const char* start, char ch, uint32_t count);

// Results of ParseXmppBlock besides a positive frame end and 0 (nothing whole).
enum : int32_t
{
    kXmppOpenQuoteOrName = -1,  // a quote never closed, or '<' with a name pending
    kXmppCloseTagNoEnd = -2,    // a closing tag without '>'
    kXmppCloseNoElement = -3,   // a closing tag with nothing open, or '/' without '>'
    kXmppSelfCloseNoElement = -7, // "/>" with nothing open
    kXmppTooDeep = -8           // elements nested deeper than kXmppMaxDepth
};

// Deeper nesting than any stanza has is refused, so that a hostile block
// cannot build a tree whose teardown runs out of stack.
constexpr int kXmppMaxDepth = 64;

// Parses the whole elements of the block into root's children. A length of 0
// with a non-NUL first byte takes the NUL-terminated length. Answers the
// frame end (> 0), 0 when nothing whole is there, or a negative code above;
// a negative answer leaves a partial tree that the caller drops.
TIKOCHAT_API int32_t ParseXmppBlock(CXmppNode& root, const char* data, uint32_t length);
