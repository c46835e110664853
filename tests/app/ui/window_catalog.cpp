#include "window_catalog.h"

#include <QBuffer>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>

#include "app/purchasing/dialogs.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/purchase_import.h"
#include "app/ui/adjustment_window.h"
#include "app/ui/login_window.h"
#include "app/ui/main_window.h"
#include "app/ui/message_windows.h"
#include "app/ui/partner_filter_window.h"
#include "app/ui/partner_picker_window.h"
#include "app/ui/picture_window.h"
#include "app/ui/product_picker_window.h"
#include "app/ui/program_ui.h"
#include "app/ui/similar_products_window.h"
#include "app/ui/small_pickers.h"
#include "company_fixture.h"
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

// What the invoice import reaches, made before the window that uses it: the
// NF-e data module over an open-file dialog that chooses the invoice.
struct ImportParts {
    struct InvoiceDialog : Dialogs {
        std::string Invoice;
        Choice<std::string> Selecionar_arquivo_abrir(const TFileDialogSettings &) override { return Invoice; }
    };
    explicit ImportParts(DemoDesk &Desk) : Dfx(Desk.Dm(), Files), Ports{Desk.Ui(), Dfx, {}, {}} {}
    InvoiceDialog Files;
    Tdmdfx Dfx;
    PurchaseImportPorts Ports;
};

class AfterImport : private ImportParts, public Tfrmprinc {
public:
    explicit AfterImport(DemoDesk &Desk) : ImportParts(Desk) {}
    void Import(const std::string &Invoice) {
        Files.Invoice = Invoice;
        SetNewPurchase(Ports);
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
        {"frmbuscaforma",
         [](DemoDesk &Desk) { return std::unique_ptr<QWidget>(std::make_unique<Tfrmbuscaforma>(Desk.Dm())); }},
        {"frmbuscacest",
         [](DemoDesk &Desk) {
             // As the CEST look-up leaves it: open on its candidate rows.
             Desk.Dm().tblcest.Open();
             return std::unique_ptr<QWidget>(std::make_unique<Tfrmbuscacest>(Desk.Dm()));
         }},
        {"frmsimilar",
         [](DemoDesk &Desk) {
             // As the look-up by similar code leaves it: on a product of a group.
             Tdm &dm = Desk.Dm();
             DescribeProduct(dm, Beans, "Feijoada, tutu e feijao tropeiro", QuarterPicture(160, 160));
             dm.tblprod.Open();
             dm.tblprod.Locate("codigo", db::Variant(Beans));
             return std::unique_ptr<QWidget>(std::make_unique<Tfrmsimilar>(dm));
         }},
        {"frmajusteprod",
         [](DemoDesk &Desk) {
             // On the pending purchase's first item, as the item grid's Enter leaves it.
             struct Adjustment : Dialogs, Tfrmajusteprod {
                 explicit Adjustment(Tdm &Dm) : Tfrmajusteprod(Dm, *this, Ui) {}
                 struct : UserInterface {
                     void alerta(const std::string &) override {}
                 } Ui;
             };
             Tdm &dm = Desk.Dm();
             dm.tblcompra.Open();
             dm.tblcompra.Locate("numero", db::Variant(PendingPurchase));
             dm.tblcompra1.Open();
             auto window = std::make_unique<Adjustment>(dm);
             window->Preenche();
             return std::unique_ptr<QWidget>(std::move(window));
         }},
        {"frmimagem",
         [](DemoDesk &) { return std::unique_ptr<QWidget>(std::make_unique<Tfrmimagem>(QuarterPicture(160, 120))); }},
        // "INS - Novo" on the supplier's sample invoice: the new purchase and its items.
        {"frmprinc",
         [](DemoDesk &Desk) {
             auto window = std::make_unique<AfterImport>(Desk);
             Start(*window, Desk);
             window->Import(testsupport::TestDataPath("nfe/supplier/supplier_invoice_authorised.xml"));
             return std::unique_ptr<QWidget>(std::move(window));
         },
         "frmprinc_import"},
        {"frmbuscaprod",
         [](DemoDesk &Desk) {
             // As "F7 - Associar" opens it for the pending purchase's unlinked item.
             struct Quiet : UserInterface {
                 void alerta(const std::string &) override {}
             };
             static Dialogs windows;
             static Quiet messages;
             TProductPickerRequest item;
             item.edtref = "OL-9";
             item.edtdescricao = "OLEO DE SOJA 900ML";
             item.edtun = "UN";
             item.edtcusto = "          6,00";
             return std::unique_ptr<QWidget>(std::make_unique<Tfrmbuscaprod>(Desk.Dm(), windows, messages, item));
         }},
        {"frmbuscacli",
         [](DemoDesk &Desk) {
             // As the purchase windows open it: every partner, by name.
             struct Quiet : UserInterface {
                 void alerta(const std::string &) override {}
             };
             static Dialogs windows;
             static Quiet messages;
             AddPartner(Desk.Dm(), 2,
                        "'JOAO DA SILVA', 'MERCADO SAO JOAO', 'CAMPINAS', 'www.silva.com.br', TRUE, FALSE");
             AddPartner(Desk.Dm(), 3, "'MARIA APARECIDA', 'MARIA MODAS', 'SILVA JARDIM', '', FALSE, TRUE");
             return std::unique_ptr<QWidget>(
                 std::make_unique<Tfrmbuscacli>(Desk.Dm(), windows, messages, [](int) { return false; }));
         }},
        {"frmfiltro", [](DemoDesk &Desk) { return std::unique_ptr<QWidget>(std::make_unique<Tfrmfiltro>(Desk.Dm())); }},
        {"frmbuscacidades",
         [](DemoDesk &Desk) { return std::unique_ptr<QWidget>(std::make_unique<Tfrmbuscacidades>(Desk.Dm())); }},
        {"frmbuscapgto",
         [](DemoDesk &Desk) { return std::unique_ptr<QWidget>(std::make_unique<Tfrmbuscapgto>(Desk.Dm())); }},
    };
    return windows;
}

