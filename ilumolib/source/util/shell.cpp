// Shell registration and processes: desktop entries that let links and files
// start the program, program starts by argument vector, and the text editor.
//
// Registration writes only under $XDG_DATA_HOME, each file whole (written
// beside it, then renamed over it), so registering again leaves the same
// files. The arguments a link or file later brings to the program are
// outside input; the program's start checks them.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "qfxdiskname.h"
#include "shellopen.h"
#include "system.h"

namespace
{
std::string utf8(const char8_t* text)
{
    return reinterpret_cast<const char*>(text);
}

bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// RFC 3986: a letter, then letters, digits, '+', '-' and '.'.
bool isSchemeName(std::string_view s)
{
    if (s.empty() || !isAlpha(s.front()))
        return false;
    for (char c : s)
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

// Letters, digits, '_', '+', '-', and '.' between them: it becomes part of
// file names and of a MIME type.
bool isExtension(std::string_view s)
{
    if (s.empty() || s.front() == '.' || s.back() == '.' || s.find("..") != std::string_view::npos)
        return false;
    for (char c : s)
        if (!isAlpha(c) && !isDigit(c) && c != '_' && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

// The program's name as a desktop file holds it (UTF-8); false for names
// that are not GBK or hold control characters, which a line-based file
// cannot carry.
bool programForDesktop(const char* program, std::string& out)
{
    if (!program || !*program || !qfx::disk::ToDiskForm(program, out))
        return false;
    for (unsigned char c : out)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

// A desktop entry's string value: backslash escaped.
std::string desktopString(std::string_view s)
{
    std::string out;
    for (char c : s)
    {
        if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

// The Exec value: the program in double quotes (with '"', '`', '$' and '\'
// escaped inside them, '%' doubled), then the field code. A field code must
// stand outside quotes, or launchers pass it on with the quote characters.
std::string execLine(std::string_view program, const char* fieldCode)
{
    std::string quoted = "\"";
    for (char c : program)
    {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += "\" ";
    quoted += fieldCode;
    return desktopString(quoted);
}

// The data folder as a system name, its subfolders created; empty when
// neither XDG_DATA_HOME nor HOME gives an absolute folder.
std::string dataFolder()
{
    std::string disk;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        disk = xdg;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        disk = std::string(home) + "/.local/share";
    else
        return {};
    std::string folder = qfx::disk::NameOfDiskPath(disk.c_str());
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    for (const char* sub : {"/applications/", "/mime/packages/"})
    {
        std::string path = folder + sub;
        System::createDirectoryS(path.data());
    }
    return folder;
}

// Replaces the file whole: written beside it, then renamed over it.
bool writeWhole(const std::string& name, const std::string& bytes)
{
    const std::string part = name + ".new";
    FILE* f = qfx::disk::FOpen(part.c_str(), "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed || qfx::disk::Rename(part.c_str(), name.c_str()) != 0)
    {
        qfx::disk::Remove(part.c_str());
        return false;
    }
    return true;
}

bool readWhole(const std::string& name, std::string& bytes)
{
    FILE* f = qfx::disk::FOpen(name.c_str(), "rb");
    if (!f)
        return false;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        errno = EIO;
    return !failed;
}

// Makes desktopFile the default for mimeType in the folder's mimeapps.list,
// keeping every other line of it.
bool associate(const std::string& folder, const std::string& mimeType, const std::string& desktopFile)
{
    const std::string name = folder + "/applications/mimeapps.list";
    std::string old;
    // A list that exists but cannot be read is left alone, not replaced.
    if (!readWhole(name, old) && errno != ENOENT)
        return false;
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < old.size())
    {
        size_t end = old.find('\n', at);
        if (end == std::string::npos)
            end = old.size();
        lines.push_back(old.substr(at, end - at));
        at = end + 1;
    }
    const std::string entry = mimeType + "=" + desktopFile + ";";
    const std::string key = mimeType + "=";
    bool inDefaults = false;
    bool done = false;
    size_t sectionEnd = std::string::npos;
    for (size_t i = 0; i < lines.size() && !done; ++i)
    {
        const std::string& line = lines[i];
        if (!line.empty() && line.front() == '[')
        {
            if (inDefaults)
                break;
            inDefaults = line == "[Default Applications]";
            if (inDefaults)
                sectionEnd = i + 1;
            continue;
        }
        if (!inDefaults)
            continue;
        if (line.compare(0, key.size(), key) == 0)
        {
            lines[i] = entry;
            done = true;
        }
        else if (!line.empty())
            sectionEnd = i + 1;
    }
    if (!done)
    {
        if (sectionEnd == std::string::npos)
        {
            if (!lines.empty() && !lines.back().empty())
                lines.emplace_back();
            lines.emplace_back("[Default Applications]");
            lines.push_back(entry);
        }
        else
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), entry);
    }
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return writeWhole(name, text);
}

void refused(const char* what, const char* program, const char* name)
{
    System::Print("%s: not registered: program [%s], name [%s]\n", what, program ? program : "(null)",
                  name ? name : "(null)");
}
} // namespace

void System::createURLProtocol(const char* program, const char* protocol)
{
    std::string path;
    if (!protocol || !isSchemeName(protocol) || !programForDesktop(program, path))
        return refused("createURLProtocol", program, protocol);
    const std::string folder = dataFolder();
    if (folder.empty())
        return refused("createURLProtocol", program, protocol);
    const std::string desktopFile = std::string("lumo2-") + protocol + ".desktop";
    const std::string mimeType = std::string("x-scheme-handler/") + protocol;
    std::string entry = "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Version=1.0\n"
                        "Name=URL:Lumo2 Protocol\n";
    entry += "Icon=" + desktopString(path) + "\n";
    entry += "Exec=" + execLine(path, "%u") + "\n";
    entry += "Terminal=false\nNoDisplay=true\n";
    entry += "MimeType=" + mimeType + ";\n";
    if (!writeWhole(folder + "/applications/" + desktopFile, entry) ||
        !associate(folder, mimeType, desktopFile))
        System::Print("createURLProtocol: the files under [%s] could not be written: %s\n", folder.c_str(),
                      std::strerror(errno));
}

void System::createFileType(const char* program, const char* extension)
{
    std::string path;
    if (!extension || !isExtension(extension) || !programForDesktop(program, path))
        return refused("createFileType", program, extension);
    const std::string folder = dataFolder();
    if (folder.empty())
        return refused("createFileType", program, extension);
    const std::string ext = extension;
    const std::string typeName = ext + "_filetype";
    const std::string mimeType = "application/x-" + typeName;
    const std::string comment = ext + utf8(u8" 文件");

    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    xml += "  <mime-type type=\"" + mimeType + "\">\n";
    xml += "    <comment>" + comment + "</comment>\n";
    xml += "    <glob pattern=\"*." + ext + "\"/>\n";
    xml += "  </mime-type>\n</mime-info>\n";

    const std::string desktopFile = "lumo2-" + typeName + ".desktop";
    std::string entry = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    entry += "Name=" + comment + "\n";
    entry += "Icon=" + desktopString(path) + "\n";
    entry += "Exec=" + execLine(path, "%f") + "\n";
    entry += "Terminal=false\nNoDisplay=true\n";
    entry += "MimeType=" + mimeType + ";\n";

    if (!writeWhole(folder + "/mime/packages/lumo2-" + typeName + ".xml", xml) ||
        !writeWhole(folder + "/applications/" + desktopFile, entry) ||
        !associate(folder, mimeType, desktopFile))
        System::Print("createFileType: the files under [%s] could not be written: %s\n", folder.c_str(),
                      std::strerror(errno));
}

bool System::createProcess(const char* program, const char* argument)
{
    std::vector<std::string> args;
    if (argument)
        args.emplace_back(argument);
    return lumo2::StartProgram(program, args) >= 0;
}

bool System::openNotepad(const char* text, int length)
{
    if ((!text && length > 0) || length < 0)
        return false;
    const char* tmp = std::getenv("TMPDIR");
    std::string name = qfx::disk::NameOfDiskPath(tmp && tmp[0] == '/' ? tmp : "/tmp");
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    name += "/lumo2-notepad-XXXXXX";
    const int fd = qfx::disk::MakeTemp(name);
    if (fd < 0)
        return false;
    size_t done = 0;
    const size_t size = static_cast<size_t>(length);
    while (done < size)
    {
        const ssize_t n = ::write(fd, text + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    const bool closed = ::close(fd) == 0;
    if (done < size || !closed)
    {
        qfx::disk::Remove(name.c_str());
        return false;
    }

    // The editor as the user set it: words separated by blanks, no shell.
    std::vector<std::string> words;
    const char* editor = std::getenv("VISUAL");
    if (!editor || !*editor)
        editor = std::getenv("EDITOR");
    if (editor && *editor)
    {
        std::string_view rest = editor;
        while (!rest.empty())
        {
            const size_t start = rest.find_first_not_of(" \t");
            if (start == std::string_view::npos)
                break;
            rest.remove_prefix(start);
            const size_t end = rest.find_first_of(" \t");
            words.emplace_back(rest.substr(0, end));
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
        }
    }
    if (words.empty())
        words.emplace_back("xdg-open");
    const std::string program = qfx::disk::NameOfDiskPath(words.front().c_str());
    std::vector<std::string> args(words.begin() + 1, words.end());
    // The editor reads the disk's own name of the file.
    args.push_back(qfx::disk::DiskPath(name.c_str()));
    return lumo2::StartProgram(program.c_str(), args) >= 0;
}
