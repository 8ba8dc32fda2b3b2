// The scanner of embedded script calls in localised texts
// ("%[procedure,arg,...]"); kept apart from the script engine so that it can
// be run on arbitrary texts.
#include <cstdlib>
#include <string>
#include <vector>

#include "gamestatic.h"
#include "kscutil.h"

void CGameStatic::ExpandEmbeddedCalls(std::string& text, const EmbeddedCall& call)
{
    size_t pos = 0;
    while (pos < text.size())
    {
        const size_t mark = text.find('%', pos);
        if (mark == std::string::npos || mark + 1 >= text.size())
            break;
        if (text[mark + 1] != '[')
        {
            pos = mark + 1;
            continue;
        }
        const size_t close = text.find(']', mark + 2);
        if (close == std::string::npos)
        {
            pos = mark + 1;
            continue;
        }
        if (close == mark + 2) // an empty call
        {
            pos = close + 1;
            continue;
        }
        const std::vector<std::string> pieces = SplitString(text.substr(mark + 2, close - mark - 2), ",", 0);
        std::string value;
        if (!pieces.empty() && call(pieces, value))
            text.replace(mark, close - mark + 1, value);
        // On from where the call ended before it was replaced.
        pos = close + 1;
    }
}

int CGameStatic::ParseCondGroups(const std::vector<std::string>& alternatives, std::vector<CondGroup>& out)
{
    for (const std::string& alternative : alternatives)
    {
        CondGroup group;
        // Every '&' separates: doubled ones leave empty pieces, skipped.
        for (std::string piece : SplitString(alternative, "&", 0))
        {
            TrimString(piece);
            if (piece.empty())
                continue;
            Cond cond;
            cond.op = piece[0];
            const std::string rest = piece.substr(1);
            const size_t last = rest.rfind('.');
            cond.column = std::atoi(rest.c_str());
            cond.value = std::atoi(last == std::string::npos ? rest.c_str() : rest.c_str() + last + 1);
            group.push_back(cond);
        }
        out.push_back(std::move(group));
    }
    return int(out.size());
}
