// quorvel-server: the database server in the foreground. It reads its
// configuration file, listens for remote sessions and administrators,
// prints every log record as a line (and keeps the newest, numbered from 1,
// for administrators who read the log), and stops cleanly on SIGTERM or
// SIGINT.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/remote/log_record.h"
#include "engine/server/data_server.h"
#include "engine/server/log_ring.h"

using namespace engine;

namespace {

// Printed by --help on standard output and by Fail on standard error. The defaults in parentheses
// are plain text, so a default changed in ReadOptions must be changed here too.
constexpr const char *Usage = R"(Usage: quorvel-server [options]

  --name NAME                 server name (DOVEDA)
  --description TEXT          server description (DUVUZO Database Server)
  --address ADDRESS           address of the main listener (127.0.0.1; "" for every address)
  --port PORT                 main port (12005; 0 takes a free port)
  --threads N                 idle connection threads kept by the main listener (10)
  --admin-address ADDRESS     address of the administration listener (127.0.0.1)
  --admin-port PORT           administration port (12006; 0 takes a free port)
  --admin-threads N           idle threads of the administration listener (1)
  --encrypted-only            refuse connections that are not encrypted
  --encryption-password TEXT  key of encrypted connections and of logins (quirkmonday)
  --config FILE               configuration file, ".scf" added (doveda)
  --config-password TEXT      key of the configuration file (quirkmonday)
  --database NAME=FOLDER      adds the database when the configuration lacks it
  --dead-holder-expires SECONDS
                              seconds a client that lost its connection may keep a
                              transaction or locks others wait for (60; 0: no limit);
                              stored in the configuration
  --max-address-connections N connections one address may hold at once (256; 0: no
                              limit); stored in the configuration
)";

struct TOptions {
    TServerSettings Settings;
    std::vector<std::pair<std::string, std::string>> Databases;
    // Empty means the option was not given and the stored limit stays; 0 is a value of its own and
    // means no limit.
    std::optional<uint16_t> DeadHolderExpires;
    std::optional<uint16_t> MaxAddressConnections;
};

// For command-line mistakes only: it exits with 2, while a failure to start the server makes main
// return 1. ReadOptions runs before the engine exists, so leaving through exit skips no shutdown.
[[noreturn]] void Fail(const std::string &Message) {
    std::cerr << "quorvel-server: " << Message << "\n" << Usage;
    std::exit(2);
}

// Accepts decimal text that strtol reads to its end: "12a" stops at the a and fails, and 70000
// fails for a port. The empty text needs its own test, because strtol gives 0 for it with end at
// the terminator. A number too large for long comes back as the largest long, which the range test
// refuses.
int32_t Number(const std::string &Option, const std::string &Text, int32_t Max) {
    char *end = nullptr;
    long value = std::strtol(Text.c_str(), &end, 10);
    if (Text.empty() || *end != '\0' || value < 0 || value > Max)
        Fail(Option + " takes a number from 0 to " + std::to_string(Max));
    return static_cast<int32_t>(value);
}

// Fills in the defaults, then walks the arguments from left to right. A repeated option overwrites
// its earlier value, except --database, which adds one more entry each time.
TOptions ReadOptions(int argc, char **argv) {
    TOptions options;
    TServerSettings &s = options.Settings;
    s.ServerName = "DOVEDA";
    s.ServerDescription = "DUVUZO Database Server";
    s.ServerMainAddress = "127.0.0.1";
    s.ServerMainPort = 12005;
    s.ServerMainThreadCacheSize = 10;
    s.ServerAdminAddress = "127.0.0.1";
    s.ServerAdminPort = 12006;
    s.ServerAdminThreadCacheSize = 1;
    s.ServerEncryptionPassword = "quirkmonday";
    s.ServerConfigFileName = "doveda";
    s.ServerConfigPassword = "quirkmonday";
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--help") {
            std::cout << Usage;
            std::exit(0);
        }
        // Options without a value must be handled before the next test, which demands a following
        // argument.
        if (option == "--encrypted-only") {
            s.ServerEncryptedOnly = true;
            continue;
        }
        if (i + 1 >= argc)
            Fail("unknown option or missing value: " + option);
        // The next argument is taken as the value whatever it looks like, so "--name --port" names
        // the server "--port". An empty argument is a value too, which --address relies on.
        std::string value = argv[++i];
        if (option == "--name")
            s.ServerName = value;
        else if (option == "--description")
            s.ServerDescription = value;
        else if (option == "--address")
            s.ServerMainAddress = value;
        else if (option == "--port")
            s.ServerMainPort = Number(option, value, 65535);
        else if (option == "--threads")
            s.ServerMainThreadCacheSize = Number(option, value, 1000);
        else if (option == "--admin-address")
            s.ServerAdminAddress = value;
        else if (option == "--admin-port")
            s.ServerAdminPort = Number(option, value, 65535);
        else if (option == "--admin-threads")
            s.ServerAdminThreadCacheSize = Number(option, value, 1000);
        else if (option == "--encryption-password")
            s.ServerEncryptionPassword = value;
        else if (option == "--config")
            s.ServerConfigFileName = value;
        else if (option == "--config-password")
            s.ServerConfigPassword = value;
        else if (option == "--database") {
            size_t equals = value.find('=');
            // Both sides must be non-empty. The split is at the first equals sign, so "a=b=c"
            // gives the name "a" and the folder "b=c". The npos test has to come before equals +
            // 1, which would wrap to 0.
            if (equals == 0 || equals == std::string::npos || equals + 1 == value.size())
                Fail("--database takes NAME=FOLDER");
            options.Databases.emplace_back(value.substr(0, equals), value.substr(equals + 1));
        } else if (option == "--dead-holder-expires")
            options.DeadHolderExpires = static_cast<uint16_t>(Number(option, value, 65535));
        else if (option == "--max-address-connections")
            options.MaxAddressConnections = static_cast<uint16_t>(Number(option, value, 65535));
        else
            Fail("unknown option: " + option);
    }
    return options;
}

