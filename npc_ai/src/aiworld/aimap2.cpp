// The map AI file. Numbers are read with atoi/sscanf as the map files were
// written against: a missing or malformed "id", "from", "to", "size" or
// "rot" is 0 (or what could be read) without a word; only a "pos" that is
// not three numbers is noted, since a point at the origin is rarely meant.
#include "aiworld/aimap2.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "aiswitches.h"
#include "aitokens.h"
#include "aiworld/notebox.h"
#include "ixprobe.h"
#include "lumofile.h"
#include "npcrand.h"
#include "tbdata.h"

using qfx_singlebyte::XmlNode;

namespace
{
// Answering "" for an absent attribute lets the result go straight into atoi, sscanf and strcmp,
// none of which may be given null. Absent and empty attributes therefore look the same. The node
// itself must not be null.
const char* Attr(const XmlNode* node, const char* name)
{
    const char* value = node->FindAttribValue(name);
    return value ? value : "";
}
} // namespace

AIVarValue& AIObject::EmptyValue()
{
    static AIVarValue empty;
    // The record is shared and writable, so it is zeroed at every call; what one caller wrote into
    // it does not reach the next. A reference kept from an earlier call sees the reset too.
    empty = AIVarValue{};
    return empty;
}

AIVarValue& AIObject::GetVar(const char*)
{
    return EmptyValue();
}

K3Vector3 ParseVector3(const XmlNode* node)
{
    const char* text = node ? Attr(node, "pos") : "";
    float x = 0, y = 0, z = 0;
    // Fewer than three numbers drops the whole vector: "1,2" gives the origin, not (1, 2, 0). Text
    // after the third number is not noticed, so "1,2,3abc" passes.
    if (std::sscanf(text, "%f,%f,%f", &x, &y, &z) != 3)
    {
        NoteBox(" str is not a vector3 [%s]", text);
        return K3Vector3(0.0f, 0.0f, 0.0f);
    }
    return K3Vector3(x, y, z);
}

const char* GetFileTitle(const char* path)
{
    static char title[256];
    if (!path || !*path)
        return nullptr;
    const size_t len = std::strlen(path);
    const char last = path[len - 1];
    if (last == '\\' || last == '/' || last == ':')
        return nullptr;
    // The first character is never taken as a separator or a dot.
    size_t begin = 0;
    // The loop visits len - 1 down to 1. For "data/map01.xml" begin becomes 5 and the title
    // "map01"; for "/map.xml" the slash at index 0 is not seen and the title is "/map".
    for (size_t i = len; i-- > 1;)
        if (path[i] == '\\' || path[i] == '/')
        {
            begin = i + 1;
            break;
        }
    size_t end = len;
    // The bound at begin keeps a dot in a folder name from being taken as the extension: "a.b/map"
    // gives "map". A name that is only an extension, as in "d/.xml", gives an empty title, not
    // null.
    for (size_t i = len; i-- > 1 && i >= begin;)
        if (path[i] == '.')
        {
            end = i;
            break;
        }
    size_t count = end > begin ? end - begin : 0;
    // Longer titles are cut to 255 bytes, which leaves room for the terminator.
    if (count > sizeof(title) - 1)
        count = sizeof(title) - 1;
    std::memcpy(title, path + begin, count);
    title[count] = '\0';
    return title;
}

bool AreaInfo::Load(const XmlNode* node)
{
    if (node->GetNodeCount() == 0)
        return false;
    id = std::atoi(Attr(node, "id"));
    for (const XmlNode* child : node->m_nodes)
    {
        const char* name = child->m_name;
        if (std::strcmp(name, "PointList") == 0)
            LoadPointList(child);
        else if (std::strcmp(name, "ValidRgn") == 0)
            LoadValidRgn(child);
    }
    return true;
}

bool AreaInfo::LoadPointList(const XmlNode* node)
{
    // A second "PointList" in the same area replaces the first, whereas LoadValidRgn appends, so
    // several "ValidRgn" elements add up.
    points.clear();
    for (const XmlNode* child : node->m_nodes)
        points.push_back(ParseVector3(child));
    return true;
}

