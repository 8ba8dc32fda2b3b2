#pragma once
// The attribute and skill sums of an item and the pair texts they are added
// from: "key,value,key,value|key,value", a base part and an optional extra
// part. Plain code over texts, no rows.
#include <map>
#include <string>

// One item's summed attributes (named) and skills (numbered), base and
// extra parts apart unless mergeParts holds.
struct ItemPropSum
{
    std::map<std::string, int> attrs;
    std::map<int, int> skills;
    std::map<std::string, int> extraAttrs;
    std::map<int, int> extraSkills;
    // Every pair counts as base (and, with bothFlag, as extra too).
    bool mergeParts = true;

    void Reset();
    // Adds one pair text (named keys); extraFlag admits the extra part,
    // bothFlag makes merged pairs count in the extra map too.
    void AddAttrPairs(const char* text, bool bothFlag, bool extraFlag);
    // The same with numbered keys.
    void AddSkillPairs(const char* text, bool bothFlag, bool extraFlag);
};
