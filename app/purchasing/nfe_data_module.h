// Tdmdfx: the data module of the desk's NF-e machinery, made third at
// start-up (after the main window and Tdm) and kept until the program ends.
// It holds the NF-e component `nfe` with the DANFE printer `danfe` linked to
// it, the document validator `validador`, the file dialogs several windows
// share and the in-memory tables (tables of the engine's "Memory" database
// on the machine-local session). `configuranfe` loads the workstation's NF-e
// settings from "confnf.xml" in the current directory and applies them with
// the company's `confignf` and `sistema` rows.
#pragma once

#include <string>

#include "app/purchasing/dialogs.h"
#include "app/purchasing/module_datasets.h"
#include "lookups/validator.h"
#include "nfe/danfe/danfe_rl.h"
#include "nfe/services/nfe_component.h"
#include "platform/db/data_links.h"

namespace app {

class Tdm;

// One file dialog of the module: its settings, kept from one use to the
// next as a dialog component keeps them, and the entry of Dialogs that
// shows it.
class TFileDialog {
public:
    using TEntry = Choice<std::string> (Dialogs::*)(const TFileDialogSettings &);
    TFileDialog(Dialogs &Windows, TEntry Entry, std::string Filter = {});

    TFileDialogSettings Settings;
    // Shows the dialog. A choice becomes Settings.FileName and gives true;
    // nothing chosen gives false and leaves FileName as it was.
    bool Execute();

private:
    Dialogs &FWindows;
    TEntry FEntry;
};

class Tdmdfx {
public:
    // Sets the components up as the module's form description does; opens
    // nothing.
    Tdmdfx(Tdm &Dm, Dialogs &Windows);
    ~Tdmdfx();
    Tdmdfx(const Tdmdfx &) = delete;
    Tdmdfx &operator=(const Tdmdfx &) = delete;

    // Creates tbldup, tblendereco and tblconf_nf empty. Needs Tdm's machine-local session
    // open (Tdm::DataModuleCreate).
    void DataModuleCreate();
    // Makes one of the in-memory tables below anew, empty and open.
    void CreateDataSet(TModuleTable &Table);
    // Loads "confnf.xml" (writing it with the defaults when it is missing)
    // and applies it, with `confignf` and `sistema`, to `nfe` and `danfe`.
    // A field that is no integer raises rtl::EConvertError and stops there;
    // a file that holds no valid record raises the engine's error.
    void configuranfe();

    Tdm &Dm() const { return FDm; }
    Dialogs &Windows() const { return FWindows; }

    nfe::TDfxNFeDANFeRL danfe;
    nfe::TDfxNFe nfe;
    // IgnorarChar "./-"; the routines of document_checks.h set everything
    // else on each call.
    lookups::TDfxValidador validador;

    // No filter; the new-purchase command opens the invoice file with it.
    TFileDialog Selecionar_arquivo_abrir;
    // "Arquivos XML|*.XML".
    TFileDialog Selecionar_arquivo_salvar;
    // "Bitmaps (*.bmp)|*.bmp".
    TFileDialog selecionar_imagem;
    TFileDialog Selecionar_pasta;

    // The NF-e settings record of "confnf.xml".
    TModuleTable tblconf_nf;
    // Installments built in memory.
    TModuleTable tbldup;
    // Installments of the bulk installment window.
    TModuleTable tblparcelas;
    // An address list, municipality lists, an account list, company data and
    // label-printer settings.
    TModuleTable tblendereco, tblcidades, tblcontas, tblcli, tblconfigetq;

    db::TDataSource dtsparcelas, dtscontas, dtscli, dtscidades, dtsdup, dtsenderecos;

private:
    Tdm &FDm;
    Dialogs &FWindows;
};

} // namespace app
