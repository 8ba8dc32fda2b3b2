#pragma once
// Where the bytes of a name come from: disk files, packages, the web
// download folder, and the folder-to-package mappings of "deflpk".
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lpk3.h"
#include "xleafbytes.h"

class xleafSources
{
public:
    xleafSources();

    // Reads the file that key names (name is the same text as written, whose
    // case the disk lookup tries first). False when it cannot be read: no
    // such file, a folder, a malformed package name, a file of 2 GB or more.
    bool load(const std::string& key, const char* name, xleafBytes& out);

    // Files under folder missing on disk are read from the package.
    void mapFolder(const char* folder, const char* package);
    void setWebFolder(const char* folder);

    // Reads a disk file whole.
    static bool loadDisk(const char* name, xleafBytes& out);

private:
    bool loadPackage(const std::string& package, const std::string& inner, xleafBytes& out);
    bool loadMapped(const std::string& key, xleafBytes& out);
    std::shared_ptr<lpk3::Package> package(const std::string& path);

    struct Mapping
    {
        std::string folderKey; // ends with '/'
        std::string package;
    };

    std::mutex m_lock;
    // Open packages by the key of their path on disk.
    std::map<std::string, std::shared_ptr<lpk3::Package>> m_packages;
    std::vector<Mapping> m_mappings;
    std::string m_webFolder; // ends with '/'
};
