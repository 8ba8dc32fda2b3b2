#pragma once
// The designers' class reference, made from the member tables themselves:
// one Markdown page per native class (its bases, the tag names pages use,
// its methods, property reads and writes and events with their
// descriptions) and an index. The descriptions are the rows' own (.doc and
// event rows in each table), so the reference cannot drift from the code.
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

namespace script
{
class ScrivoObject;
}

namespace classref
{
// A registered class as the engine has it, with where it comes from (the
// runtime, or a plug-in's file name).
struct Registered
{
    std::string tag;
    script::ScrivoObject* prototype = nullptr;
    std::string from;
};

// A script class (written in gml) and its base.
struct ScriptClass
{
    std::string name;
    std::string base;
    std::string from;
};

// The reference's files by name ("README.md", "<Class>.md"), UTF-8 texts.
using Files = std::map<std::string, std::string>;

Files makeReference(const std::vector<Registered>& natives, const std::vector<ScriptClass>& scripts);

// The C++ class name a type gives, without its namespaces.
std::string className(const std::type_info& type);

// Compares the files with those in folder (every ".md" there): one line per
// difference (a file missing, extra or different, with its first differing
// line), empty when they agree.
std::vector<std::string> compare(const Files& files, const std::string& folder);

// Writes the files into folder (made when missing), removing ".md" files
// there that the reference no longer has. False with a message on error.
bool write(const Files& files, const std::string& folder, std::string& error);
} // namespace classref
