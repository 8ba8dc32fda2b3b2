#pragma once
// The ODBC environment of the tests and benchmarks: a temporary folder with
// an odbcinst.ini naming the SQLite ODBC driver and an odbc.ini with data
// sources over SQLite files in the same folder. ODBCSYSINI and ODBCINI point
// there, so nothing outside the folder is read or written. The folder goes
// with the process.
//
// The driver file is found by the build (ORVANE_SQLITE_ODBC_DRIVER, empty
// when the package is missing); tests skip when there is none.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#ifndef ORVANE_SQLITE_ODBC_DRIVER
#define ORVANE_SQLITE_ODBC_DRIVER ""
#endif

namespace odbctest
{
// The driver's name in odbcinst.ini, for driver connection strings.
inline const char kDriverName[] = "Orvane SQLite3 Test";

class OdbcTestEnv
{
public:
    // The process's environment, made (and the variables set) on first use,
    // before any ODBC call of the test.
    static OdbcTestEnv& get()
    {
        static OdbcTestEnv env;
        return env;
    }

    bool available() const { return !m_folder.empty() && access(ORVANE_SQLITE_ODBC_DRIVER, R_OK) == 0; }
    const std::string& folder() const { return m_folder; }

    // Defines (or keeps) the data source name over the SQLite file
    // "<name>.db" in the folder; answers the file's path.
    std::string addDataSource(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string file = m_folder + "/" + name + ".db";
        if (m_sources.emplace(name, file).second)
            writeOdbcIni();
        return file;
    }

    // A database file in the folder, for driver connections.
    std::string filePath(const std::string& stem) const { return m_folder + "/" + stem + ".db"; }

    OdbcTestEnv(const OdbcTestEnv&) = delete;
    OdbcTestEnv& operator=(const OdbcTestEnv&) = delete;

private:
    OdbcTestEnv()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-odbc-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        m_folder = pattern;
        std::ofstream inst(m_folder + "/odbcinst.ini");
        inst << "[" << kDriverName << "]\nDescription=SQLite3 for tests\nDriver=" << ORVANE_SQLITE_ODBC_DRIVER
             << "\nSetup=" << ORVANE_SQLITE_ODBC_DRIVER << "\nThreading=2\n";
        inst.close();
        writeOdbcIni();
        // The SQLite driver loads the installer library for every connect and
        // lets it go on disconnect, which drops what it had read into
        // unreachable memory; held here, it stays loaded for the process.
        dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_GLOBAL);
        setenv("ODBCSYSINI", m_folder.c_str(), 1);
        setenv("ODBCINI", (m_folder + "/odbc.ini").c_str(), 1);
    }
    ~OdbcTestEnv()
    {
        if (!m_folder.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
        }
    }

    void writeOdbcIni()
    {
        std::ofstream ini(m_folder + "/odbc.ini", std::ios::trunc);
        for (const auto& [name, file] : m_sources)
            ini << "[" << name << "]\nDriver=" << kDriverName << "\nDatabase=" << file << "\nTimeout=2000\n\n";
    }

    std::string m_folder;
    std::map<std::string, std::string> m_sources;
    std::mutex m_mutex;
};
} // namespace odbctest
