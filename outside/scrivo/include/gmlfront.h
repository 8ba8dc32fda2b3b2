#pragma once
// The engine's front-end, usable on its own: the gml compiler (gml text to
// Lua 5.4 source) and the page scanner. Neither needs the engine; the engine
// runs what they produce. The compiler checks with Lua's loader that its
// output fits Lua's limits: code it answers ok always loads.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gml
{
// What a text is compiled as.
enum class ChunkKind
{
    // Text run in an object: a file, page code, a new block's caller (a text
    // that is one expression returns its value). Called
    // with (runtime table, object); `var` at its top level makes variables of
    // the object and `void f(){}` its procedures.
    Object,
    // The body of a procedure registered by name (handler code): the chunk
    // returns a function of (object, ...) that sees its arguments in `args`.
    Handler,
};

struct CompileOutput
{
    bool ok = false;
    // The Lua source. Each statement lies on the Lua line of its gml line, so
    // Lua's line numbers are the text's own.
    std::string lua;
    // On failure: the line of the error and its message.
    int errorLine = 0;
    std::string error;
    // Member names whose ids the code uses, for the engine to intern.
    std::vector<std::string> names;
};

// Compiles source. file names the text in messages and in the chunk (Lua
// reports errors as "file:line:"); firstLine is the line the text starts on
// in its file.
CompileOutput compile(std::string_view source, std::string_view file, ChunkKind kind = ChunkKind::Object,
                      int firstLine = 1);

// A message of Lua's loader about compiled code ("file:line: ...") in gml's
// words: the file and line kept, Lua's token and limit details left out.
std::string loadErrorText(std::string_view luaMessage);

// The chunk name compile gives Lua for a file name.
std::string chunkName(std::string_view file);

// 32-bit FNV-1a of the bytes, as an int: the engine's name id.
int nameId(std::string_view name);
// Property names some class keeps mirrored values of: the code of their
// reads looks for the value before it calls the read (other names' reads
// call it straight away).
void addMirroredName(std::string_view name);
bool isMirroredName(std::string_view name);
// ASCII letters lowered; the trail byte of a GBK character is left alone.
std::string lowerName(std::string_view name);

// One attribute of a page tag, in written order.
struct MarkupAttr
{
    std::string name;
    // The value (quotes removed) or, for a call, the text between the
    // parentheses.
    std::string value;
    bool isCall = false;
    bool hasValue = false;
    int line = 0;
};

// Receives what the page scanner finds.
class MarkupSink
{
public:
    virtual ~MarkupSink() = default;
    // A tag. canEnter is false for a self-closing tag and past the nesting
    // limit. Answer true when the tag's element now holds what follows until
    // its closing tag (the scanner then reports onClose for it).
    virtual bool onOpen(const std::string& tag, const std::vector<MarkupAttr>& attrs, int line, bool canEnter) = 0;
    virtual void onClose(const std::string& tag) = 0;
    // A run of text with something other than white space in it.
    virtual void onText(std::string_view text, int line) = 0;
    // The raw content of an lml or style element (contentLine: the line the
    // content starts on).
    virtual void onRaw(const std::string& tag, const std::vector<MarkupAttr>& attrs, std::string_view content,
                       int line, int contentLine) = 0;
    // A mistake in the page's markup, at the line it starts on; the scanner
    // reads on past it.
    virtual void onMistake(const std::string& /*message*/, int /*line*/) {}
};

// The arguments of a page attribute call, as texts: the text between the
// outer parentheses split at commas outside quotes and nested parentheses,
// each part with the blanks around it removed and one pair of surrounding
// quotes taken off. An empty or blank text gives no argument.
std::vector<std::string> splitCallArgs(std::string_view text);

// Elements nest at most this deep; deeper tags take no children.
constexpr int kMaxMarkupDepth = 256;

// Scans a page and reports to sink; tag names are reported lower-cased.
// Comments (<!-- -->), declarations (<!...>) and processing instructions
// (<?...?>) are skipped; a closing tag closes the nearest open element of
// its name and those inside it, and one with no open element is ignored.
// A quoted attribute value whose quote is still open when a line starting
// with a tag comes is taken as unclosed: it ends at the first '>' of its
// line (or the line's end), the tag ends with it, and the mistake is
// reported; so is an element still open at the end of the text.
void scanMarkup(std::string_view text, MarkupSink& sink, int firstLine = 1);

// Whether text is a "javascript:" link (javascript:void(0) and the like),
// which pages write where nothing is meant to run.
bool isInertLink(std::string_view text);

// Whether text is read as a page: a file name ending in .lml, .htm or .html,
// or text whose first character after white space (and a UTF-8 mark) is '<'.
bool looksLikeMarkup(std::string_view text, std::string_view file);
} // namespace gml
