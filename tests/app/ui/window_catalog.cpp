#include "window_catalog.h"

#include <QApplication>
#include <QBuffer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>

#include "app/purchasing/access_control.h"
#include "app/purchasing/dialogs.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/printed_lists.h"
#include "app/purchasing/purchase_commands.h"
#include "app/purchasing/purchase_import.h"
#include "app/purchasing/purchase_notes.h"
#include "app/purchasing/purchase_reports.h"
#include "app/ui/adjustment_window.h"
#include "app/ui/bulk_installments_window.h"
#include "app/ui/express_purchase_window.h"
#include "app/ui/history_window.h"
#include "app/ui/login_window.h"
#include "app/ui/main_window.h"
#include "app/ui/message_windows.h"
#include "app/ui/notes_window.h"
#include "app/ui/partner_filter_window.h"
#include "app/ui/partner_picker_window.h"
#include "app/ui/partner_window.h"
#include "app/ui/payments_tab.h"
#include "app/ui/picture_window.h"
#include "app/ui/posted_purchase_view.h"
#include "app/ui/posted_purchases_window.h"
#include "app/ui/product_picker_window.h"
#include "app/ui/product_register_window.h"
#include "app/ui/program_ui.h"
#include "app/ui/purchase_picker_window.h"
#include "app/ui/register_pickers_window.h"
#include "app/ui/registry_windows.h"
#include "app/ui/similar_products_window.h"
#include "app/ui/small_pickers.h"
#include "app/ui/tax_class_window.h"
#include "company_fixture.h"
#include "platform/report/preview_window.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_format.h"
#include "scripted_transport.h"
#include "test_data.h"

#include <filesystem>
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

// What the posted-purchase list reaches, made before the window: the NF-e
// data module and the login state of the desk's user.
struct PostedListParts {
    explicit PostedListParts(DemoDesk &Desk) : Dfx(Desk.Dm(), Windows), Acesso(Desk.Dm().qru, Desk.Ui()) {
        Acesso.quementrou = Manager.Codigo;
    }
    Dialogs Windows;
    Tdmdfx Dfx;
    TAccessControl Acesso;
};

