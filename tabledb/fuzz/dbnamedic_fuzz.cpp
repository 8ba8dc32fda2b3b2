// Name dictionaries ("dbname.dic") of any bytes: a text either loads into
// numbers below the limit, each name answering the number it was given last,
// or loads nothing; the codes of any two names decode to those numbers.
//
// With ORVANE_FUZZ_SEEDS set to a folder, writes the seed corpus there (the
// dictionaries of the game's databases, as the dictionary's writer lays them
// out) and ends.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbnamedic.h"
#include "tablefuzz.h"

using tablefuzz::check;

namespace
{
// One "number,name" line per entry, CR LF after each but the last.
std::string writeDictionary(const std::vector<std::pair<int, std::string>>& entries, bool finalBreak)
{
    std::string text;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        text += std::to_string(entries[i].first) + "," + entries[i].second;
        if (i + 1 < entries.size() || finalBreak)
            text += "\r\n";
    }
    return text;
}

void writeSeeds(const std::string& folder)
{
    const std::vector<std::pair<int, std::string>> game = {
        {1, "GameUI.mdb"}, {2, "k_g_server.mdb"}, {3, "heroes"}, {4, "jiveWarTeam"}, {5, "FriendDT"}};
    const std::vector<std::pair<int, std::string>> gbk = {{7, "\xD3\xCE\xCF\xB7.mdb"}, {8, "\xB1\xED\x5C"},
                                                          {1023, "last"}};
    const std::vector<std::pair<int, std::string>> edges = {{0, ""}, {1024, "over"}, {65537, "wraps"},
                                                            {-1, "negative"}, {3, "a,b"}};
    const struct
    {
        const char* name;
        std::string text;
    } seeds[] = {
        {"game", writeDictionary(game, false)},
        {"game_final_break", writeDictionary(game, true)},
        {"gbk", writeDictionary(gbk, false)},
        {"edges", writeDictionary(edges, false)},
    };
    for (const auto& s : seeds)
        std::ofstream(folder + "/" + s.name, std::ios::binary) << s.text;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tablefuzz::quietBoxes();
    if (const char* folder = std::getenv("ORVANE_FUZZ_SEEDS"))
    {
        writeSeeds(folder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A fresh dictionary per input: what it holds goes with it.
    auto owned = std::make_unique<DbNameDic>();
    DbNameDic& dic = *owned;
    const bool loaded = dic.LoadText("fuzz.dic", reinterpret_cast<const char*>(data), size);
    check(loaded == (size > 0));
    check(dic.GetMaxNumber() < DbNameDic::kMaxNames);
    check(dic.Count() <= size / 2 + 1);
    // Every name the dictionary holds answers a code that decodes to
    // numbers below the limit, and its own number names something.
    std::vector<std::string> names;
    for (uint32_t n = 0; n <= dic.GetMaxNumber(); ++n)
        if (*dic.GetName(n))
            names.push_back(dic.GetName(n));
    check(*dic.GetName(DbNameDic::kMaxNames) == '\0');
    for (size_t i = 0; i < names.size() && i < 8; ++i)
    {
        const int32_t code = dic.GetCode(names[i].c_str(), names[names.size() - 1 - i].c_str());
        if (code < 0)
            continue;
        check(uint32_t(code) >> 16 < DbNameDic::kMaxNames && (uint32_t(code) & 0xFFFF) < DbNameDic::kMaxNames);
    }
    check(dic.GetCode("", nullptr) == -1);
    return 0;
}