std::string QuarterPicture(int Width, int Height) {
    QImage picture(Width, Height, QImage::Format_RGB32);
    QPainter painter(&picture);
    const int half = Width / 2, middle = Height / 2;
    painter.fillRect(0, 0, half, middle, Qt::red);
    painter.fillRect(half, 0, Width - half, middle, Qt::green);
    painter.fillRect(0, middle, half, Height - middle, Qt::blue);
    painter.fillRect(half, middle, Width - half, Height - middle, Qt::yellow);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes.toStdString();
}

void DescribeProduct(Tdm &Dm, int Codigo, const std::string &Aplicacao, const std::string &Foto) {
    engine::TDUVUZOTable products;
    products.SetSessionName(Dm.dbdados.SessionName());
    products.SetDatabaseName(Dm.dbdados.DatabaseName());
    products.SetTableName("produtos");
    products.Open();
    if (!products.Locate("codigo", db::Variant(Codigo)))
        throw std::runtime_error("no product " + std::to_string(Codigo));
    products.Edit();
    products.FieldByName("aplicacao")->SetAsString(Aplicacao);
    products.FieldByName("foto")->SetAsBytes(db::TBytes(Foto.begin(), Foto.end()));
    products.Post();
}

void AddPartner(Tdm &Dm, int Codigo, const std::string &Values) {
    const std::string code = std::to_string(Codigo);
    Dm.qru.Close();
    Dm.qru.SetSQL("select codigo from cliente where codigo=" + code);
    Dm.qru.Open();
    const bool there = !Dm.qru.IsEmpty();
    Dm.qru.Close();
    if (there)
        return;
    Dm.qru.SetSQL("insert into cliente (codigo, nome, fantasia, cidade, pagina, cliente, fornecedor) values (" + code +
                  ", " + Values + ")");
    Dm.qru.ExecSQL();
}

} // namespace app::testing
