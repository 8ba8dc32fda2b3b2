// ChatStringProcess: the filter, the face table and the page's procedures
// around the line converter.
#include "chatstringprocess.h"

#include "gamelib/config/myconfig.h"
#include "tbdata.h"
#include "window.h"

namespace
{
// Builds the markup of one chat message from the answers of the page's script procedures. Convert
// gets the start from ComposeFront, lets the window's filter object rewrite the raw message, and
// only then has ConvertChatBody replace faces and links, so the filter never sees markup.
// PageHooks passes links to ComposeLink and plain pieces to DiposeForFrame, and ComposeEnd
// supplies the end. The filter and the face table are kept between messages. textOf reads a
// result's value, so callers test hasValue first.
std::string textOf(const script::CFUNRESULT& r)
{
    return std::string(static_cast<const char*>(r.value()->to_string()));
}

// The hooks of one conversion: the object's own procedures.
class PageHooks : public ksc::chat::LineHooks
{
public:
    explicit PageHooks(ChatStringProcess& owner) : m_owner(owner) {}

    std::optional<std::string> composeLink(const std::vector<std::string>& pieces) override
    {
        script::ARGS args;
        // The pieces become separate arguments in token order; the converter passes exactly four.
        for (const std::string& p : pieces)
            args.add(p.c_str());
        script::CFUNRESULT r = m_owner.scriptprc("ComposeLink", args);
        if (!r.hasValue())
            return std::nullopt;
        return textOf(r);
    }
    std::string plain(std::string_view piece) override
    {
        // A string_view has no closing zero, so the piece is copied before its c_str goes to the
        // script.
        const std::string text(piece);
        script::CFUNRESULT r = m_owner.scriptprc("DiposeForFrame", script::ARGS(text.c_str()));
        // A page without the procedure gets the piece escaped: other
        // players' text never becomes markup. A procedure that answers
        // nothing leaves the piece as it is.
        if (!r.IsCall())
            return ksc::chat::EscapeChatText(piece);
        return r.hasValue() ? textOf(r) : text;
    }

private:
    // Not owned: the hooks live on Convert's stack, and Convert holds a reference to this object
    // meanwhile.
    ChatStringProcess& m_owner;
};

// Messages of kinds 1, 6, 7 and 10 skip the filter's Trans call in Convert.
bool unfilteredKind(long kind)
{
    return kind == 1 || kind == 6 || kind == 7 || kind == 10;
}
} // namespace

void ChatStringProcess::OnCreated()
{
    Item::OnCreated();
    takeFilter();
}

bool ChatStringProcess::OnDelete()
{
    // Lets go of the filter before the base's deletion. m_filterTaken stays true, so a later
    // Convert does not fetch it again.
    m_filter = VREF();
    return Item::OnDelete();
}

void ChatStringProcess::takeFilter()
{
    if (m_filterTaken)
        return;
    // Set before the lookup, so there is one attempt even if it finds no window or variable.
    m_filterTaken = true;
    if (Window* w = getWindow())
        m_filter = w->getVar("g_DirtyFilter_Chat");
}

void ChatStringProcess::loadFaces()
{
    xref<TBDATA::CDBTable> table(new TBDATA::CDBTable(ksc::kGameUiDb, "CHAT_BROW", true));
    const int count = table->GetRowCount();
    for (int i = 0; i < count; ++i)
    {
        xref<TBDATA::CDBRow> row = table->GetRow(i);
        if (!row)
            continue;
        const char* code = row->GetString(2);
        const char* image = row->GetString(5);
        // A row without a code would match everywhere without advancing.
        if (!code || !*code || !image)
            continue;
        // Columns 3 and 4 give the frame count and the speed. If two rows have the same code, the
        // later one wins.
        m_faces[code] = ksc::chat::FaceMarkup(image, row->GetInt(3), row->GetInt(4));
    }
}

std::string ChatStringProcess::Convert(const FrontArgs& f, std::string message)
{
    // An empty message gives an empty result without front or end, and no procedure is run.
    if (message.empty())
        return std::string();
    // The procedures below are script and may drop the last other reference to this object.
    script::VREFT<ChatStringProcess> keep(this);
    takeFilter();
    script::ARGS frontArgs;
    frontArgs.add(f.kind);
    frontArgs.add(f.a4);
    frontArgs.add(f.a5.c_str());
    frontArgs.add(f.a6.c_str());
    frontArgs.add(f.a7.c_str());
    frontArgs.add(f.a9);
    frontArgs.add(f.a10);
    script::CFUNRESULT front = scriptprc("ComposeFront", frontArgs);
    // "[][]" stands in as the start of the line when ComposeFront is absent or answers nothing.
    std::string out = front.hasValue() ? textOf(front) : std::string("[][]");

    // The held reference can outlast the filter's deletion, hence the destroyed test before it is
    // called.
    if (m_filter && !m_filter->isDestroyed() && !unfilteredKind(f.kind))
        if (auto* filter = dynamic_cast<script::ScrivoObject*>(m_filter.get()))
        {
            script::CFUNRESULT r = filter->fun("Trans", script::ARGS(message.c_str()));
            // A Trans that answers nothing leaves the message as it was.
            if (r.hasValue())
                message = textOf(r);
        }

    // The faces are read at the first message that gets here and then kept; while the table is
    // empty, each message tries again.
    if (m_faces.empty())
        loadFaces();
    PageHooks hooks(*this);
    // The body is appended to out, which already holds the front.
    ksc::chat::ConvertChatBody(message, m_faces, hooks, out);

    script::CFUNRESULT end = scriptprc("ComposeEnd");
    if (end.hasValue())
        out += textOf(end);
    return out;
}

const script::MemberTable& ChatStringProcess::scriptMemberTable()
{
    using M = script::Members<ChatStringProcess>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<ChatStringProcess, Item>({
        M::event("ComposeFront", "(kind, a4, a5, a6, a7, a9, a10) answers the markup that starts the line"),
        M::event("ComposeLink", "(pieces...) answers the markup of an item link"),
        M::event("DiposeForFrame",
                 "(text) answers the markup of a plain piece (without it the piece is escaped)"),
        M::event("ComposeEnd", "() answers the markup that ends the line"),
        M::method("ChangeStringToAppendHtml",
                  [](ChatStringProcess& c, MemberArgs& a)
                  {
                      // Index 10 is the highest one read, so eleven arguments are required,
                      // although 0, 2 and 8 are not used.
                      if (a.count() < 11)
                          return Ret::err();
                      FrontArgs f;
                      f.kind = a.toLong(1);
                      f.a4 = a.toLong(4);
                      f.a5 = std::string(a.text(5));
                      f.a6 = std::string(a.text(6));
                      f.a7 = std::string(a.text(7));
                      f.a9 = a.toLong(9);
                      f.a10 = a.toLong(10);
                      std::string message(a.text(3));
                      return Ret::text(c.Convert(f, std::move(message)));
                  })
            .doc("(a0, kind, a2, message, a4, a5, a6, a7, a8, a9, a10) the chat message as markup for a chat "
                 "frame: ComposeFront gets kind, a4 to a7, a9 and a10; the message is filtered, its faces "
                 "and item links made"),
    });
    return t;
}
