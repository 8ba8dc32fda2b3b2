#pragma once
// The plug-in's start, run once when the library is attached to the process
// (npcmind.cpp): the message texts, the generator's seed and the script
// classes, in that order.
#include <span>
#include <string>

#include "pluginclasses.h"
#include "stringresmgr.h"

// The plug-in's numbered message texts ("StringRes/NpcMind.txt" beside the
// program); every text is empty until the start loads them, and stays
// empty when the file cannot be read.
StringResMgr& NpcMindStrings();
// The text of message id; empty when there is none.
const char* NpcMindText(int id);

// The message file for a program path: "StringRes/NpcMind.txt" in the
// program's folder (either separator ends the folder), or that name alone
// (relative to the current folder) when the path is unknown, has 256
// characters or more, or names no folder.
std::string NpcMindStringsPath(const std::string& programPath);

// Loads the message file of programPath's folder into strings; a file
// that cannot be read leaves them as they were (and is written to the log).
void NpcMindLoadTexts(StringResMgr& strings, const std::string& programPath);

// One row of the registration list: the script name and how its prototype
// is made; make is null while the class that takes that name is not built,
// and the row then registers nothing.
struct NpcMindClassRow
{
    const char* name;
    lumo2::PluginClass cls; // cls.make null: not registered
};
// The eighteen script names in registration order.
std::span<const NpcMindClassRow> NpcMindClassRows();

// The start's steps: the message texts from programPath's folder, the seed
// (the low 32 bits of the runtime's clock), the engine's seed clock (the
// runtime's clock), then every row that has a class, in order, handed to add. Reports nothing and stops at nothing.
void NpcMindStart(const std::string& programPath, lumo2::PluginAddClass add);