bool AreaInfo::LoadValidRgn(const XmlNode* node)
{
    // sscanf leaves unread values alone, so these zeros are the defaults: a size of "4" gives
    // width 4 and depth 0. Size and rotation belong to the parent element and are shared by every
    // rectangle, whose children supply only the centre.
    float width = 0, depth = 0, angle = 0;
    std::sscanf(Attr(node, "size"), "%f,%f", &width, &depth);
    std::sscanf(Attr(node, "rot"), "%f", &angle);
    for (const XmlNode* child : node->m_nodes)
    {
        auto rgn = std::make_unique<RectRgn>();
        rgn->centre = ParseVector3(child);
        rgn->width = width;
        rgn->depth = depth;
        rgn->angle = angle;
        validRgns.push_back(std::move(rgn));
    }
    return true;
}

bool AIMap2::LoadChgArea(const XmlNode* node)
{
    chgAreas.clear();
    // One working entry serves the whole loop, so an entry without "from", "to" or "rawseq" takes
    // over the value of the entry before it. After an entry from 1 to 2, one with only a type and
    // to=3 is stored as from 1 to 3. The order of the elements in the file therefore matters.
    Map_ChgAreaRgn work;
    for (const XmlNode* child : node->m_nodes)
    {
        const char* type = Attr(child, "type");
        // An entry without a type is skipped before the working entry is touched, so it passes
        // nothing on to those after it.
        if (!*type)
            continue;
        work.type = type;
        if (const char* from = Attr(child, "from"); *from)
            work.from = std::atoi(from);
        if (const char* to = Attr(child, "to"); *to)
            work.to = std::atoi(to);
        if (const char* seq = Attr(child, "rawseq"); *seq)
        {
            work.rawseq.clear();
            SplitTokens(seq, "|", work.rawseq);
        }
        chgAreas.push_back(work);
    }
    return true;
}

bool AIMap2::LoadIdleTable(const XmlNode* node)
{
    idleTables.clear();
    for (const XmlNode* child : node->m_nodes)
    {
        const char* id = Attr(child, "id");
        const char* seq = Attr(child, "rawseq");
        // Both attributes must have text; an id that is not a number still passes and is stored
        // under 0.
        if (!*id || !*seq)
            continue;
        idleTables.emplace(std::atoi(id), seq); // an id already there keeps its text
    }
    return true;
}

bool AIMap2::LoadAllMapInfo(const char* path)
{
    if (!path)
        return false;
    File file;
    const char* data = file.load(path, "rb");
    const int size = data ? file.size() : 0;
    if (!data || size <= 0)
        return false;
    const AIGlobalSwitches& sw = AISwitches();
    qfx_singlebyte::XmlParse xml;
    if (!xml.Parse(data, static_cast<unsigned>(size)))
    {
        if (sw.DebugChgArea)
            NoteBox("AI\n Parse AIMap:[%s] failed!\n", path);
        return false;
    }
    // The tree is walked after the buffer is released, so this order relies on Parse keeping no
    // pointers into data.
    file.free();
    // The old areas go only once the new file has been read and parsed; a file that cannot be
    // opened or parsed leaves the previous map as it was. Failures from here on leave a partly
    // filled one.
    ClearAreas();
    if (xml.GetNodeCount() == 0)
        return false;
    for (const XmlNode* child : xml.m_nodes)
    {
        const char* name = child->m_name;
        if (std::strcmp(name, "Area") == 0)
        {
            auto area = std::make_unique<AreaInfo>();
            if (!area->Load(child))
            {
                if (sw.DebugChgArea)
                    NoteBox("AI\nParse AIMap:[%s] failed! In <Area> ! \n", path);
                return false;
            }
            // The offset is looked up by the id that Load has just read, so this has to come after
            // it.
            area->offset = sw.RgnOffFromDB ? GetAreaOffPos(area->id) : K3Vector3(0.0f, 0.0f, 0.0f);
            areas.push_back(std::move(area));
        }
        else if (std::strcmp(name, "ChgArea") == 0)
        {
            // Each "ChgArea" element starts its list anew, so with several in one file the last
            // one counts, while "Area" elements accumulate.
            if (!LoadChgArea(child))
            {
                if (sw.DebugChgArea)
                    NoteBox("AI\nParse AIMap:[%s] failed! In <ChgArea>! \n", path);
                return false;
            }
        }
        else if (std::strcmp(name, "IdleTable") == 0)
        {
            if (!LoadIdleTable(child))
            {
                if (sw.DebugChgArea)
                    NoteBox("AI\nnParse AIMap:[%s] failed! In<IdleTable> !\n", path);
                return false;
            }
        }
    }
    return true;
}

