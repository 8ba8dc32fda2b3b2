#pragma once
// The server messages common to every character: their names, their order
// in KscCharacter::netFun and the id dispatch that picks the handler. Apart
// from the character so that the dispatch can be measured on its own.
#include <array>
#include <cstdint>
#include <string_view>

#include "iddispatch.h"

namespace kscharactermsgs
{
enum Message
{
    mSetRole64State,
    mAreaChg,
    mPvpGameSt,
    mNetScriptFun,
    mShowParts,
    mDelCheck,
    mAddCheck,
    mSetmulti,
    mDClearSet,
    mClearSet,
    mServerSetpos,
    mRage,
    mDead,
    mReLive,
    mChgRoleShow,
    mSetDisCfg,
    mSetNetMultiDbRow,
    mChatContent,
    mCount
};

inline constexpr std::array<std::string_view, mCount> kNames = {
    "_SetRole64State",  "_stocAreaChg",     "_tocPVPGameSt", "NetScriptFun",   "_tocShowParts",
    "_stocDelCheck",    "_stocAddCheck",    "_stocSetmulti", "_stocDClearSet", "_stocClearSet",
    "stocServerSetpos", "stocRage",         "Dead",          "ReLive",         "ChgRoleShow",
    "_SetDisCfg",       "SetNetMultiDbRow", "ChatContent"};

// The runtime's name id (32-bit FNV-1a); kscharacternet.cpp checks it
// against the script engine's.
constexpr int nameId(std::string_view name)
{
    uint32_t h = 2166136261u;
    for (char c : name)
    {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return static_cast<int>(h);
}

constexpr std::array<int, mCount> ids()
{
    std::array<int, mCount> out{};
    for (size_t i = 0; i < mCount; ++i)
        out[i] = nameId(kNames[i]);
    return out;
}

inline constexpr std::array<int, mCount> kIds = ids();
inline constexpr ksc::IdDispatch<mCount> kDispatch(kIds);
} // namespace kscharactermsgs
