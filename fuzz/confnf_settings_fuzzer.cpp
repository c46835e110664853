// Feeds arbitrary bytes to the NF-e data module as the workstation's
// "confnf.xml": the file is loaded into the settings table and its record
// applied to the NF-e component. A load either applies the record or is
// refused with the engine's error (a stream that breaks the format or names
// other fields) or a conversion error (a number that is empty or no
// integer); anything else is a fault.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "app/purchasing/data_module.h"
#include "app/purchasing/nfe_data_module.h"
#include "engine/components/components_runtime.h"
#include "engine/storage/errors/engine_error.h"
#include "platform/rtl/exceptions.h"

namespace {

class SilentUi : public app::UserInterface {
public:
    void alerta(const std::string &) override {}
};

// A run folder of its own, the machine-local session open and the module's
// in-memory tables made, kept for the whole run.
struct Setup {
    std::filesystem::path Folder;
    std::unique_ptr<engine::TComponentsRuntime> Runtime;
    SilentUi Ui;
    std::unique_ptr<app::Tdm> Dm;
    app::Dialogs Windows;
    std::unique_ptr<app::Tdmdfx> Dmdfx;

    Setup() {
        namespace fs = std::filesystem;
        Folder = fs::temp_directory_path() / ("confnf_settings_fuzzer." + std::to_string(::getpid()));
        fs::create_directories(Folder / "temp");
        fs::current_path(Folder);
        Runtime = std::make_unique<engine::TComponentsRuntime>();
        Dm = std::make_unique<app::Tdm>(Ui);
        Dm->sessaolocal.Open();
        Dmdfx = std::make_unique<app::Tdmdfx>(*Dm, Windows);
        Dmdfx->DataModuleCreate();
    }
    ~Setup() {
        Dmdfx.reset();
        Dm.reset();
        Runtime.reset();
        std::error_code ignored;
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
        std::filesystem::remove_all(Folder, ignored);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static Setup setup;
    {
        std::ofstream file("confnf.xml", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    try {
        setup.Dmdfx->ApplySettingsFile();
    } catch (const engine::EDUVUZOEngineError &) {
    } catch (const rtl::EConvertError &) {
    }
    return 0;
}