// The log: printed as it comes, each line with the record's number in the
// order of all records, and the newest kept for the log-count and
// log-record callbacks.
class TServerLog {
public:
    // Decoding needs no shared state and is done before the lock is taken.
    void Add(const uint8_t *Image) {
        TDataLogRecord record;
        DecodeLogRecord(Image, record);
        // One record at a time, so that the lines keep the records' order.
        std::lock_guard guard(FSection);
        // Storing and printing happen under the same lock, so the number on the line is the one
        // the ring gave this record.
        uint64_t number = FKept.Add(Image);
        static const char *categories[] = {"Information", "Warning", "Error"};
        // The stamp is the time of printing, not one read from the record. localtime hands back
        // shared storage, which the lock protects between calls of Add.
        std::time_t now = std::time(nullptr);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
        std::string line = std::string(stamp) + " " + std::to_string(number) + " [" +
                           (record.Category <= lcError ? categories[record.Category] : "?") + "] " + record.Text;
        // The user is shown only beside an address; a record with a user but no address gets no
        // parentheses.
        if (!record.ClientAddress.empty())
            line += " (" + record.ClientAddress + (record.ClientUser.empty() ? "" : ", " + record.ClientUser) + ")";
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    // Count and Get rely on the ring's own lock and do not wait for a line being printed.
    int32_t Count() { return FKept.Count(); }
    // Number counts from the oldest record kept, not from the printed number: after 5000 records
    // with 4096 kept, 1 gives the record printed as 905. Outside the kept range Image is left
    // unchanged.
    void Get(int32_t Number, uint8_t *Image) { FKept.Get(Number, Image); }

private:
    std::mutex FSection;
    TLogRing FKept;
};

} // namespace

int main(int argc, char **argv) {
    TOptions options = ReadOptions(argc, argv);
    // The signals are taken by sigwait below, never by a handler: every
    // thread started from here on inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // A stop signal that arrives during startup stays pending and is taken as soon as main reaches
    // sigwait.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Declared before the engine, and so destroyed after it: the callbacks below hold a reference
    // to the log, also on the paths that return 1.
    TServerLog log;
    TDataEngine engine;
    RegisterDataEngine(&engine);
    engine.SetIsServer(true);
    TServerCallbacks &callbacks = engine.ServerCallbacks();
    // The log callbacks are set before Initialize, so records raised during startup reach the log
    // as well.
    callbacks.SetServerLogEventCallback(0, [&](TCallbackClientData, const uint8_t *Image) { log.Add(Image); });
    callbacks.SetServerLogCountCallback(0, [&](TCallbackClientData, int32_t &Count) { Count = log.Count(); });
    callbacks.SetServerLogRecordCallback(
        0, [&](TCallbackClientData, int32_t Number, uint8_t *Image) { log.Get(Number, Image); });
    InstallDataServer(engine);
    try {
        engine.Initialize("duvuzo.lck", options.Settings);
        auto *server = dynamic_cast<TDataServer *>(engine.Server());
        TConfiguration &configuration = server->Configuration();
        for (const auto &[name, folder] : options.Databases) {
            std::string description, path;
            // A database the configuration already has keeps its stored folder, even when the
            // option names another one.
            if (configuration.GetDatabase(name, description, path))
                continue;
            bool directoryError = false;
            if (!configuration.AddDatabase(name, "", folder, directoryError)) {
                std::fprintf(stderr, "quorvel-server: cannot add the database %s at %s\n", name.c_str(),
                             folder.c_str());
                return 1;
            }
            std::printf("Database %s added at %s\n", name.c_str(), folder.c_str());
        }
        // Starts from the stored limits, so an option that was not given changes nothing.
        TClientLimits limits = configuration.GetClientLimits();
        limits.DeadHolderExpires = options.DeadHolderExpires.value_or(limits.DeadHolderExpires);
        limits.MaxAddressConnections = options.MaxAddressConnections.value_or(limits.MaxAddressConnections);
        // Skips the write when nothing differs, as when the server is restarted with the same
        // options.
        if (limits != configuration.GetClientLimits())
            configuration.ModifyClientLimits(limits);
        if (configuration.AdminKeepsDefaultPassword())
            std::printf("Warning: the user Admin still has its default password; change it before the server is "
                        "reachable from other machines\n");
        // The listeners start last, after the databases and limits are in place, so no client is
        // served with half of the options applied.
        engine.StartMainServer();
        engine.StartAdminServer();
        // Standard output may be buffered when it is not a terminal, and the lines printed above
        // do not flush themselves as log lines do.
        std::fflush(stdout);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quorvel-server: %s\n", e.what());
        return 1;
    }
    int signal = 0;
    // Blocks the main thread for the server's whole working life. Which of the two signals came
    // does not matter: both lead to the same shutdown.
    sigwait(&stopSignals, &signal);
    // Freeing the server stops both listeners, joins every connection,
    // writes the configuration when it changed and frees the sessions.
    engine.Reset();
    return 0;
}
