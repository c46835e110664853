#include "window_catalog.h"

#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>

#include "app/purchasing/access_control.h"
#include "app/purchasing/dialogs.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/purchase_import.h"
#include "app/ui/adjustment_window.h"
#include "app/ui/bulk_installments_window.h"
#include "app/ui/history_window.h"
#include "app/ui/login_window.h"
#include "app/ui/main_window.h"
#include "app/ui/message_windows.h"
#include "app/ui/partner_filter_window.h"
#include "app/ui/partner_picker_window.h"
#include "app/ui/partner_window.h"
#include "app/ui/payments_tab.h"
#include "app/ui/picture_window.h"
#include "app/ui/product_picker_window.h"
#include "app/ui/product_register_window.h"
#include "app/ui/program_ui.h"
#include "app/ui/register_pickers_window.h"
#include "app/ui/registry_windows.h"
#include "app/ui/similar_products_window.h"
#include "app/ui/small_pickers.h"
#include "app/ui/tax_class_window.h"
#include "company_fixture.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_format.h"
#include "scripted_transport.h"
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

// The product register's NF-e data module, made before the window.
struct RegisterParts {
    explicit RegisterParts(DemoDesk &Desk) : Dfx(Desk.Dm(), Windows) {}
    Dialogs Windows;
    Tdmdfx Dfx;
};

class RegisterOnProduct : private RegisterParts, public Tfrmcadprod {
public:
    explicit RegisterOnProduct(DemoDesk &Desk) : RegisterParts(Desk), Tfrmcadprod(Dfx, Desk.Ui(), Desk.Suite()) {}
};

// Runs a change on the desk's company database.
void CompanySql(Tdm &Dm, const std::string &Sql) {
    Dm.qru.Close();
    Dm.qru.SetSQL(Sql);
    Dm.qru.ExecSQL();
    Dm.qru.Close();
}

// Some movements of the rice: sales over the last days, a posted purchase, a loss.
void RiceMovements(Tdm &Dm) {
    const rtl::TDateTime today = rtl::DateOf(rtl::CurrentClock().NowLocal());
    const auto day = [&](int Back) { return "'" + rtl::FormatDateTime("yyyy-mm-dd", today - Back) + "'"; };
    int numero = 900;
    for (int back : {12, 9, 6, 2, 0}) {
        const std::string n = std::to_string(numero++);
        CompanySql(Dm, "INSERT INTO cupom (numero, data, hora, codigo, vendedor, atendente) VALUES (" + n + ", " +
                           day(back) + ", '10:30:00', 1, 2, 2)");
        CompanySql(Dm, "INSERT INTO cupom1 (numero, codigo, qtde, valor, desconto) VALUES (" + n + ", 1, 3, 28, 5)");
    }
    CompanySql(Dm, "INSERT INTO compra (numero, documento, codigo, status, tipo) VALUES (700, '3980', 1, 'B', 0)");
    CompanySql(Dm, "INSERT INTO compra1 (numero, codigo, qtde, custoreal, venda, baixado, data_compra, "
                   "data_entrada, hora_entrada, codigo_fornecedor) VALUES (700, 1, 20, 20, 28, TRUE, " +
                       day(10) + ", " + day(9) + ", '08:15:00', 1)");
    CompanySql(Dm, "INSERT INTO perdas (numero, data, hora, codigo, ref, descricao, qtde, custo, venda, funcion) "
                   "VALUES (1, " +
                       day(4) + ", '17:00:00', 1, 'ARZ5', 'ARROZ TIPO 1 5KG', 1, 20, 28, 3)");
}

// What the partner register reaches, made before the window: the NF-e data
// module and the login state of the desk's user.
struct PartnerParts {
    explicit PartnerParts(DemoDesk &Desk) : Dfx(Desk.Dm(), Windows), Acesso(Desk.Dm().qru, Desk.Ui()) {}
    Dialogs Windows;
    Tdmdfx Dfx;
    TAccessControl Acesso;
};

class PartnerRegister : private PartnerParts, public Tfrmcadcli {
public:
    explicit PartnerRegister(DemoDesk &Desk)
        : PartnerParts(Desk), Tfrmcadcli(Dfx, Desk.Suite(), Desk.Ui(), Acesso, false) {}
};

// What the registry windows use, made before them: the NF-e data module's
// validator and quiet messages.
struct RegistryParts {
    explicit RegistryParts(DemoDesk &Desk) : Dfx(Desk.Dm(), Windows) {}
    Dialogs Windows;
    Tdmdfx Dfx;
    struct : UserInterface {
        void alerta(const std::string &) override {}
    } Ui;
};

// The federal registry's window after a query: a scripted registry serves a
// captcha picture and the tests' answer page.
class CompanyRegistryQueried : private RegistryParts, public Tfrmconsultacnpjcaptcha {
public:
    explicit CompanyRegistryQueried(DemoDesk &Desk) : RegistryParts(Desk), Tfrmconsultacnpjcaptcha(Dfx, Ui) {
        DfxConsultaCNPJ.SetTransport(std::make_shared<testsupport::ScriptedTransport>([](const net::HttpRequest &r) {
            if (r.Method == "GET")
                return testsupport::Answer(QuarterPicture(180, 50), "image/png");
            return testsupport::Answer(testsupport::ReadTestData("lookups/cnpj_answer.html"),
                                       "text/html; charset=ISO-8859-1");
        }));
        DfxConsultaCNPJ.SetServiceUrl("https://registro.test");
        TRegistryQueryEdits opened;
        opened.cnpj = "11.222.333/0001-81";
        Preset(opened);
        edtcaptcha->setText("AB9");
        Consultar();
    }
};

