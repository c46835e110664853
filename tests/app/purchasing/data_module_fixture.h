// A workstation for the data module's tests: a folder made the current
// directory for the test's time, holding the machine-local tables and, in
// "dados", a fresh company database. The schema is installed once per
// program and copied for each test. The test writes the `path` row it needs
// and then makes the data module.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/purchasing/data_module.h"
#include "current_folder.h"
#include "engine/components/components_runtime.h"
#include "loopback_port.h"
#include "platform/rtl/scope_exit.h"
#include "temp_folder.h"

namespace app::testing {

// Keeps every message the data module shows.
class RecordingUi : public UserInterface {
public:
    void alerta(const std::string &Message) override { Messages.push_back(Message); }
    std::vector<std::string> Messages;
};

class Workstation : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

public:
    // Runs SQL on the machine-local tables through a session of the test's own.
    void LocalSql(const std::string &Sql);
    // The `path` row of a local company database in Folder (relative to the
    // workstation's folder), with the given text for `local`.
    void WriteLocalPath(const std::string &Folder = "dados", const std::string &Local = "TRUE");
    // Makes the data module and runs its creation; the result of the creation.
    bool CreateModule();
    // Writes the `path` row of the local company database and makes the module.
    void OpenLocalCompany();
    // Runs SQL on the company database through the module's general query.
    void CompanySql(const std::string &Sql);
    // Opens the local company and runs each statement of Rows on it.
    void CompanyRows(std::span<const char *const> Rows);
    // Runs a select through the general query and gives what Read makes of
    // the field Column of its first row (null when there is no row).
    template <typename TRead> auto CompanyField(const std::string &Sql, const char *Column, TRead Read) {
        FDm->qru.Close();
        FDm->qru.SetSQL(Sql);
        FDm->qru.Open();
        rtl::TAtExit close([this] { FDm->qru.Close(); });
        return Read(FDm->qru.IsEmpty() ? nullptr : FDm->qru.FieldByName(Column));
    }

protected:
    engine::TComponentsRuntime FRuntime;
    testsupport::TempFolder FFolder;
    RecordingUi FUi;
    std::unique_ptr<Tdm> FDm;

private:
    std::optional<testsupport::CurrentFolder> FCurrent;
    static inline testsupport::TempFolder *Templates = nullptr;
};

} // namespace app::testing
