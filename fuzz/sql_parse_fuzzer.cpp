// Feeds arbitrary bytes to the SQL statement parser as a script, statement
// by statement, on a statement of a real database. Every rejection must be
// an engine error; every accepted statement's own text must parse again.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "engine/sessions/data_session.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/errors/engine_error.h"

using namespace engine;

namespace {

// Inputs past this size add nothing a smaller one cannot reach.
constexpr std::size_t MaxInput = 64 * 1024;
constexpr int MaxStatements = 64;

void Check(bool ok) {
    if (!ok)
        std::abort();
}

struct Setup {
    std::string Folder;
    TDataEngine Engine;
    TDataDirectory *Database = nullptr;

    Setup() {
        char folder[] = "/tmp/sql_parse_fuzzer_XXXXXX";
        Check(::mkdtemp(folder) != nullptr);
        Folder = folder;
        RegisterDataEngine(&Engine);
        Engine.PopulateLocales();
        Engine.Initialize("duvuzo.lck");
        Engine.StartAdminServer();
        Engine.StartMainServer();
        Database = StartDataSession(Engine)->OpenDataDirectory("fuzz", Folder, false);
    }
};

// Parses Text as a script; the texts of the statements it accepted.
std::vector<std::string> ParseScript(TDataDirectory &Database, std::string_view Text, bool &Rejected) {
    std::vector<std::string> texts;
    TQueryStatement statement(Database);
    TExpressionParser &parser = statement.Parser();
    Rejected = false;
    try {
        parser.SetExpression(Text, 1, 1);
        parser.NextToken();
        for (int i = 0; i < MaxStatements && (i == 0 || !parser.CheckToken(tkEnd)); ++i) {
            TDataQuery query(statement);
            query.ParseQuery(parser, nullptr);
            texts.push_back(query.StatementText());
        }
    } catch (const EDUVUZOEngineError &) {
        Rejected = true;
    }
    return texts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static Setup *setup = new Setup;
    if (size > MaxInput)
        return 0;
    bool rejected = false;
    const std::vector<std::string> texts =
        ParseScript(*setup->Database, std::string_view(reinterpret_cast<const char *>(data), size), rejected);
    for (const std::string &text : texts) {
        std::vector<std::string> again = ParseScript(*setup->Database, text, rejected);
        Check(!rejected && again.size() == 1 && again.front() == text);
    }
    return 0;
}