// The cadastre window as a query of São Paulo's cadastre leaves it.
class CadastreAnswered : private RegistryParts, public Tfrmbuscacnpjsefaz {
public:
    explicit CadastreAnswered(DemoDesk &Desk) : RegistryParts(Desk), Tfrmbuscacnpjsefaz(DeskCadastre(Dfx), Dfx, Ui) {
        Preset({"11222333000181", "110042490114", "PADARIA PAO QUENTE LTDA", "PAO QUENTE", "AV PAULISTA", "1000",
                "CJ 12", "BELA VISTA", "01310100", "S\xC3O PAULO", "SP", "", ""});
    }
};

// The main window on the pending purchase's installments, as F9 shows them,
// or on the edit page of the first.
std::unique_ptr<QWidget> OnPayments(DemoDesk &Desk, bool EditFirst) {
    auto window = std::make_unique<Tfrmprinc>();
    Start(*window, Desk);
    Desk.Dm().tblcompra.Locate("numero", db::Variant(PendingPurchase));
    window->pgcdetalhes->setCurrentWidget(window->TabSheet7);
    window->payments->ShowList();
    if (EditFirst)
        window->payments->btalteraparcelaClick();
    return window;
}

// What the bulk installments reach, made before the window: the NF-e data
// module, whose in-memory table holds them, and the login state.
struct BulkParts {
    explicit BulkParts(DemoDesk &Desk) : Dfx(Desk.Dm(), Windows), Acesso(Desk.Dm().qru, Desk.Ui()) {}
    Dialogs Windows;
    Tdmdfx Dfx;
    TAccessControl Acesso;
};

// As the posted-purchase list's F3 opens it for two marked express
// purchases, after a split by the three-times-thirty plan.
class BulkSplit : private BulkParts, public Tfrmparcelamento {
public:
    explicit BulkSplit(DemoDesk &Desk)
        : BulkParts(Desk),
          Tfrmparcelamento(Desk.Dm(), Dfx, Desk.Ui(), Windows, Acesso,
                           {"PARCELAMENTO DE COMPRA EXPRESSA \r\n"
                            "DOC. Nr.771 DE 01/12/2026 R$          60,00\r\n"
                            "DOC. Nr.772 DE 03/12/2026 R$          40,00\r\n"
                            "TOTAL R$ 100,00 REALIZADO EM 14/12/2026 10:20:30",
                            "         100,00", "772", "03/12/2026", "1", "DISTRIBUIDORA EXEMPLO LTDA"}) {
        Form().gerarparcelas(ThreeTimesThirty, "772", rtl::EncodeDate(2026, 12, 3), 100);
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
        {"frmparcelamento", [](DemoDesk &Desk) { return std::unique_ptr<QWidget>(std::make_unique<BulkSplit>(Desk)); }},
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
        {"frmcadprod",
         [](DemoDesk &Desk) {
             // "F2 - Editar" on a product of a similar group.
             Tdm &dm = Desk.Dm();
             dm.tblprod.Open();
             dm.tblprod.Locate("codigo", db::Variant(Beans));
             auto window = std::make_unique<RegisterOnProduct>(Desk);
             window->Activate();
             return std::unique_ptr<QWidget>(std::move(window));
         }},
        {"frmbuscacf",
         [](DemoDesk &Desk) {
             static Dialogs windows;
             return std::unique_ptr<QWidget>(std::make_unique<Tfrmbuscacf>(Desk.Dm(), windows));
         }},
        {"frmedtcadcf",
         [](DemoDesk &Desk) {
             // As the product register's NCM edit button opens it: on the beans' class.
             Tdm &dm = Desk.Dm();
             dm.tblcf.SetFilteredValue(false);
             dm.tblcf.Open();
             dm.tblcf.Locate("cf", db::Variant("07133319"));
             auto window = std::make_unique<Tfrmedtcadcf>(dm, Desk.Ui());
             window->novo = false;
             return std::unique_ptr<QWidget>(std::move(window));
         }},
        {"frmbuscaanp",
         [](DemoDesk &Desk) { return std::unique_ptr<QWidget>(std::make_unique<Tfrmbuscaanp>(Desk.Dm())); }},
        {"frmbuscagrupo",
         [](DemoDesk &Desk) { return std::unique_ptr<QWidget>(std::make_unique<Tfrmbuscagrupo>(Desk.Dm())); }},
        {"frmhistprod",
         [](DemoDesk &Desk) {
             // The rice's history, built.
             Tdm &dm = Desk.Dm();
             RiceMovements(dm);
             auto window = std::make_unique<Tfrmhistprod>(dm, Desk.Ui());
             window->edtcodigo->setText("1");
             window->edtestoque->setText("10");
             window->FormActivate();
             window->Recalcular();
             return std::unique_ptr<QWidget>(std::move(window));
         }},
        {"frmcadcli",
         [](DemoDesk &Desk) {
             // As "F2 - Alterar" of the partner picker opens it: on the supplier.
             Desk.Dm().tblcli.Open();
             Desk.Dm().tblcli.Locate("codigo", db::Variant(Supplier));
             return std::unique_ptr<QWidget>(std::make_unique<PartnerRegister>(Desk));
         }},
        {"frmconsultacnpjcaptcha",
         [](DemoDesk &Desk) { return std::unique_ptr<QWidget>(std::make_unique<CompanyRegistryQueried>(Desk)); }},
        {"frmbuscacnpjsefaz",
         [](DemoDesk &Desk) { return std::unique_ptr<QWidget>(std::make_unique<CadastreAnswered>(Desk)); }},
        // F9 on the pending purchase: its installments, then the edit page of the first.
        {"frmprinc", [](DemoDesk &Desk) { return OnPayments(Desk, false); }, "frmprinc_pagamentos"},
        {"frmprinc", [](DemoDesk &Desk) { return OnPayments(Desk, true); }, "frmprinc_parcela"},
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