// The list on today's posted purchases, the unbilled express one marked.
class PostedList : private PostedListParts, public TFrmcompras {
public:
    explicit PostedList(DemoDesk &Desk)
        : PostedListParts(Desk), TFrmcompras(Desk.Dm(), Dfx, Desk.Suite(), Desk.Ui(), Windows, Acesso) {
        AddPostedPurchases(Desk.Dm());
        Desk.Dm().tblcli.Open();
        FormActivate();
        Desk.Dm().tblcompra.Locate("numero", db::Variant(ExpressUnbilled));
        if (Desk.Dm().tblcompra.FieldByName("nome_computador")->AsString().empty())
            List().Marca();
        Desk.Dm().tblcompra.Locate("numero", db::Variant(PostedImported));
    }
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

// The express purchase's NF-e data module and suite client, made before the window.
struct ExpressParts {
    explicit ExpressParts(DemoDesk &Desk) : Dfx(Desk.Dm(), Windows), Facts(Desk.Dm()), Suite(SuiteSettings{}, Facts) {}
    Dialogs Windows;
    Tdmdfx Dfx;
    TdmSessionFacts Facts;
    TSuiteClient Suite;
};

// The express purchase after a first item: five rice bought from the
// supplier, and the carioca beans of a similar group chosen next.
class ExpressAfterAnItem : private ExpressParts, public Tfrmcompraex {
public:
    explicit ExpressAfterAnItem(DemoDesk &Desk)
        : ExpressParts(Desk), Tfrmcompraex(Desk.Dm(), Dfx, Windows, Desk.Ui(), Suite) {
        Type(edtcodigocli, "1");
        Type(edtdocumento, "NF 2031");
        edtdata->setText("10/12/2026");
        Type(edtref, std::string(RiceGtin));
        Type(edtqtde, "5");
        Type(edtvendacadastro, "29,90");
        Type(edtref, std::string(BeansGtin));
    }

private:
    // Types the text and presses Enter in the edit.
    static void Type(QLineEdit *Edit, const std::string &Text) {
        Edit->setText(QString::fromStdString(Text));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(Edit, &enter);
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

// The purchases as the main window opens them, with every partner for the
// suppliers' names: an earlier window may have left the partners filtered.
void PurchasesWithTheirSuppliers(Tdm &Dm) {
    Dm.tblcli.SetFilteredValue(false);
    OpenPurchaseTables(Dm);
}

// The pages of a printed list, laid out before the preview that shows them.
struct PrintedPages {
    explicit PrintedPages(TPrintedList List) : Model(std::move(List)), Pages(PaginasImpressas(Model)) {}
    TPrintedList Model;
    report::TPagedDocument Pages;
};

report::TPreviewOptions TitledAfter(const report::TPagedDocument &Pages) {
    report::TPreviewOptions options;
    options.Caption = Pages.Titles.front();
    return options;
}

// A printed list's preview as the workstation's preview setting shows it.
class PrintedPreview : private PrintedPages, public report::TPreviewWindow {
public:
    explicit PrintedPreview(TPrintedList List)
        : PrintedPages(std::move(List)), report::TPreviewWindow(Pages, TitledAfter(Pages)) {
        setObjectName(QString::fromStdString(LayoutOf(Model.Layout).Name));
    }
};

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
        {"frm_obs", [](DemoDesk &) { return std::unique_ptr<QWidget>(std::make_unique<Tfrm_obs>()); }},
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
        {"frmcompraex",
         [](DemoDesk &Desk) { return std::unique_ptr<QWidget>(std::make_unique<ExpressAfterAnItem>(Desk)); }},
        {"frmnfcb",
         [](DemoDesk &Desk) {
             // "ENTER  - Abrir" of the posted purchases on one with notes.
             Tdm &dm = Desk.Dm();
             AddPostedExpressPurchases(dm);
             if (!WritePurchaseNotes(Desk.Suite(), std::to_string(PostedPurchase), "Entregar no deposito da rua 7"))
                 throw std::runtime_error("the posted purchase's notes were not written");
             // The list leaves every partner in view, so the supplier's name shows.
             dm.tblcli.SetFilteredValue(false);
             OpenPurchaseTables(dm);
             dm.tblcompra.Refresh();
             if (!dm.tblcompra.Locate("numero", db::Variant(PostedPurchase)))
                 throw std::runtime_error("no posted purchase");
             auto window = std::make_unique<Tfrmnfcb>(dm, Desk.Suite());
             window->FormShow();
             return std::unique_ptr<QWidget>(std::move(window));
         }},
        {"frmbuscacompras",
         [](DemoDesk &Desk) {
             // As the express purchase opens it: the supplier's unbilled express purchases.
             AddPostedExpressPurchases(Desk.Dm());
             auto window = std::make_unique<Tfrmbuscacompras>(Desk.Dm());
             window->filtro = "tipo=1 and lctofinanceiro<>true";
             window->FormShow();
             return std::unique_ptr<QWidget>(std::move(window));
         }},
        {"frmcompras", [](DemoDesk &Desk) { return std::unique_ptr<QWidget>(std::make_unique<PostedList>(Desk)); }},
        {"qrlistanf",
         [](DemoDesk &Desk) {
             // "F5 - Listagem" over the purchases as the main window lists them, without a logo.
             PurchasesWithTheirSuppliers(Desk.Dm());
             TListagemTotais totais{"01/12/2026", "31/12/2026", "260,00", "0,00",   "0,00",
                                    "0,00",       "0,00",       "0,00",   "260,00", "0,00"};
             return std::unique_ptr<QWidget>(std::make_unique<PrintedPreview>(ModeloListagem(Desk.Dm(), totais)));
         }},
        {"qroc",
         [](DemoDesk &Desk) {
             // "CTRL+P - Imprimir" on the pending purchase, with the run folder's logo.
             QImage logo = QImage::fromData(QByteArray::fromStdString(QuarterPicture(160, 120)));
             logo.save(QString::fromStdString(ArquivoLogo), "BMP");
             PurchasesWithTheirSuppliers(Desk.Dm());
             Desk.Dm().tblcompra.Locate("numero", db::Variant(PendingPurchase));
             auto window = std::make_unique<PrintedPreview>(ModeloCompra(Desk.Dm()));
             std::filesystem::remove(ArquivoLogo);
             return std::unique_ptr<QWidget>(std::move(window));
         }},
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

void AddPostedExpressPurchases(Tdm &Dm) {
    const std::string first = std::to_string(PostedPurchase), second = std::to_string(PostedPurchase + 1);
    Dm.qru.Close();
    Dm.qru.SetSQL("select numero from compra where numero=" + first);
    Dm.qru.Open();
    const bool there = !Dm.qru.IsEmpty();
    Dm.qru.Close();
    if (there)
        return;
    for (const std::string &row : {
             "INSERT INTO compra (numero, emissao, data, documento, codigo, status, tipo, lctofinanceiro, "
             "ICMS_VlProd, ICMS_VlFrete, ICMS_VlDesconto, ICMS_VlNF) VALUES (" +
                 first + ", '2026-12-03', '2026-12-04', '7710', 1, 'B', 1, FALSE, 304, 12.5, 4, 312.5)",
             "INSERT INTO compra (numero, emissao, data, documento, codigo, status, tipo, lctofinanceiro, "
             "ICMS_VlProd, ICMS_VlNF) VALUES (" +
                 second + ", '2026-12-08', '2026-12-08', '7745', 1, 'B', 1, FALSE, 51, 51)",
             "INSERT INTO compra1 (numero, codigo, ref, descricao, un, classe, qtde, custo, custoreal, margem, venda) "
             "VALUES (" +
                 first + ", 1, 'ARZ5', 'ARROZ TIPO 1 5KG', 'UN', 'CAMIL', 10, 20, 20.5, 40, 28.7)",
             "INSERT INTO compra1 (numero, codigo, ref, descricao, un, classe, qtde, custo, custoreal, margem, venda) "
             "VALUES (" +
                 first + ", 2, 'FJ1', 'FEIJAO CARIOCA 1KG', 'UN', 'KICALDO', 16, 6.5, 6.75, 30, 8.78)",
             "INSERT INTO compra1 (numero, codigo, ref, descricao, un, classe, qtde, custo, custoreal, margem, venda) "
             "VALUES (" +
                 second + ", 2, 'FJ1', 'FEIJAO CARIOCA 1KG', 'UN', 'KICALDO', 6, 8.5, 8.5, 30, 11.05)",
             "INSERT INTO compra2 (numero, dup, venc, valor, codigo) VALUES (" + first +
                 ", '7710-1', '2027-01-02', 156.25, 1)",
             "INSERT INTO compra2 (numero, dup, venc, valor, codigo) VALUES (" + first +
                 ", '7710-2', '2027-02-01', 156.25, 1)",
         }) {
        Dm.qru.SetSQL(row);
        Dm.qru.ExecSQL();
        Dm.qru.Close();
    }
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

void AddPostedPurchases(Tdm &Dm) {
    Dm.qru.Close();
    Dm.qru.SetSQL("select numero from compra where numero=" + std::to_string(PostedImported));
    Dm.qru.Open();
    const bool there = !Dm.qru.IsEmpty();
    Dm.qru.Close();
    if (there)
        return;
    const std::string today = "'" + rtl::FormatDateTime("yyyy-mm-dd", rtl::CurrentClock().NowLocal()) + "'";
    const struct {
        int Numero;
        const char *Documento;
        int Tipo;
        const char *Billed;
        const char *Total;
    } rows[] = {{PostedImported, "4588", 0, "TRUE", "260"},
                {ExpressUnbilled, "E-12", 1, "FALSE", "80"},
                {ExpressBilled, "E-13", 1, "TRUE", "45.5"}};
    for (const auto &row : rows) {
        Dm.qru.SetSQL("insert into compra (numero, emissao, data, documento, codigo, status, tipo, lctofinanceiro, "
                      "ICMS_VlProd, ICMS_VlNF) values (" +
                      std::to_string(row.Numero) + ", " + today + ", " + today + ", '" + row.Documento + "', " +
                      std::to_string(Supplier) + ", 'B', " + std::to_string(row.Tipo) + ", " + row.Billed + ", " +
                      row.Total + ", " + row.Total + ")");
        Dm.qru.ExecSQL();
    }
    Dm.qru.SetSQL("insert into compra1 (numero, item, codigo, qtde, custo, custoreal, venda) values (" +
                  std::to_string(ExpressUnbilled) + ", 1, " + std::to_string(Rice) + ", 4, 20, 20, 28)");
    Dm.qru.ExecSQL();
    Dm.qru.Close();
}

} // namespace app::testing
