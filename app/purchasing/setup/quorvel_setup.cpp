// quorvel-setup [folder]: sets a run folder up for a first run (the current
// folder when none is named) and says what it created.
#include <iostream>
#include <string>

#include "app/purchasing/workstation_setup.h"
#include "engine/components/components_runtime.h"

int main(int argc, char **argv) {
    if (argc > 2 || (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h"))) {
        std::cout << "usage: quorvel-setup [folder]\n"
                     "Creates the machine-local tables path, configs and histprod in the folder (the current one\n"
                     "when none is named) and, in its data folder \"dados\", the company database with the folders\n"
                     "xml/compras, compras and documentos, and the folder Schemas with the NF-e schemas. What\n"
                     "exists already is left as it is.\n";
        // With two arguments counted, only a help request gets here, which is a success; too many
        // arguments give 2.
        return argc == 2 ? 0 : 2;
    }
    const std::string folder = argc == 2 ? argv[1] : ".";
    try {
        // The runtime must exist before the setup touches the database, and it lives until the end
        // of the try block.
        engine::TComponentsRuntime runtime;
        auto created = app::SetUpRunFolder(folder);
        // Runs after the folder setup and adds its lines to the same list, so that "nothing to do"
        // appears only when neither step created anything.
        for (std::string &line : app::CopyNfeSchemas(QUORVEL_NFE_SCHEMAS, folder))
            created.push_back(std::move(line));
        // Printed after both steps, so a run that fails lists nothing as created and only reports
        // the error.
        for (const std::string &line : created)
            std::cout << "created " << line << "\n";
        if (created.empty())
            std::cout << "nothing to do: " << folder << " is set up already\n";
    } catch (const std::exception &e) {
        std::cerr << "quorvel-setup: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
