// quorvel-danfe-pages <folder>: the invoice whose texts are as long as the
// schema lets them be, exported as a PDF by the DANFE printer in each layout:
// <folder>/danfe_<layout>_max.pdf. scripts/screenshots turns the first page
// of each into a PNG for review by eye.
#include <QGuiApplication>

#include <filesystem>
#include <iostream>

#include "document_fixtures.h"
#include "nfe/danfe/danfe_rl.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::cerr << "usage: quorvel-danfe-pages <folder>\n";
        return 2;
    }
    const std::string folder = std::filesystem::absolute(argv[1]).string();
    QGuiApplication application(argc, argv);
    try {
        std::filesystem::create_directories(folder);
        nfe::TNFe nfe = nfe::testing::MaximumLengthInvoice();
        for (const auto &[layout, name] :
             {std::pair{nfe::tiRetrato, "portrait"}, std::pair{nfe::tiPaisagem, "landscape"},
              std::pair{nfe::tiSimplificado, "simplified"}}) {
            nfe::TDfxNFeDANFeRL danfe;
            danfe.MostraStatus = false;
            danfe.SetTipoDANFE(layout);
            danfe.SetPathPDF(folder + "/");
            danfe.SetNomeDocumento(std::string("danfe_") + name + "_max.pdf");
            danfe.ImprimirDANFEPDF(&nfe);
            std::cout << danfe.ArquivoPDF() << "\n";
        }
    } catch (const std::exception &e) {
        std::cerr << "quorvel-danfe-pages: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
