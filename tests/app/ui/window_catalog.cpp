#include "window_catalog.h"

#include <QLabel>
#include <QPlainTextEdit>

#include "app/purchasing/purchase_import.h"
#include "app/ui/login_window.h"
#include "app/ui/main_window.h"
#include "app/ui/message_windows.h"
#include "app/ui/program_ui.h"
#include "company_fixture.h"
#include "nfe/services/nfe_component.h"
#include "test_data.h"

#include <stdexcept>

namespace app::testing {

namespace {

const std::string &Built(const std::string &RunFolder) {
    BuildDemoRunFolder(RunFolder);
    return RunFolder;
}

// What the login window's logic needs, made before the window: shown alone,
// nothing is typed, so its query never runs.
struct LoginParts {
    engine::TDUVUZOQuery Query;
    WindowsUi Ui;
    LoginForm Form{Query, Ui, AcessoEntrar};
};

class LoginAlone : private LoginParts, public Tfrmsenha {
public:
    LoginAlone() : Tfrmsenha(Form) {}
};

// The main window started on the demo company.
void Start(Tfrmprinc &Window, DemoDesk &Desk) {
    Window.SetDesk(Desk.Dm(), Desk.Ui(), Desk.Dlg(), Desk.Suite());
    Window.FormActivate();
    if (!Window.entrou)
        throw std::runtime_error("the main window did not start: " + Desk.LastMessage());
}

// What the invoice import reaches, made before the window that uses it.
struct ImportParts {
    explicit ImportParts(UserInterface &Ui) : Ports{Ui, Component, {}, {}} {}
    nfe::TDfxNFe Component;
    PurchaseImportPorts Ports;
};

class AfterImport : private ImportParts, public Tfrmprinc {
public:
    explicit AfterImport(UserInterface &Ui) : ImportParts(Ui) {}
    void Import(const std::string &Invoice) {
        SetNewPurchase(Ports, [Invoice] { return std::optional<std::string>(Invoice); });
        btnovaClick();
    }
};

} // namespace

DemoDesk::DemoDesk(const std::string &RunFolder) : FFolder(Built(RunFolder)), FMachine(ProgramVersion()) {
    SetCurrentSystemInfo(&FMachine);
    FDm = std::make_unique<Tdm>(FMessages);
    if (!FDm->DataModuleCreate())
        throw std::runtime_error(FMessages.Last);
    // No suite: a local company needs none to start.
    FSession = std::make_unique<TdmSessionFacts>(*FDm);
    FSuite = std::make_unique<TSuiteClient>(SuiteSettings{}, *FSession);
}

DemoDesk::~DemoDesk() {
    SetCurrentSystemInfo(nullptr);
}

const std::vector<WindowEntry> &Windows() {
    static const std::vector<WindowEntry> windows = {
        {"frmprinc",
         [](DemoDesk &Desk) {
             auto window = std::make_unique<Tfrmprinc>();
             Start(*window, Desk);
             return std::unique_ptr<QWidget>(std::move(window));
         }},
        {"frmalerta",
         [](DemoDesk &) {
             auto window = std::make_unique<Tfrmalerta>(1366);
             window->tipo = Question;
             window->alerta1->setText("Gravar a compra ?");
             return std::unique_ptr<QWidget>(std::move(window));
         }},
        {"frmalerta2",
         [](DemoDesk &) {
             auto window = std::make_unique<Tfrmalerta2>();
             window->tipo = Question;
             window->alerta1->setText("Produtos sem custo");
             window->alerta2->setText("Confirma assim mesmo ?");
             window->obs->setPlainText("1 ARROZ\n2 FEIJAO");
             return std::unique_ptr<QWidget>(std::move(window));
         }},
        {"frmaviso",
         [](DemoDesk &) {
             auto window = std::make_unique<Tfrmaviso>();
             window->Aviso->setText("Importando a nota");
             window->avisar->setText("Aguarde");
             return std::unique_ptr<QWidget>(std::move(window));
         }},
        {"frmsenha", [](DemoDesk &) { return std::unique_ptr<QWidget>(std::make_unique<LoginAlone>()); }},
        // "INS - Novo" on the supplier's sample invoice: the new purchase and its items.
        {"frmprinc",
         [](DemoDesk &Desk) {
             auto window = std::make_unique<AfterImport>(Desk.Ui());
             Start(*window, Desk);
             window->Import(testsupport::TestDataPath("nfe/supplier/supplier_invoice_authorised.xml"));
             return std::unique_ptr<QWidget>(std::move(window));
         },
         "frmprinc_import"},
    };
    return windows;
}

} // namespace app::testing