K3Vector3 AIMap2::GetAreaOffPos(int areaId) const
{
    if (!AISwitches().HasNet)
        return K3Vector3(0.0f, 0.0f, 0.0f);
    const int32_t key = areaId;
    // The row is opened at each call, which during a load means once for every area when the
    // offsets come from the database.
    TBDATA::CDBRow row("k_g_clinet.mdb", "mapareadef", 3, &key, 0);
    if (!row.IsReady())
        return K3Vector3(0.0f, 0.0f, 0.0f);
    return K3Vector3(row.GetFloat(4), row.GetFloat(5), row.GetFloat(6));
}

int AIMap2::Pick(const std::vector<int>& found) const
{
    // The list must not be empty, as the remainder by 0 is undefined; both callers check first.
    // The cast keeps a negative random number from giving a negative index. With {2, 5, 9} and a
    // random 7, 7 % 3 is 1 and the answer is 5.
    return found[static_cast<size_t>(npcmind::Random()) % found.size()];
}

int AIMap2::FindAreaRoute(const K3Vector3&, int fromArea, int toArea, const char* purpose) const
{
    // A null purpose is matched as an empty type, which LoadChgArea does not store, so on loaded
    // entries it finds nothing.
    const char* want = purpose ? purpose : "";
    std::vector<int> found;
    for (size_t i = 0; i < chgAreas.size(); ++i)
    {
        const Map_ChgAreaRgn& e = chgAreas[i];
        // What is collected is the position in chgAreas, so the picked number can be handed to
        // GetChgArea as it is.
        if (e.type == want && e.from == fromArea && e.to == toArea)
            found.push_back(static_cast<int>(i));
    }
    if (!found.empty())
        return Pick(found);
    if (chgAreas.empty())
        ixprobe::getInstance()->trace("地图没有换区信息\n");
    else
        ixprobe::getInstance()->trace("没有能满足条件的换区路径：from=%d,to=%d,forwhat=%s\n", fromArea,
                                      toArea, want);
    return -1;
}

int AIMap2::FindChgAreaFrom(const char* purpose, int fromArea) const
{
    const char* want = purpose ? purpose : "";
    std::vector<int> found;
    for (size_t i = 0; i < chgAreas.size(); ++i)
        if (chgAreas[i].type == want && chgAreas[i].from == fromArea)
            found.push_back(static_cast<int>(i));
    return found.empty() ? -1 : Pick(found);
}

const Map_ChgAreaRgn* AIMap2::GetChgArea(int index) const
{
    // The sign is tested before the cast, so the -1 of a failed search can be passed in directly
    // and gives null.
    if (index < 0 || static_cast<size_t>(index) >= chgAreas.size())
        return nullptr;
    return &chgAreas[static_cast<size_t>(index)];
}

const char* AIMap2::GetIdleTable(int id) const
{
    auto it = idleTables.find(id);
    // The text belongs to the map entry, so the pointer is good only until LoadIdleTable clears
    // the tables; a caller that keeps it longer needs a copy.
    return it == idleTables.end() ? nullptr : it->second.c_str();
}
