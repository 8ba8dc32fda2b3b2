// Loading an AI script: the file's text becomes the body of a script class
// named after the file, and the brain becomes an instance of that class.
#include <cstdio>
#include <string>
#include <vector>

#include "aiswitches.h"
#include "brain/newai4.h"
#include "lumofile.h"
#include "qfxdiskname.h"
#include "window.h"

namespace
{
// The class-name buffer of the loader holds 255 bytes and a zero.
constexpr size_t kMaxClassName = 255;

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// The whole file through the C library: the name is used as it is.
bool ReadDirect(const std::string& path, std::string& out)
{
    FILE* f = qfx::disk::FOpen(path.c_str(), "rb");
    if (!f)
        return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    ok = ok && size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok)
    {
        out.resize(size_t(size));
        ok = size == 0 || std::fread(out.data(), 1, size_t(size), f) == size_t(size);
    }
    std::fclose(f);
    return ok;
}

// The file through the runtime's file object (packages, memory files).
bool ReadThroughRuntime(const std::string& path, std::string& out)
{
    File file(path.c_str(), "rb", 300000);
    const char* data = file.getFileBuf();
    const int size = file.size();
    if (!data || size < 1)
        return false;
    out.assign(data, size_t(size));
    return true;
}
} // namespace

std::string& NewAI4::ScriptFolder()
{
    static std::string folder;
    return folder;
}

std::string NewAI4::AIScriptClassName(const std::string& name)
{
    if (name.empty())
        return std::string();
    const char last = name.back();
    if (IsSeparator(last) || last == ':')
        return std::string();
    // Forward, so that a '\\' that is the second byte of a double-byte
    // character is not taken for a separator. The title starts after the
    // last separator and ends before the last dot after it.
    size_t start = 0;
    size_t dot = std::string::npos;
    for (size_t i = 0; i < name.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= 0x81 && c <= 0xFE && i + 1 < name.size())
        {
            ++i;
            continue;
        }
        if (IsSeparator(char(c)))
        {
            start = i + 1;
            dot = std::string::npos;
        }
        else if (c == '.' && i > 0)
            dot = i;
    }
    // A dot that opens the title (".gml") is part of it, as is a lone
    // character.
    const size_t end = dot != std::string::npos && dot > start ? dot : name.size();
    std::string title = name.substr(start, end - start);
    if (title.empty() || title.size() > kMaxClassName)
        return std::string();
    return title;
}

void NewAI4::ForgetScriptDefinitions()
{
    // The text rules stay: only the condition rules belong to the script.
    targetRules.clear();
    methods.Clear();
}

bool NewAI4::LoadAIScript(const char* name, bool force)
{
    scriptName = name ? name : "";
    ForgetScriptDefinitions();

    const std::string path =
        scriptName.find(':') != std::string::npos ? scriptName : ScriptFolder() + scriptName;
    const std::string className = AIScriptClassName(scriptName);
    if (className.empty())
        return false;

    script::VREFT<NewAI4> hold(this);
    if (force || !script::ScrivoObject::getClassCode(className.c_str()))
    {
        std::string bytes;
        const bool read =
            AISwitches().LoadAIDirect ? ReadDirect(path, bytes) : ReadThroughRuntime(path, bytes);
        if (!read || bytes.empty())
            return false;
        std::string text;
        text.reserve(bytes.size() + className.size() + 16);
        text += "class ";
        text += className;
        text += " item{";
        text += bytes;
        text += "}";
        // Compiled by the window's interpreter, so that the class belongs to
        // the page the NPC lives in; errors are the script engine's to show.
        if (Window* window = getWindow())
            window->lml(text.c_str());
        else
            lml(text.c_str());
    }
    inClass(className.c_str(), nullptr);
    CallScript("ActDefine");
    scriptLoaded = true;
    if (useData >= 0)
        CallScript(("AIData" + std::to_string(useData)).c_str());
    return true;
}
