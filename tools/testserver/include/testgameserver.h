#pragma once
// The loopback test game server: the server side of the game's login,
// token check and room messages, over the runtime's own transport (xlumo)
// and frame format (ioframe). Tests start it in-process on 127.0.0.1 with
// port 0 and read the bound port; the sample game runs it as the program
// testgameserver.
//
// Threads: the server pumps its own transport controller on a thread of its
// own. Everything a test asks (accounts, sends, hooks, what was received) is
// safe from any thread; hooks run on the server's thread.
//
// Secrets: accounts hold PBKDF2-HMAC-SHA256 hashes, never passwords; the RSA
// key pair is made fresh at each start and never leaves the process; the
// server's traces show names and lengths, never passwords, tokens or codes.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testserver
{
// The accounts: user name, user id, salted PBKDF2-HMAC-SHA256 hash. The file
// has one line per account: name, id, iterations, salt and hash in hex,
// separated by tabs.
class Accounts
{
public:
    static constexpr int kIterations = 20000;

    // Adds or replaces an account; false for an empty name or one with a
    // tab, line break or zero byte.
    bool Add(const std::string& name, int64_t userId, const std::string& password);
    // The account's user id when the password is right.
    std::optional<int64_t> Check(const std::string& name, const std::string& password) const;
    bool Has(const std::string& name) const;
    // False when the file cannot be read or a line is malformed (nothing is
    // loaded then).
    bool Load(const std::string& path);
    // Written to a new file beside path and renamed over it, mode 0600.
    bool Save(const std::string& path) const;
    size_t Size() const { return m_accounts.size(); }

private:
    struct Account
    {
        int64_t userId = 0;
        int iterations = kIterations;
        std::string salt; // bytes
        std::string hash; // bytes
    };
    std::map<std::string, Account> m_accounts;
};

// The codes the server puts in "_TokenErrMsg".
enum TokenError : int32_t
{
    kBadAccount = 2001,   // unknown user or wrong password (one code for both)
    kBadLoginCall = 2002, // the login call could not be read
    kUnknownToken = 2003,
    kWrongUser = 2004, // the token belongs to another user id
    kWrongCode = 2005,
    kTokenEnded = 2006, // expired, or ended after three failures
};

// A random password of printable characters from the system's generator.
std::string RandomPassword(size_t length = 20);

// What a login call carries once decrypted: the client's public-key blob
// (for the reply) and "user\tpassword".
struct LoginCall
{
    std::string clientBlob;
    std::string user;
    std::string password;
};
// The decrypted login call: 32-bit blob length, blob, text with its zero.
// False for anything else (lengths beyond the data, no tab, no terminator).
bool ParseLoginCall(const uint8_t* plain, size_t length, LoginCall& out);

// The developer login's 48-byte record.
struct DevLogin
{
    int32_t userId = 0;
    std::string nickname;
    int32_t map = 0, role1 = 0, role2 = 0;
};
bool ParseDevLogin(const char* data, size_t length, DevLogin& out);

// The auction service's side, which the server speaks instead of the
// game's when its options ask for it (a connection of its own, as the
// client's auction connection is).
struct AuctionListing
{
    int64_t id = 0;
    int64_t field1 = 0;
    int32_t entry = 0;
    std::string item; // the packed item's bytes
    int32_t field8 = 0;
    int32_t field11 = 0;
    int32_t field12 = 0;
    int64_t field13 = 0;
    int64_t field15 = 0;
    int32_t field16 = 0;
};
// A listing record as the service writes it (56 bytes and the item), and a
// batch: count, more flag, the records.
std::string AuctionRecord(const AuctionListing& listing);
std::string AuctionBatch(const std::vector<AuctionListing>& listings, int32_t more);

struct AuctionOptions
{
    bool on = false;
    int32_t state = 1;    // "ServiceState" answered to "RequestService"
    int64_t clock = 0;    // the service's clock in that answer (seconds since 1970)
    size_t firstPage = 2; // listings in the first page of a list
    std::vector<AuctionListing> listings;
    // "SetConfig" answers to "RequestConfig": name, value.
    std::vector<std::pair<std::string, float>> config;
};

// One connection's auction desk: the answers to one call (message name and
// data), in order. Lists come page by page: a first page of firstPage
// listings, then a page of the count each follow-up carries.
class AuctionDesk
{
public:
    struct Answer
    {
        std::string function;
        std::string data;
    };
    explicit AuctionDesk(const AuctionOptions& options) : m_options(options) {}
    std::vector<Answer> Call(const std::string& function, const std::string& data);
    int64_t RoleId() const { return m_roleId; }

private:
    std::vector<Answer> page(const std::string& kind, const std::string& reply, size_t count);

    const AuctionOptions& m_options;
    int64_t m_roleId = 0;
    std::map<std::string, size_t> m_cursor;          // next listing of each list kind
    std::string m_lastSearch = "SetAuctionDataList"; // the list FindAuctionData continues
};

// One call the server received.
struct Received
{
    int connection = 0;   // the server's number for the connection (from 1)
    bool devPort = false; // came in on the developer login's port
    std::string target;   // the item name the call was addressed to ("." the connection)
    std::string function; // the name when it is one the server knows, else "#<id>"
    uint32_t id = 0;
    std::string data;
};

// A reply the server is about to send; a hook may hold it back.
struct Reply
{
    int connection = 0;
    std::string target;
    std::string function;
    std::string data;
};

// The sample role the server brings into the world once a game connection
// has entered its room, and the messages that do it.
namespace world
{
struct Role
{
    int32_t roleId = 0;
    std::string name; // GBK bytes as the tables hold them
    int32_t level = 1;
    int32_t mapId = 0;
    int32_t mapType = 0;
    int32_t areaId = 0;
    int32_t teamId = 0;
    float x = 0, y = 0, z = 0, dir = 0; // dir in radians
    // Another player's: its user id, and the circle it walks round its
    // position (walkradius, one point every walkstep ms, walkpoints points
    // a turn; no walk while the radius or the step is 0).
    int32_t userId = 0;
    float walkRadius = 0;
    int32_t walkStepMs = 0;
    int32_t walkPoints = 8;
    // Its life and the most it can have (life, maxlife; no life rows while
    // the maximum is 0).
    int32_t life = 0;
    int32_t maxLife = 0;
    // What it says in the chat once the player is there, and later (in the
    // chat's percent code: %E a space; no markup).
    std::string greeting, later;
    // An NPC's: the object id of its definition (0: none given).
    int32_t objectId = 0;
};
// A file of "key=value" lines ('#' starts a comment): name, role, map and
// area are needed; level, maptype, team, x, y, z, dir, userid, walkradius,
// walkstep, walkpoints, life, maxlife, greeting, later and objectid are
// optional.
// False,
// with the fault in error and out untouched, for an unknown key, a value
// that does not read, a name of 32 bytes or more, map type 5 (its entry
// needs a map index), or a chat text holding '<', '>', '&' or a quote.
bool LoadRole(const std::string& path, Role& out, std::string& error);
// "SelfInit": the 53-byte entry record (the entry parameter and the side
// values 0).
std::string SelfInit(int32_t userId, const Role& r);
// The role's rolesvp row of k_g_server.mdb as a row buffer keyed by its
// field 0: the name (field 3) and the level (field 5).
std::string RoleRow(const Role& r);
// The role's life as row buffers: its rolescp row with the life (field 2),
// and its rolessvp row with the most it can have (field 6, the full life).
std::string LifeRow(const Role& r);
std::string MaxLifeRow(const Role& r);
// The role's role_pos_rote row where it enters: x, y, z (fields 1 to 3)
// and its direction (field 5).
std::string PosRow(const Role& r);
// "SetUserInfo": a value for the window's script, then a row buffer.
std::string SetUserInfo(int32_t attribute, const std::string& rowBuffer);
std::string SetMapId(int32_t mapId);                   // "SetMapID"
std::string LoadRoleOk(int32_t first, int32_t roleId); // "LoadRoleOk"

// "ChatInit" of another player: the head (map type, two empty peer
// addresses) and the share record (user, name, an empty text, role, seven
// zeros, the display byte, position and direction, 25 zero looks; on a
// battle map two values more). A walking role stands at the first point of
// its walk (WalkAt step 0), any other at its own position.
std::string ChatInit(const Role& r);
// Where another player stands at step n of its walk: point n (modulo the
// points of a turn) of the circle round its position, facing along the
// circle (yaw in radians, as "M1" carries it). The role's own position when
// it does not walk.
struct WalkPoint
{
    float x = 0, y = 0, z = 0, yaw = 0;
};
WalkPoint WalkAt(const Role& r, int64_t step);
// "M1": x, y, z and the yaw twice, as halves (10 bytes).
std::string MoveFrame(const WalkPoint& p);
// "M0": serial, state index, x, y, z and the yaw as halves (12 bytes).
std::string StateFrame(uint16_t serial, int16_t state, const WalkPoint& p);
// "NpcInit2" of an NPC: the 13-byte head (name keys -1, 0, 0 and the shown
// byte 1) and the 36-byte init record (object and role id, the spawn place
// and direction as halves, no data id, the area, role value 1, life 100,
// scale 1, mode 0, no fight or boss flag, no init script).
std::string NpcInit2(const Role& r);
// "_stocSyncPos" for an NPC: its position (three floats) and mode 0 (the
// body is set there at once).
std::string NpcPlace(const Role& r);
// "SelfThink": the agent flags (bit 0 the role).
std::string SelfThink(int32_t flags);
} // namespace world

// The server relays a player's recorded commands ("UserCmd") and a simple
// object's position ("SyncPose") to the other game connections, and a character's breakable-parts calls
// ("_stocPartsAmount" to the other connections, "_stocPartsBreaken", "_ctosPartsBreakenRep" and
// "_stocPartsDel" to every connection) to the item they were addressed to:
// its game connections stand in one character group.
class TestGameServer
{
public:
    struct Options
    {
        std::string host = "127.0.0.1";
        int port = 0;     // 0: any free port
        int devPort = -1; // the developer login's port; -1: none, 0: any free port
        // The transport scheme the runtime's connections use.
        std::string scheme = "udp";
        int64_t tokenIdleMs = 10 * 60 * 1000;
        // The clock of token expiry; empty: the monotonic clock.
        std::function<int64_t()> clock;
        // Answer to "_CreateRoom", "_JoinRoom", "_JoinLookerOn": the desk
        // and the result code of the "...Finish" reply.
        int deskResult = 0;
        // Desks announced with "RoomDeskInit" after an accepted "_GSInit"
        // (0: none).
        int roomDesks = 0;
        // The room name sent with "SetRoomName" after "_CheckOK" (empty: none).
        std::string roomName;
        // The peer-to-peer relay's hello answer (a client's public address)
        // on a UDP port: -1 none, 0 a free port.
        int p2pPort = -1;
        // Speak the auction service's side instead of the game's.
        AuctionOptions auction;
        // After an accepted "_GSInit": the role's entry into the world, sent
        // to the item selfTarget of the connection's group ("SelfInit",
        // "SetUserInfo" with its rolesvp row, with its life rows when it
        // has a maximum and with its position row, "SetMapID",
        // "LoadRoleOk").
        std::optional<world::Role> sampleRole;
        std::string selfTarget = "self";
        // Another player in the same room, made known after the sample
        // role with "ChatInit" to the item otherTarget, then walked round
        // its circle: an "M0" to the walking state (otherWalkState) as it
        // sets off, an "M1" at each point, and an "M0" back to the
        // standing state (otherStandState) at each full turn.
        std::optional<world::Role> otherRole;
        std::string otherTarget = "other";
        int16_t otherWalkState = 1;
        int16_t otherStandState = 0;
        // The sample's chat server on the same host (chatPort: -1 none, 0
        // a free port), speaking the chat plug-in's stream: each connection
        // gets chatKey in the clear, then both ways are enciphered with it
        // (40 to 256 bytes, no XML markup: Start refuses another length).
        // A log-in is accepted; then the other player (otherRole, from its
        // user id) says chatGreeting at once and chatLater chatLaterMs
        // later, in the chat's percent code. Each line a client sends is
        // handed to chatHeard on the server's thread.
        int chatPort = -1;
        std::string chatKey;
        std::string chatGreeting;
        std::string chatLater;
        int64_t chatLaterMs = 10000;
        std::function<void(const std::string&)> chatHeard;
        // An NPC in the same room, made known after the other player with
        // "NpcInit2" to the item npcTarget and placed with "_stocSyncPos";
        // this connection then runs its brain ("SelfThink" 1: the connection
        // is the NPC's agent).
        std::optional<world::Role> npcRole;
        std::string npcTarget = "npccharacter";
    };

    explicit TestGameServer(Options options);
    ~TestGameServer();
    TestGameServer(const TestGameServer&) = delete;
    TestGameServer& operator=(const TestGameServer&) = delete;

    // Makes the key pair, listens, starts the thread. False when a key or a
    // listening address failed, or the chat key is one the chat stream
    // refuses.
    bool Start();
    void Stop();
    int Port() const { return m_port; }
    int DevPort() const { return m_devPort; }
    int P2pPort() const { return m_p2pPort; }
    int ChatPort() const { return m_chatPort; }

    Accounts& AccountsForSetUp() { return m_accounts; } // before Start only
    void AddAccount(const std::string& name, int64_t userId, const std::string& password);

    // The server's public-key blob (as "_PubKey" carries it).
    std::string PublicKeyBlob() const;

    // Every call received so far, in order.
    std::vector<Received> ReceivedCalls() const;
    // Waits (at most ms) until a received call satisfies pred.
    bool WaitFor(const std::function<bool(const Received&)>& pred, int ms = 10000) const;
    size_t CountOf(const std::string& function) const;
    // Connections the server has and how many ended.
    int Connections() const;

    // Sends a call to the item target of a connection (0: the latest
    // connection of the game port).
    void Send(int connection, const std::string& target, const std::string& function,
              const std::string& data);

    // Called before each reply; answer false to drop it.
    void SetReplyHook(std::function<bool(const Reply&)> hook);

    // The state of the tokens, for tests.
    struct TokenState
    {
        int64_t userId = 0;
        uint64_t counter = 0;
        int failures = 0;
    };
    std::optional<TokenState> TokenOf(int64_t userId) const;
    size_t TokenCount() const;
    // The addresses the last accepted "_GSInit" carried (24-byte record).
    std::optional<std::string> LastGsInit() const;
    int RefusedGsInits() const;

    // Function names the server knows, for the received log.
    static const char* const kKnownNames[];

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    Accounts m_accounts;
    int m_port = 0;
    int m_devPort = 0;
    int m_p2pPort = 0;
    int m_chatPort = 0;
};
// The server's side of a character's state machine: the eight orders it
// sends, each in its full form and cut short (Short keeps the first n bytes
// of a full form), and the reports it receives, read back.
namespace fsm
{
std::string AIEvent(int32_t value, const std::string& name);                           // "_stocAIEvent"
std::string StartEmitterAtk(int32_t emitterId, int32_t argument);                      // "_StartEmiiterAtk"
std::string TriggerTime(int32_t interval, int32_t step, int32_t limit, int32_t start); // "_SetTriggerTmP"
std::string FaceTo(int32_t roleId);               // "tocFaceToSO": decimal text and its zero
std::string CreateEff(int32_t a, int32_t b);      // "_stocCreateEff"
std::string AwaitState(int32_t value);            // "_stocAwaitState"
std::string SkillState(const std::string& group); // "_stocSetSkillState": text and its zero
// "_stocClearKeyList" carries nothing.
inline std::string Short(const std::string& full, size_t n)
{
    return full.substr(0, n);
}

// A received "M0": sequence, state index, position and yaw as halves, and
// for an NPC body its two switch factors; nothing for any other length.
struct SyncRecord
{
    uint16_t sequence = 0;
    int16_t index = 0;
    float x = 0, y = 0, z = 0, yaw = 0;
    bool npc = false;
    float factor1 = 0, factor2 = 0;
};
std::optional<SyncRecord> ReadSyncRecord(const std::string& data);
// A received "_SendSkillState" (10 bytes).
struct SkillReport
{
    int16_t index = 0;
    int32_t key = 0;
    int32_t group = 0;
};
std::optional<SkillReport> ReadSkillReport(const std::string& data);
// A half's value (binary16 to float, exactly).
float HalfToFloat(uint16_t bits);
} // namespace fsm

// The server's side of a character's buffs: the messages it sends to a
// buff manager (little-endian fields, multipliers in hundredths where the
// field is 16-bit) and the list hash it reads back.
namespace buff
{
std::string SetBuff(uint32_t id, uint32_t seconds, uint8_t count, uint16_t timeMul,
                    uint16_t countMul);                                  // "_SetBuff"
std::string ModifyBuffTNMul(uint32_t id, float timeMul, float countMul); // "_ModifyBuffTNMul"
std::string BuffId(uint32_t id);                                         // "Buff_Del" and "Skill_Use"
// "_DBuffInit": the count, the ids, then the timed pairs (id, seconds).
std::string DBuffInit(const std::vector<uint32_t>& ids,
                      const std::vector<std::pair<uint32_t, uint32_t>>& timed);
// One "_SpBuf" record: spid, CSID, TSKPT and the twelve values.
struct SkillPoints
{
    uint32_t spid = 0;
    uint32_t csid = 0;
    uint8_t total = 0;
    uint8_t values[12] = {};
};
std::string SpBuf(const std::vector<SkillPoints>& records);
// The 20-byte record of a buff list as the client keeps it.
std::string Record(uint32_t id, uint8_t type, uint32_t durationMs, uint8_t count, uint16_t column3,
                   uint16_t timeMul, uint16_t countMul);
// 32-bit FNV-1a of the bytes; what "_GetInitBuf" carries for a list (0 for
// an empty one).
uint32_t ListHash(const std::string& list);
// A received "_GetInitBuf" (4 bytes).
std::optional<uint32_t> ReadGetInitBuf(const std::string& data);
} // namespace buff

// The server's side of a player's skills: the skill binary as the server
// keeps it (base points, second header value, 58-byte specialisation
// records), the messages it sends to a skill manager and the ones it reads
// back, and the hash both sides compute over records and binaries.
namespace skill
{
struct SpecRecord
{
    uint16_t remain = 0;
    uint16_t extra = 0;
    uint8_t id = 0;
    uint8_t order = 0;
    std::vector<uint8_t> levels; // of skill index 1, 2, ... (at most 50)
};
std::string Record(const SpecRecord& r); // 58 bytes
std::string Binary(uint16_t base, uint16_t second, const std::vector<SpecRecord>& records);
// 32-bit FNV-1a of the bytes.
uint32_t Hash(const std::string& bytes);

std::string I32(int32_t v); // "UseSkillSuccess", "LevelUpSucceed", "ClearSkill", "IsTrained"
std::string
I32s(const std::vector<int32_t>& values); // "CutCDTm", "AddOriSkillPoint", "DeleteSP", "...ExtSkillLev"
std::string SendSingleSP(uint32_t kind, const SpecRecord& r);
std::string AddSBSucceed(uint16_t points, uint8_t id, uint8_t order);
std::string HaveNoSkill(uint16_t base, uint16_t second);
std::string VerifyFail(int32_t kind, int32_t id, const std::string& binary);

// A received "SkillVerify" (12 bytes).
struct Verify
{
    uint32_t kind = 0;
    int32_t id = 0;
    uint32_t hash = 0;
};
std::optional<Verify> ReadSkillVerify(const std::string& data);
// A received "CheckSpecialize" (5 bytes).
struct Check
{
    uint8_t id = 0;
    uint32_t hash = 0;
};
std::optional<Check> ReadCheckSpecialize(const std::string& data);
// "GetSpById", "TosUseSkill", "AddSkillBinary", "IsSpecializeExist" (4 bytes).
std::optional<uint32_t> ReadU32(const std::string& data);
// "GetSpecialize" (2 bytes).
std::optional<uint16_t> ReadU16(const std::string& data);
} // namespace skill
} // namespace testserver
