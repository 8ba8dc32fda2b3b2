// The name dictionary (dbnamedic.h).
#include "dbnamedic.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "codepage.h"
#include "ixprobe.h"
#include "qfxmodule.h"
#include "xassert.h"
#include "xleaf.h"

namespace
{
// Items of the text: CR LF and LF count as commas, a lead byte takes its
// trail byte along, every comma and the end close an item (even an empty
// one).
std::vector<std::string> splitItems(const char* bytes, size_t length)
{
    std::vector<std::string> items;
    std::string item;
    for (size_t i = 0; i < length; ++i)
    {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r' && i + 1 < length && bytes[i + 1] == '\n')
            continue; // the LF that follows ends the item
        if (c == ',' || c == '\n')
        {
            items.push_back(std::move(item));
            item.clear();
            continue;
        }
        if (codepage::IsDBCSLeadByte(c))
        {
            // A lead byte as the last byte ends the last item.
            if (i + 1 >= length)
                break;
            item.push_back(char(c));
            item.push_back(bytes[++i]);
            continue;
        }
        item.push_back(char(c));
    }
    items.push_back(std::move(item));
    return items;
}
} // namespace

void DbNameDic::Clear()
{
    for (std::string& name : m_Names)
        name.clear();
    m_Numbers.clear();
    m_MaxNumber = 0;
    m_Pairs = 0;
}

bool DbNameDic::Load(const char* path)
{
    Clear();
    if (!path)
        return false;
    ixleaf* opened = ixleafFactory::getInstance()->open(path, XLEAF_READ, 0);
    xref<ixleaf> file(opened);
    if (opened)
        opened->release(__FILE__, __LINE__, "DbNameDic::Load"); // the reference is the xref's now
    const char* data = file ? file->getData(0) : nullptr;
    int size = file ? file->getSize() : 0;
    if (!data || size <= 0)
    {
        ixprobe::getInstance()->trace("初始化网络buf压缩字典不存在:%s\r\n", path);
        return false;
    }
    return LoadText(path, data, size_t(size));
}

bool DbNameDic::LoadText(const char* path, const char* bytes, size_t length)
{
    Clear();
    if (!bytes || length == 0)
    {
        ixprobe::getInstance()->trace("初始化网络buf压缩字典不存在:%s\r\n", path ? path : "");
        return false;
    }
    std::vector<std::string> items = splitItems(bytes, length);
    xassert(items.size() % 2 == 0, "out.size()%2==0", __FILE__, __LINE__);
    xassert(items.size() < kMaxNames, "out.size()<1024", __FILE__, __LINE__);
    // Only complete pairs are taken.
    for (size_t k = 0; k + 1 < items.size(); k += 2)
    {
        uint32_t number = uint16_t(std::atoi(items[k].c_str()));
        const std::string& name = items[k + 1];
        if (number >= kMaxNames)
        {
            ixprobe::getInstance()->trace("初始化网络buf压缩字典:编号超出范围:%u [%s]\r\n", number,
                                          name.c_str());
            continue;
        }
        m_Names[number] = name;
        m_Numbers[name] = number;
        if (number > m_MaxNumber)
            m_MaxNumber = number;
        ++m_Pairs;
    }
    ixprobe::getInstance()->trace("初始化网络buf压缩字典:%s 条数:%d 最大编号:%d\r\n", path ? path : "",
                                  int(m_Pairs), int(m_MaxNumber));
    return true;
}

int32_t DbNameDic::GetCode(const char* dbName, const char* tableName) const
{
    if (m_Numbers.empty() || !dbName || !tableName)
        return -1;
    auto db = m_Numbers.find(dbName);
    if (db == m_Numbers.end())
        return -1;
    auto table = m_Numbers.find(tableName);
    if (table == m_Numbers.end())
        return -1;
    return int32_t((db->second << 16) + table->second);
}

const char* DbNameDic::GetName(uint32_t number) const
{
    return number < kMaxNames ? m_Names[number].c_str() : "";
}

DbNameDic& DbNameDic::Instance()
{
    // Loaded once, by the first caller; asked for every row buffer.
    static DbNameDic* const dic = []
    {
        auto* loaded = new DbNameDic;
        loaded->Load((qfxGetProgramFolder() + "dbname.dic").c_str());
        return loaded;
    }();
    return *dic;
}
