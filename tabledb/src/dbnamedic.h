#pragma once
// The name dictionary "dbname.dic": small numbers for database and table
// names, so a row buffer names its table with one 32-bit code.
//
// The file beside the program is GBK text of items separated by commas or
// line breaks: number, name, number, name ... (each line normally
// "number,name"). Every separator ends an item, so an empty line or a line
// break after the last name adds an empty item and breaks the pairing. A
// double-byte character is never split, even when its trail byte is a comma.
// Database and table names share one number space.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

class DbNameDic
{
public:
    static constexpr uint32_t kMaxNames = 1024;

    // Reads the file at path through the file library, replacing what was
    // loaded. A missing or empty file traces "初始化网络buf压缩字典不存在:%s"
    // with the path and leaves the dictionary empty (false).
    bool Load(const char* path);
    // The same from bytes already read; path only names them in the trace.
    bool LoadText(const char* path, const char* bytes, size_t length);
    void Clear();

    // (database number << 16) + table number; -1 when the dictionary is
    // empty or either name is not in it.
    int32_t GetCode(const char* dbName, const char* tableName) const;
    // The name of a number; empty when it has none.
    const char* GetName(uint32_t number) const;
    // The largest number loaded; 0 when nothing is.
    uint32_t GetMaxNumber() const { return m_MaxNumber; }
    size_t Count() const { return m_Pairs; }

    // The process's dictionary: "dbname.dic" in the program's folder, read on
    // first use and kept; read-only afterwards.
    static DbNameDic& Instance();

private:
    std::string m_Names[kMaxNames];
    std::map<std::string, uint32_t> m_Numbers;
    uint32_t m_MaxNumber = 0;
    size_t m_Pairs = 0;
};
