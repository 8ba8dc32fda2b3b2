#pragma once
// The plug-in's start: the trace banner, the string dictionary and the
// registration of the script classes, run once when the library is loaded
// (lumo3d.cpp), on the loading thread.
#include <span>
#include <string>

#include "lumo3d_api.h"
#include "pluginclasses.h"
#include "stringresmgr.h"
#include "wintypes.h"

// The plug-in's module handle, set by the start; the device finds the
// plug-in's folder from it.
extern HINSTANCE g_hLumo3DInstance;

// The plug-in's numbered texts ("StringRes/Lumo3D.txt"); empty until
// LoadPluginStrings, and when the file cannot be read.
LUMO3D_API StringResMgr& Lumo3DStrings();

// The dictionary's file for a program path: "StringRes/Lumo3D.txt" beside
// the program, or that name alone (relative to the current folder) when the
// program's path is unknown or has 256 characters or more.
std::string Lumo3DStringsPath(const std::string& programPath);
// Loads the dictionary for the program's own path; what the load gives is
// not used. Exported for the test windows of the programs that link the
// plug-in.
LUMO3D_API void LoadPluginStrings();
void LoadPluginStrings(const std::string& programPath);

// The plug-in's script classes in registration order.
std::span<const lumo2::PluginClass> Lumo3DClassTable();
// Makes a prototype of every row, in order, and hands each to add with its
// script name (null when its allocation failed); the prototypes are never
// freed. The start passes the plug-in's table and the engine's addClass.
void Lumo3DRegisterClasses(std::span<const lumo2::PluginClass> rows, lumo2::PluginAddClass add);

// The start, in order: the build banner on the trace, the dictionary, the
// classes handed to the script engine. Reports nothing and stops at nothing.
int _initDll();
