/*
 * Checks the administration calls of a remote session against a scripted server. A table pairs
 * each call with the request it must send, the reply it is fed and the text its result must give;
 * the Show overloads turn results of different types into such text, so one comparison serves them
 * all. Client and server walk the table in the same order over one connection. Further tests cover
 * the version that first carries a user's connection maximum, refused and short replies, and the
 * fixed-size log record against stored images.
 */
#include "engine/remote/remote_admin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "engine/remote/log_record.h"
#include "engine/remote/remote_session.h"
#include "engine/storage/errors/engine_error.h"
#include "fake_session.h"
#include "scripted_server.h"
#include "session_client.h"
#include "test_data.h"

namespace engine::testing {
namespace {

// The explicit length matters for 0, which must become a string of one zero byte and not an empty
// parameter.
std::string B(uint8_t Value) {
    return std::string(1, static_cast<char>(Value));
}

// Flags as their bytes: "1001" is 01 00 00 01.
std::string Flags(std::string_view Digits) {
    std::string bytes;
    // One byte comes out per digit, so seven days take 7 bytes and twelve months 12. A character
    // other than '1' counts as 0.
    for (char digit : Digits)
        bytes.push_back(digit == '1' ? 1 : 0);
    return bytes;
}

// Returns the text unchanged, which lets the variadic Show below treat strings like other values.
std::string Show(const std::string &Value) {
    return Value;
}
// Being no template, this overload wins over the integral one, which would also accept a bool and
// print it as 1 or 0.
std::string Show(bool Value) {
    return Value ? "true" : "false";
}
// A stream's default format keeps six significant digits and drops trailing zeros: 45000.0 gives
// "45000" and 45321.5 just fits. Expected texts with more digits would never match.
std::string Show(double Value) {
    std::ostringstream text;
    text << Value;
    return text.str();
}
// Going through to_string prints a uint8_t as a number: a day of the month of 33 gives "33", where
// a stream would write the character '!'.
template <typename T> std::enable_if_t<std::is_integral_v<T>, std::string> Show(T Value) {
    return std::to_string(Value);
}
std::string Show(const std::vector<std::string> &Values) {
    std::string text = "[";
    // A size above 1 means that something follows the opening bracket, so the comma is left out
    // before the first value. An empty list gives "[]".
    for (const std::string &value : Values)
        text += (text.size() > 1 ? "," : "") + value;
    return text + "]";
}
// The reverse of Flags, with no separators: the sample's days read 1010100.
template <size_t N> std::string Show(const std::array<bool, N> &Values) {
    std::string text;
    for (bool value : Values)
        text += value ? '1' : '0';
    return text;
}
// The fields stand in the order in which the reply carries them, with the last run at the end, so
// values read into the wrong fields change the text.
std::string Show(const TRemoteEvent &E) {
    return E.Description + " " + Show(E.RunType) + " " + Show(E.StartDate) + " " + Show(E.EndDate) + " " +
           Show(E.StartTime) + " " + Show(E.EndTime) + " " + Show(E.Interval) + " " + Show(E.Days) + " " +
           Show(E.DayOfMonth) + " " + Show(E.DayOfWeek) + " " + Show(E.Months) + " " + Show(E.LastRun);
}
// Follows the order of SampleConfigParams. The brackets keep the two address lists apart, and
// their counts aren't printed.
std::string Show(const TRemoteConfig &C) {
    return Show(C.DenyLogins) + " " + Show(C.MaxConnections) + " " + Show(C.ConnectTimeout) + " " +
           Show(C.DeadSessionInterval) + " " + Show(C.DeadSessionExpires) + " " + Show(C.MaxDeadSessions) + " " +
           C.TempDirectory + " " + Show(C.AuthorizedAddresses) + " " + Show(C.BlockedAddresses);
}
// Empty texts leave only their separators, so a cleared record shows runs of spaces that the
// expected text has to repeat exactly.
std::string Show(const TRemoteSessionInfo &I) {
    return Show(I.SessionID) + " " + Show(I.CreatedOn) + " " + Show(I.LastConnectedOn) + " " + I.UserName + " " +
           I.UserAddress + " " + Show(I.Encrypted) + " " + I.LastUserAddress;
}
// GoldenLogRecords builds the same text from the columns of the data file, so a change of order or
// separator here must be made there too.
std::string Show(const TDataLogRecord &R) {
    return Show(R.DateTime) + " " + Show(R.Category) + " " + Show(R.EventType) + " " + R.Text + " " +
           Show(R.ServerVersion.Raw()) + " " + Show(R.ClientVersion.Raw()) + " " + R.ClientAddress + " " +
           Show(R.ClientEncrypted) + " " + R.ClientUser + " " + Show(R.ClientRequest) + " " + R.ClientRequestName +
           " " + Show(R.ClientThread) + " " + Show(R.ClientSession);
}
// Joins several outputs, such as "pw|buyer|true|12"; with no arguments it gives the empty text
// that rows without a result expect. A single value goes to its own, more specialized overload. It
// must stay below the others, because calls with built-in types find only the overloads declared
// before this template.
template <typename... T> std::string Show(const T &...Values) {
    std::string text;
    bool first = true;
    ((text += (first ? "" : "|") + Show(Values), first = false), ...);
    return text;
}

// The numbers differ from field to field, so two fields swapped on the way show up in the
// comparison.
TRemoteEvent SampleEvent() {
    TRemoteEvent event;
    event.Description = "nightly";
    event.RunType = rtWeekly;
    event.StartDate = 45000;
    event.EndDate = 46000;
    event.StartTime = 0.25;
    event.EndTime = 0.75;
    event.Interval = 90;
    event.Days = {true, false, true, false, true, false, false};
    event.DayOfMonth = 33;
    event.DayOfWeek = 2;
    event.Months = {true, true, false, false, false, false, false, false, false, false, false, true};
    event.LastRun = 45321.5;
    return event;
}

// The wire form of SampleEvent's fields after its name (without the last run).
TParams SampleEventParams() {
    // Each field is a parameter of its own: dates and times as doubles, the interval in two bytes,
    // the run type and both day numbers in one byte, and each set of flags as a single parameter.
    // These bytes must match SampleEvent, so change both together.
    return {"nightly",   B(3),        Bytes(45000.0),       Bytes(46000.0),
            Bytes(0.25), Bytes(0.75), Bytes<uint16_t>(90),  Flags("1010100"),
            B(33),       B(2),        Flags("110000000001")};
}

// Must agree with SampleConfigParams value by value, since one test row compares the bytes sent
// for this object with that list.
TRemoteConfig SampleConfig() {
    TRemoteConfig config;
    config.DenyLogins = true;
    config.MaxConnections = 64;
    config.ConnectTimeout = 120;
    config.DeadSessionInterval = 30;
    config.DeadSessionExpires = 600;
    config.MaxDeadSessions = 10;
    config.TempDirectory = "/var/tmp";
    config.AuthorizedAddresses = {"192.168.*", "10.0.0.1"};
    // The empty list covers the case where a count of 0 is sent with no addresses behind it.
    config.BlockedAddresses = {};
    return config;
}

TParams SampleConfigParams() {
    // Each address list starts with a four-byte count, which tells the reader where it ends: 2 and
    // two addresses, then 0 and nothing more. Without the count the two lists couldn't be told
    // apart.
    return {B(1),
            Bytes<uint16_t>(64),
            Bytes<uint16_t>(120),
            Bytes<uint16_t>(30),
            Bytes<uint16_t>(600),
            Bytes<uint16_t>(10),
            "/var/tmp",
            Bytes<uint32_t>(2),
            "192.168.*",
            "10.0.0.1",
            Bytes<uint32_t>(0)};
}

// One 416-byte record of golden_session.txt and its fields as Show writes them.
struct GoldenLogRecord {
    // Both come from the same line of the file, Shown from its readable columns and Image from its
    // last one, so decoding is checked against values that the decoder didn't produce.
    std::string Shown, Image;
};

std::vector<GoldenLogRecord> GoldenLogRecords() {
    std::istringstream lines(testsupport::ReadTestData("remote/golden_session.txt"));
    std::vector<GoldenLogRecord> records;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        // The file holds other kinds of lines as well, which are passed over here.
        if (kind != "logrecord")
            continue;
        // Fourteen columns follow the kind, split at white space. Texts are therefore stored as
        // hex, where a blank inside them can't shift the columns.
        std::vector<std::string> f(14);
        for (std::string &field : f)
            fields >> field;
        // An empty column would vanish when splitting, so "-" marks an empty text.
        auto text = [](const std::string &Hex) { return Hex == "-" ? std::string() : FromHex(Hex); };
        // The date passes through a double and Show, which gives it the same six-digit rounding as
        // the decoded record. Columns 3, 6, 8 and 10 are hex texts, and column 7 is a 1 or 0 that
        // becomes true or false.
        std::string shown = Show(std::stod(f[0])) + " " + f[1] + " " + f[2] + " " + text(f[3]) + " " + f[4] + " " +
                            f[5] + " " + text(f[6]) + " " + (f[7] == "1" ? "true" : "false") + " " + text(f[8]) + " " +
                            f[9] + " " + text(f[10]) + " " + f[11] + " " + f[12];
        records.push_back({shown, FromHex(f[13])});
    }
    return records;
}

// Run makes the call on the client and returns its result as text for comparison with Expected,
// while the server side checks Code and Request and answers with Reply.
struct AdminRow {
    const char *Name;
    uint16_t Code;
    TParams Request;
    TParams Reply;
    std::function<std::string(TRemoteSession &)> Run;
    std::string Expected;
};

std::vector<AdminRow> AdminRows() {
    using S = TRemoteSession;
    // The first golden image doubles as the reply to GetRemoteLogRecord, whose expected text is
    // the same record's Shown.
    const std::string log = GoldenLogRecords().at(0).Image;
    // Empty braces as the request mean that the call sends no parameters, and as the reply that
    // only success comes back. Lists of names start with a four-byte count.
    return {
        {"GetRemoteUserNames",
         850,
         {},
         {Bytes<uint32_t>(2), "ana", "bia"},
         [](S &s) {
             // The old entry must be gone afterwards: the call replaces the list and doesn't
             // append to it.
             std::vector<std::string> l{"old"};
             s.GetRemoteUserNames(l);
             return Show(l);
         },
         "[ana,bia]"},
        {"GetRemoteUser",
         890,
         {"ana"},
         {"pw", "buyer", B(1), Bytes<uint16_t>(12)},
         [](S &s) {
             std::string p, d;
             bool a;
             uint16_t m;
             s.GetRemoteUser("ana", p, d, a, m);
             return Show(p, d, a, m);
         },
         "pw|buyer|true|12"},
        {"AddRemoteUser",
         860,
         {"bia", "s", "clerk", B(0), Bytes<uint16_t>(5)},
         {},
         [](S &s) {
             // The last parameter, the maximum of 5 in two bytes, goes only to servers from
             // version 409 on, so this row depends on the session being accepted with such a
             // version.
             s.AddRemoteUser("bia", "s", "clerk", false, 5);
             return Show();
         },
         ""},
        {"ModifyRemoteUser",
         870,
         {"bia", "t", "boss", B(1), Bytes<uint16_t>(6)},
         {},
         [](S &s) {
             s.ModifyRemoteUser("bia", "t", "boss", true, 6);
             return Show();
         },
         ""},
        {"ModifyRemoteUserPassword",
         840,
         {"bia", "u"},
         {},
         [](S &s) {
             // Sends just the name and the new password, where ModifyRemoteUser repeats the full
             // set of fields.
             s.ModifyRemoteUserPassword("bia", "u");
             return Show();
         },
         ""},
        {"DeleteRemoteUser",
         880,
         {"bia"},
         {},
         [](S &s) {
             s.DeleteRemoteUser("bia");
             return Show();
         },
         ""},

        {"GetRemoteDatabaseNames",
         900,
         {},
         {Bytes<uint32_t>(1), "sales"},
         [](S &s) {
             std::vector<std::string> l;
             s.GetRemoteDatabaseNames(l);
             return Show(l);
         },
         "[sales]"},
        {"GetRemoteDatabase",
         940,
         {"sales"},
         {"shop data", "/srv/sales"},
         [](S &s) {
             std::string d, p;
             // Description comes before path, in the reply as in the arguments. Both are strings,
             // so only their order tells them apart.
             s.GetRemoteDatabase("sales", d, p);
             return Show(d, p);
         },
         "shop data|/srv/sales"},
        {"AddRemoteDatabase",
         910,
         {"stock", "goods", "/srv/stock"},
         {},
         [](S &s) {
             s.AddRemoteDatabase("stock", "goods", "/srv/stock");
             return Show();
         },
         ""},
        {"ModifyRemoteDatabase",
         920,
         {"stock", "items", "/srv/items"},
         {},
         [](S &s) {
             s.ModifyRemoteDatabase("stock", "items", "/srv/items");
             return Show();
         },
         ""},
        {"DeleteRemoteDatabase",
         930,
         {"stock"},
         {},
         [](S &s) {
             s.DeleteRemoteDatabase("stock");
             return Show();
         },
         ""},
        {"GetRemoteDatabaseUserNames",
         950,
         {"sales"},
         {Bytes<uint32_t>(0)},
         [](S &s) {
             // A count of 0 is a valid answer and must still empty a list that held something.
             std::vector<std::string> l{"old"};
             s.GetRemoteDatabaseUserNames("sales", l);
             return Show(l);
         },
         "[]"},
        {"GetRemoteDatabaseUser",
         990,
         {"sales", "ana"},
         {Bytes<uint32_t>(0x603)},
         [](S &s) {
             // Rights come as one four-byte mask: 0x603 is 1536 + 3 = 1539 in the expected text.
             uint32_t r;
             s.GetRemoteDatabaseUser("sales", "ana", r);
             return Show(r);
         },
         "1539"},
        {"AddRemoteDatabaseUser",
         960,
         {"sales", "bia", Bytes<uint32_t>(1u << drRead | 1u << drBackup)},
         {},
         [](S &s) {
             // The dr constants are bit positions, not masks, and have to be shifted before they
             // are combined.
             s.AddRemoteDatabaseUser("sales", "bia", 1u << drRead | 1u << drBackup);
             return Show();
         },
         ""},
        {"ModifyRemoteDatabaseUser",
         970,
         {"sales", "bia", Bytes<uint32_t>(0x7FF)},
         {},
         [](S &s) {
             // 0x7FF sets the lowest eleven bits, and the mask must arrive unchanged.
             s.ModifyRemoteDatabaseUser("sales", "bia", 0x7FF);
             return Show();
         },
         ""},
        {"DeleteRemoteDatabaseUser",
         980,
         {"sales", "bia"},
         {},
         [](S &s) {
             s.DeleteRemoteDatabaseUser("sales", "bia");
             return Show();
         },
         ""},

        {"GetRemoteProcedureNames",
         901,
         {},
         {Bytes<uint32_t>(1), "Totals"},
         [](S &s) {
             // The codes for procedures are those for databases plus one, from 900 and 901 for the
             // names to 990 and 991 for a user's rights. A call that sends its neighbour's code is
             // caught by the code check.
             std::vector<std::string> l;
             s.GetRemoteProcedureNames(l);
             return Show(l);
         },
         "[Totals]"},
        {"GetRemoteProcedure",
         941,
         {"Totals"},
         {"sums a day"},
         [](S &s) {
             // A procedure has only a description to return, while a database also has a path.
             std::string d;
             s.GetRemoteProcedure("Totals", d);
             return Show(d);
         },
         "sums a day"},
        {"AddRemoteProcedure",
         911,
         {"Close", "closes a day"},
         {},
         [](S &s) {
             s.AddRemoteProcedure("Close", "closes a day");
             return Show();
         },
         ""},
        {"ModifyRemoteProcedure",
         921,
         {"Close", "ends a day"},
         {},
         [](S &s) {
             s.ModifyRemoteProcedure("Close", "ends a day");
             return Show();
         },
         ""},
        {"DeleteRemoteProcedure",
         931,
         {"Close"},
         {},
         [](S &s) {
             s.DeleteRemoteProcedure("Close");
             return Show();
         },
         ""},
        {"GetRemoteProcedureUserNames",
         951,
         {"Totals"},
         {Bytes<uint32_t>(2), "ana", "bia"},
         [](S &s) {
             std::vector<std::string> l;
             s.GetRemoteProcedureUserNames("Totals", l);
             return Show(l);
         },
         "[ana,bia]"},
        {"GetRemoteProcedureUser",
         991,
         {"Totals", "ana"},
         {Bytes<uint32_t>(1)},
         [](S &s) {
             uint32_t r;
             s.GetRemoteProcedureUser("Totals", "ana", r);
             return Show(r);
         },
         "1"},
        {"AddRemoteProcedureUser",
         961,
         {"Totals", "bia", Bytes<uint32_t>(1u << prExecute)},
         {},
         [](S &s) {
             s.AddRemoteProcedureUser("Totals", "bia", 1u << prExecute);
             return Show();
         },
         ""},
        {"ModifyRemoteProcedureUser",
         971,
         {"Totals", "bia", Bytes<uint32_t>(0)},
         {},
         [](S &s) {
             // Having no rights is sent as four zero bytes; the parameter isn't left out.
             s.ModifyRemoteProcedureUser("Totals", "bia", 0);
             return Show();
         },
         ""},
        {"DeleteRemoteProcedureUser",
         981,
         {"Totals", "bia"},
         {},
         [](S &s) {
             s.DeleteRemoteProcedureUser("Totals", "bia");
             return Show();
         },
         ""},

        {"GetRemoteEventNames",
         1000,
         {},
         {Bytes<uint32_t>(1), "Nightly"},
         [](S &s) {
             std::vector<std::string> l;
             s.GetRemoteEventNames(l);
             return Show(l);
         },
         "[Nightly]"},
        {"GetRemoteEvent",
         1040,
         {"Nightly"},
         [] {
             // The lambda is called on the spot to build the reply: the eleven sample fields and,
             // as a twelfth, the last run, which exists only in this direction.
             TParams p = SampleEventParams();
             p.push_back(Bytes(45321.5));
             return p;
         }(),
         [](S &s) {
             TRemoteEvent e;
             s.GetRemoteEvent("Nightly", e);
             return Show(e);
         },
         "nightly 3 45000 46000 0.25 0.75 90 1010100 33 2 110000000001 45321.5"},
        {"AddRemoteEvent",
         1010,
         [] {
             // The event's name leads and the eleven sample fields follow. SampleEvent also sets a
             // last run, but it must not appear in the request.
             TParams p{"Nightly"};
             for (auto &x : SampleEventParams())
                 p.push_back(x);
             return p;
         }(),
         {},
         [](S &s) {
             s.AddRemoteEvent("Nightly", SampleEvent());
             return Show();
         },
         ""},
        {"ModifyRemoteEvent",
         1020,
         [] {
             // The same parameters as for adding, so only the code 1020 tells the server that an
             // existing event is meant.
             TParams p{"Nightly"};
             for (auto &x : SampleEventParams())
                 p.push_back(x);
             return p;
         }(),
         {},
         [](S &s) {
             s.ModifyRemoteEvent("Nightly", SampleEvent());
             return Show();
         },
         ""},
        {"DeleteRemoteEvent",
         1030,
         {"Nightly"},
         {},
         [](S &s) {
             s.DeleteRemoteEvent("Nightly");
             return Show();
         },
         ""},

        {"GetRemoteConfig",
         1060,
         {},
         SampleConfigParams(),
         [](S &s) {
             // The list that is the reply here is the request of the next row, which holds reading
             // and writing to one layout.
             TRemoteConfig c;
             s.GetRemoteConfig(c);
             return Show(c);
         },
         "true 64 120 30 600 10 /var/tmp [192.168.*,10.0.0.1] []"},
        {"ModifyRemoteConfig",
         1050,
         SampleConfigParams(),
         {},
         [](S &s) {
             s.ModifyRemoteConfig(SampleConfig());
             return Show();
         },
         ""},
        {"GetRemoteLogCount", 1070, {}, {Bytes<int32_t>(12)}, [](S &s) { return Show(s.GetRemoteLogCount()); }, "12"},
        {"GetRemoteLogRecord",
         1080,
         {Bytes<int32_t>(3)},
         {log},
         [](S &s) { return Show(s.GetRemoteLogRecord(3)); },
         GoldenLogRecords().at(0).Shown},

        {"StartRemoteServer",
         1110,
         {},
         {},
         [](S &s) {
             s.StartRemoteServer();
             return Show();
         },
         ""},
        {"StopRemoteServer",
         1120,
         {},
         {},
         [](S &s) {
             s.StopRemoteServer();
             return Show();
         },
         ""},
        {"GetRemoteServerName", 1090, {}, {"main"}, [](S &s) { return s.GetRemoteServerName(); }, "main"},
        {"GetRemoteServerDescription",
         1100,
         {},
         {"the shop's"},
         [](S &s) { return s.GetRemoteServerDescription(); },
         "the shop's"},
        {"GetRemoteMainAddress", 1170, {}, {""}, [](S &s) { return s.GetRemoteMainAddress(); }, ""},
        {"GetRemoteAdminAddress", 1180, {}, {"10.0.0.2"}, [](S &s) { return s.GetRemoteAdminAddress(); }, "10.0.0.2"},
        {"GetRemoteMainPort",
         1150,
         {},
         {Bytes<int32_t>(12005)},
         [](S &s) { return Show(s.GetRemoteMainPort()); },
         "12005"},
        {"GetRemoteAdminPort",
         1160,
         {},
         {Bytes<int32_t>(12006)},
         [](S &s) { return Show(s.GetRemoteAdminPort()); },
         "12006"},
        {"GetRemoteMainThreadCacheSize",
         1171,
         {},
         {Bytes<int32_t>(10)},
         [](S &s) { return Show(s.GetRemoteMainThreadCacheSize()); },
         "10"},
        {"GetRemoteAdminThreadCacheSize",
         1181,
         {},
         {Bytes<int32_t>(2)},
         [](S &s) { return Show(s.GetRemoteAdminThreadCacheSize()); },
         "2"},
        {"GetRemoteUpTime", 1130, {}, {Bytes<int64_t>(-1)}, [](S &s) { return Show(s.GetRemoteUpTime()); }, "-1"},
        {"GetRemoteMemoryUsage", 1140, {}, {Bytes(2.5)}, [](S &s) { return Show(s.GetRemoteMemoryUsage()); }, "2.5"},
        {"GetRemoteDateTime", 1240, {}, {Bytes(45322.5)}, [](S &s) { return Show(s.GetRemoteDateTime()); }, "45322.5"},
        {"GetRemoteUTCDateTime",
         1250,
         {},
         {Bytes(45321.5)},
         [](S &s) { return Show(s.GetRemoteUTCDateTime()); },
         "45321.5"},
        {"GetRemoteSessionCount",
         1190,
         {},
         {Bytes<int32_t>(4)},
         [](S &s) { return Show(s.GetRemoteSessionCount()); },
         "4"},
        {"GetRemoteConnectedSessionCount",
         1200,
         {},
         {Bytes<int32_t>(3)},
         [](S &s) { return Show(s.GetRemoteConnectedSessionCount()); },
         "3"},
        {"GetRemoteSessionInfo",
         1210,
         {Bytes<int32_t>(1)},
         {B(1), Bytes<int32_t>(99), Bytes(45000.5), Bytes(45001.0), "ana", "10.0.0.9", B(1), "10.0.0.8"},
         [](S &s) {
             // The first byte of the reply says whether the session exists; the record's fields
             // follow only if it is 1.
             TRemoteSessionInfo i;
             bool f = s.GetRemoteSessionInfo(1, i);
             return Show(f, i);
         },
         "true|99 45000.5 45001 ana 10.0.0.9 true 10.0.0.8"},
        {"GetRemoteSessionInfo of no session",
         1210,
         {Bytes<int32_t>(0)},
         {B(0)},
         [](S &s) {
             // The reply is a lone 0 byte, and the call must reset the record: "stale" disappears
             // and the numbers read 0. In the expected text the three spaces surround two empty
             // strings, and the trailing one stands before the empty last address.
             TRemoteSessionInfo i;
             i.UserName = "stale";
             bool f = s.GetRemoteSessionInfo(0, i);
             return Show(f, i);
         },
         "false|0 0 0   false "},
        {"DisconnectRemoteSession",
         1220,
         {Bytes<int32_t>(99)},
         {B(1)},
         [](S &s) { return Show(s.DisconnectRemoteSession(99)); },
         "true"},
        {"RemoveRemoteSession",
         1230,
         {Bytes<int32_t>(98)},
         {B(0)},
         [](S &s) { return Show(s.RemoveRemoteSession(98)); },
         "false"},
    };
}

TEST(RemoteAdministration, EveryOperationSendsAndReadsItsParameters) {
    // Both sides use this one table, the script through a reference, so it is built before the
    // server and outlives it.
    std::vector<AdminRow> rows = AdminRows();
    TScriptedServer server({[&](TScriptedPeer &peer) {
        peer.AcceptSession();
        // The script has no way to look up a row; it counts on the client making the calls in
        // table order. A call that sent two requests or none would put all later rows out of step.
        for (const AdminRow &row : rows) {
            TScriptedRequest request = peer.ReadRequest();
            EXPECT_EQ(request.Header.RequestCode, row.Code) << row.Name;
            EXPECT_EQ(request.Params, row.Request) << row.Name;
            peer.Reply(0, row.Reply);
        }
        // After the last row no request may be left over, only the end of the connection.
        EXPECT_TRUE(peer.ReadFrame().empty());
    }});
    {
        // Leaving this scope destroys the client, which ends the connection and lets the script
        // finish before Join.
        TSessionClient client(server.Port());
        client.Open();
        for (const AdminRow &row : rows)
            EXPECT_EQ(row.Run(client.Session), row.Expected) << row.Name;
    }
    server.Join();
}

TEST(RemoteAdministration, UserMaximumConnectionsTravelOnlyFrom409) {
    // The two versions lie on either side of the limit: 408 must work without the maximum and 409
    // with it.
    for (int64_t version : {408, 409}) {
        bool gated = version >= 409;
        TParams add, get;
        TScriptedServer server({[&](TScriptedPeer &peer) {
            // The version is set by hand here, so the login that follows has to be read and
            // answered by the script as well.
            peer.AcceptConnect({.Version = EngineVersion(version)});
            peer.ReadLogin();
            peer.Reply(0);
            add = peer.ReadRequest().Params;
            peer.Reply(0);
            get = peer.ReadRequest().Params;
            // The reply is cut to fit the announced version: three values for 408 and a fourth,
            // the maximum of 7, for 409.
            TParams reply{"pw", "buyer", B(0)};
            if (gated)
                reply.push_back(Bytes<uint16_t>(7));
            peer.Reply(0, reply);
            EXPECT_TRUE(peer.ReadFrame().empty());
        }});
        // Starts at 0, which neither version may leave behind, so both 7 and 100 can only have
        // come from the call.
        uint16_t maxConnections = 0;
        {
            TSessionClient client(server.Port());
            client.Open();
            client.Session.AddRemoteUser("bia", "s", "clerk", false, 5);
            std::string password, description;
            bool administrator = true;
            client.Session.GetRemoteUser("bia", password, description, administrator, maxConnections);
        }
        // The script writes add and get, so they are read only once it has ended.
        server.Join();
        TParams expected{"bia", "s", "clerk", B(0)};
        if (gated)
            expected.push_back(Bytes<uint16_t>(5));
        EXPECT_EQ(add, expected) << version;
        EXPECT_EQ(get, TParams{"bia"});
        // With 408 the reply holds no maximum and the client fills in 100; with 409 it takes the 7
        // that was sent.
        EXPECT_EQ(maxConnections, gated ? 7 : 100) << version;
    }
}

TEST(RemoteAdministration, ARefusalRaisesTheServersErrorAndLeavesTheOutputsEmpty) {
    TScriptedServer server({[](TScriptedPeer &peer) {
        peer.AcceptSession();
        peer.ReadRequest();
        peer.Refuse(DUVUZO_REMOTENOUSER);
        // The second request comes over the same connection: a refusal ends the call but not the
        // session.
        peer.ReadRequest();
        // A reply cut short of its last value.
        peer.Reply(0, {"shop data"});
        EXPECT_TRUE(peer.ReadFrame().empty());
    }});
    // Declared after the server and therefore destroyed before it, which ends the connection that
    // the script's last read waits for.
    TSessionClient client(server.Port());
    client.Open();
    // Stale values show whether a failed call clears its outputs; with empty ones the check below
    // would prove nothing.
    std::string password = "stale", description = "stale";
    bool administrator = true;
    uint16_t maxConnections = 9;
    EXPECT_EQ(
        ErrorOf([&] { client.Session.GetRemoteUser("nobody", password, description, administrator, maxConnections); }),
        DUVUZO_REMOTENOUSER);
    // A refusal clears all four outputs, down to false and 0. The 100 used for older servers
    // doesn't appear here.
    EXPECT_EQ(Show(password, description, administrator, maxConnections), "||false|0");
    std::string path = "stale";
    description = "stale";
    // Two values are due and one arrives. The description that did arrive is dropped too, so the
    // caller never sees half a result.
    EXPECT_EQ(ErrorOf([&] { client.Session.GetRemoteDatabase("sales", description, path); }), DUVUZO_UNCOMPRESS);
    EXPECT_EQ(Show(description, path), "|");
}

// The records of golden_session.txt, packed by
// tests/data/remote/make_golden_session.py with Python's struct.
TEST(RemoteAdministration, LogRecordsRoundTripTheGoldenBytes) {
    std::vector<GoldenLogRecord> records = GoldenLogRecords();
    ASSERT_EQ(records.size(), 3u);
    for (const GoldenLogRecord &golden : records) {
        // Checked first because the decoder gets a bare pointer and can't tell how many bytes lie
        // behind it.
        ASSERT_EQ(golden.Image.size(), LogRecordSize);
        TDataLogRecord record;
        DecodeLogRecord(reinterpret_cast<const uint8_t *>(golden.Image.data()), record);
        EXPECT_EQ(Show(record), golden.Shown);
        // The fill of 0xEE exposes bytes that the encoder leaves unwritten, such as the unused
        // room behind a short text. They would differ from the golden image, which is compared
        // whole.
        std::string image(LogRecordSize, '\xEE');
        EncodeLogRecord(record, reinterpret_cast<uint8_t *>(image.data()));
        EXPECT_EQ(image, golden.Image);
    }
}

TEST(RemoteAdministration, LogRecordTextsAreClampedToTheirRoom) {
    // Starts from a sound record, so the raised length byte is its only fault: it claims 200
    // characters where 30 have room.
    std::string image = GoldenLogRecords().at(0).Image;
    // The user's room is 30 characters; its length byte sits at 344.
    image[344] = static_cast<char>(200);
    TDataLogRecord record;
    DecodeLogRecord(reinterpret_cast<const uint8_t *>(image.data()), record);
    // The claimed length is cut to the room available, while the characters in front are read as
    // usual.
    EXPECT_EQ(record.ClientUser.size(), MaxLogUserLength);
    EXPECT_EQ(record.ClientUser.substr(0, 3), "ana");
    EXPECT_EQ(record.ClientRequest, 20) << "the field after it is untouched";

    // Now the encoder's side: 80 and 300 characters exceed the room of their fields and must be
    // cut when written.
    record.ClientAddress = std::string(80, 'a');
    record.Text = std::string(300, 't');
    std::string written(LogRecordSize, '\0');
    EncodeLogRecord(record, reinterpret_cast<uint8_t *>(written.data()));
    TDataLogRecord back;
    DecodeLogRecord(reinterpret_cast<const uint8_t *>(written.data()), back);
    // Reading the record back shows both texts cut to exactly their maximum, not dropped and not
    // shortened further.
    EXPECT_EQ(back.ClientAddress, std::string(MaxLogAddressLength, 'a'));
    EXPECT_EQ(back.Text, std::string(MaxLogTextLength, 't'));
    // The flag keeps its value although two overlong texts were written into the same record.
    EXPECT_EQ(back.ClientEncrypted, record.ClientEncrypted);
}

} // namespace
} // namespace engine::testing
