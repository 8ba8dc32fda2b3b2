#pragma once
// ComeInFace ("ComeInFace"): the developer's login face. Its page fields
// (text items held by its script variables, or its child items, of the
// names "ip11", "_useNknameE", "user11", "map11", "_role1E", "_role2E") are
// kept between runs in
// "kestrintest.ini" beside the program; "CheckInfo" connects to the test
// server and sends the 48-byte "login" record. A plain connection: no token.
//
// Ours: the key "port" of [Info] chooses the server's port (2007 when
// missing), so that a test server on a free port can stand in.
#include <cstdint>
#include <span>
#include <string>

#include "scrivomembers.h"
#include "xio.h"

class ComeInFace : public XIo
{
    LUMO_SCRIPT_CLASS(ComeInFace, "ComeInFace", XIo, XIo)
    SCRIVO_MEMBER_TABLE(ComeInFace, XIo)

public:
    static constexpr const char* kIniName = "kestrintest.ini";
    static constexpr const char* kDefaultNickname = "测试员";
    static constexpr const char* kDefaultAddress = "127.0.0.1";

    // The login record as it is sent.
    struct Record
    {
        int32_t userId = 0;
        char nickname[30] = {};
        int32_t map = 0;
        int32_t role1 = 0;
        int32_t role2 = 0;
    };

    ComeInFace() = default;
    ~ComeInFace() override = default;

    void OnCreated() override;
    void OnConnected() override;
    bool del() override;
    bool OnDelete() override;
    long netFun(int id, const char* data, IOMSG* msg) override;
    using XIo::netFun;

    void CheckInfo();
    // The 48 bytes of the record, little-endian, gaps zero.
    static std::string Encode(const Record& r);
    const Record& record() const { return m_record; }
    const std::string& receivedText() const { return m_received; }
    static std::span<const int> netFunIds();
    // The settings file's full name.
    static std::string IniPath();

private:
    Item* fieldItem(const char* name, script::VREF& hold);
    std::string field(const char* name);
    void setField(const char* name, const std::string& text);
    void pageToRecord();
    void recordToPage();

    Record m_record;
    std::string m_received;
    std::string m_closingIp; // "ip11" as the face was closed
    bool m_pageRead = false;
};
