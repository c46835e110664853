// The desk's main road on the real windows, offscreen, driven by keys and
// clicks as a new user would: a run folder set up from nothing, the program's
// windows made on it as the program makes them, a supplier's invoice bought
// with "INS - Novo", its items turned into products or linked to one the user
// registered before, a price typed in the adjustment, the total split by the
// 3x30 plan from the payments page, the purchase posted with F6 and its DANFE
// printed, then the posted purchase found in the F10 list, its DANFE printed
// from there and its posting reversed. Stock, cost, price and payables are checked against values worked
// out here from the invoice (read by libxml2, not by the desk's reader) and
// the typed price. Every modal window is acted on once it is the active one,
// never after a time, and each step leaves a picture in build/screenshots/road.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "app/purchasing/data_module.h"
#include "app/purchasing/item_commands.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/purchase_import.h"
#include "app/purchasing/purchase_posting.h"
#include "app/purchasing/purchase_reversal.h"
#include "app/purchasing/schema_folder.h"
#include "app/purchasing/suite_client.h"
#include "app/purchasing/system_info.h"
#include "app/purchasing/workstation_setup.h"
#include "app/ui/main_window.h"
#include "app/ui/message_windows.h"
#include "app/ui/payments_tab.h"
#include "app/ui/posted_purchases_window.h"
#include "app/ui/program_ui.h"
#include "app/ui/windows_dialogs.h"
#include "current_folder.h"
#include "engine/components/components_runtime.h"
#include "engine/components/query_component.h"
#include "invoice_xpath.h"
#include "pdf_text.h"
#include "qt_application.h"
#include "temp_folder.h"
#include "test_data.h"

namespace app {
namespace {

namespace fs = std::filesystem;

const std::string Invoice = "nfe/supplier/supplier_invoice_authorised.xml";

// The real windows, but the open-file dialog answers with the invoice.
class RoadDialogs : public WindowsDialogs {
public:
    using WindowsDialogs::WindowsDialogs;
    std::string Chosen;
    Choice<std::string> Selecionar_arquivo_abrir(const TFileDialogSettings &) override { return Chosen; }
};

// Acts on the modal windows of the road in their order: each expected window
// is acted on once it is the active modal window; any other modal window is
// noted with its texts and closed, so that a surprise fails the test instead
// of stopping it.
class ModalDriver {
public:
    ModalDriver() {
        FPoll.setInterval(5);
        QObject::connect(&FPoll, &QTimer::timeout, [this] { Poll(); });
        FPoll.start();
    }
    void Expect(const char *Name, std::function<void(QWidget &)> Act) { FExpected.push_back({Name, std::move(Act)}); }
    bool Done() const { return FExpected.empty(); }
    std::vector<std::string> Seen, Unexpected;

private:
    void Poll() {
        QWidget *modal = QApplication::activeModalWidget();
        // A window is met once; the please-wait notice is no dialog to answer.
        if (!modal || !modal->isVisible() || modal->property("roadMet").toBool() || modal->objectName() == "frmaviso")
            return;
        modal->setProperty("roadMet", true);
        const std::string name = modal->objectName().toStdString();
        if (!FExpected.empty() && FExpected.front().first == name) {
            auto act = std::move(FExpected.front().second);
            FExpected.pop_front();
            Seen.push_back(name);
            act(*modal);
            return;
        }
        std::string texts = name;
        for (QLabel *label : modal->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                texts += " | " + label->text().toStdString();
        Unexpected.push_back(texts);
        modal->close();
    }
    QTimer FPoll;
    std::deque<std::pair<std::string, std::function<void(QWidget &)>>> FExpected;
};

std::string ShotsFolder() {
    // tests/data/ -> the repository's build/screenshots/road.
    const fs::path root = fs::path(testsupport::TestDataPath("")).parent_path().parent_path().parent_path();
    const fs::path folder = root / "build" / "screenshots" / "road";
    fs::create_directories(folder);
    return folder.string();
}

double Round2(double Value) {
    return std::round(Value * 100) / 100;
}

// A date "yyyy-mm-dd" moved on by Days, as "dd/mm/yyyy".
std::string DayAfter(const std::string &Iso, int Days) {
    using namespace std::chrono;
    const year_month_day start{year{std::stoi(Iso.substr(0, 4))}, month{unsigned(std::stoi(Iso.substr(5, 2)))},
                               day{unsigned(std::stoi(Iso.substr(8, 2)))}};
    const year_month_day d{sys_days{start} + days{Days}};
    // Room for any year the type holds, so the text is never cut.
    char text[16];
    std::snprintf(text, sizeof text, "%02u/%02u/%04d", unsigned(d.day()), unsigned(d.month()), int(d.year()));
    return text;
}

struct ProductRow {
    double Qtde, Custo, Venda;
};

class MainRoadOnTheWindows : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureQtApplication();
        SetCurrentSystemInfo(&FMachine);
        FShots = ShotsFolder();
        FDriver.emplace(); // its timer needs the application
    }
    void TearDown() override {
        if (FWindow)
            FWindow->close();
        FWindow.reset();
        FDmdfx.reset();
        FSuite.reset();
        FDialogs.reset();
        FDm.reset();
        FUi.reset();
        FHere.reset();
        SetCurrentSystemInfo(nullptr);
    }

    // The program's start, as its main does, on the run folder.
    void StartProgram() {
        FHere = std::make_unique<testsupport::CurrentFolder>(FRun.Path());
        FWindow = std::make_unique<Tfrmprinc>();
        FUi = std::make_unique<WindowsUi>(FWindow.get());
        FDm = std::make_unique<Tdm>(*FUi);
        FDialogs = std::make_unique<RoadDialogs>(FWindow.get(), FUi.get());
        FFacts = std::make_unique<TdmSessionFacts>(*FDm);
        FSuite = std::make_unique<TSuiteClient>(ReadSuiteSettings(SuiteSettingsFile), *FFacts);
        ASSERT_TRUE(FDm->DataModuleCreate());
        FDmdfx = std::make_unique<Tdmdfx>(*FDm, *FDialogs);
        FDmdfx->DataModuleCreate();
        FDialogs->SetDesk(*FDmdfx, *FSuite);
        FWindow->SetDesk(*FDm, *FUi, *FDialogs, *FSuite);
        FWindow->SetNfe(*FDmdfx);
        FDialogs->SetAccessControl(FWindow->Acesso());
        FPorts = std::make_unique<PurchaseImportPorts>(
            PurchaseImportPorts{*FUi, *FDmdfx, [this](const std::string &Path) { return FSuite->enviaxml(Path); }, {}});
        FWindow->SetNewPurchase(*FPorts);
        FWindow->resize(1366, 768);
        FWindow->show();
        ASSERT_TRUE(QTest::qWaitFor([this] { return FWindow->entrou || FWindow->Refused(); }, 60000));
        ASSERT_TRUE(FWindow->entrou);
        ASSERT_TRUE(QTest::qWaitForWindowActive(FWindow.get()));
    }

    void Shot(const std::string &Name, QWidget *Widget = nullptr) {
        QApplication::processEvents();
        (Widget ? Widget : FWindow.get())->grab().save(QString::fromStdString(FShots + "/" + Name + ".png"));
    }
    // A key pressed in Target, once the main window is active again and
    // Target has the focus (the buttons follow the focused grid).
    void Key(QWidget *Target, Qt::Key Pressed) {
        FWindow->activateWindow();
        Target->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(Target->hasFocus());
        QTest::keyClick(Target, Pressed);
        QApplication::processEvents();
    }
    // Runs a step whose modal windows the driver acts on; every expected
    // window must have come and no other.
    void Step(const std::function<void()> &Act) {
        Act();
        QApplication::processEvents();
        EXPECT_TRUE(FDriver->Done()) << "windows seen: " << ::testing::PrintToString(FDriver->Seen);
        EXPECT_TRUE(FDriver->Unexpected.empty()) << ::testing::PrintToString(FDriver->Unexpected);
        FDriver->Unexpected.clear();
    }
    // Answers the question window with Enter once it asks Question.
    void AnswerYes(const char *Question, const std::string &ShotName) {
        FDriver->Expect("frmalerta", [this, Question, ShotName](QWidget &w) {
            auto &alerta = static_cast<Tfrmalerta &>(w);
            EXPECT_EQ(alerta.alerta1->text(), QString::fromLatin1(Question));
            Shot(ShotName, &w);
            QTest::keyClick(&w, Qt::Key_Return);
        });
    }
    // The adjustment: the price typed when given, then Enter in the price,
    // which saves; the average cost is left off.
    void Adjust(const std::string &ShotName, const std::string &Price = {}) {
        FDriver->Expect("frmajusteprod", [this, ShotName, Price](QWidget &w) {
            auto *venda = w.findChild<QLineEdit *>("edtvenda");
            auto *medio = w.findChild<QCheckBox *>("cbcustomedio");
            ASSERT_NE(venda, nullptr);
            venda->setFocus();
            if (medio && medio->isChecked())
                QTest::keyClick(venda, Qt::Key_F2);
            if (!Price.empty()) {
                venda->selectAll();
                QTest::keyClicks(venda, QString::fromStdString(Price));
            }
            Shot(ShotName, &w);
            QTest::keyClick(venda, Qt::Key_Return);
        });
    }
    void OnItem(int Item) {
        FWindow->activateWindow();
        FWindow->dbgriddetalhesprodnf->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(FWindow->dbgriddetalhesprodnf->hasFocus());
        ASSERT_TRUE(FDm->tblcompra1.Locate("item", db::Variant(Item)));
        QApplication::processEvents();
    }

    engine::TDUVUZOQuery &Query(const std::string &Sql) {
        FQuery = std::make_unique<engine::TDUVUZOQuery>();
        FQuery->SetSessionName("sessao");
        FQuery->SetDatabaseName("banco");
        FQuery->SetSQL(Sql);
        FQuery->Open();
        return *FQuery;
    }
    double Number(const std::string &Sql) {
        engine::TDUVUZOQuery &q = Query(Sql);
        return q.IsEmpty() || q.Fields(0)->IsNull() ? 0.0 : q.Fields(0)->AsFloat();
    }
    std::string Text(const std::string &Sql) {
        engine::TDUVUZOQuery &q = Query(Sql);
        return q.IsEmpty() || q.Fields(0)->IsNull() ? std::string() : q.Fields(0)->AsString();
    }
    ProductRow Product(int Codigo) {
        const std::string where = " from produtos where codigo=" + std::to_string(Codigo);
        return {Number("select qtde" + where), Number("select custo" + where), Number("select venda" + where)};
    }
    // The purchase's payables as "documento|vencimento|cents" lines.
    std::vector<std::string> Payables(int Compra) {
        engine::TDUVUZOQuery &q =
            Query("select documento, vencimento, valor from cp where compra=" + std::to_string(Compra) +
                  " order by documento");
        std::vector<std::string> rows;
        for (q.First(); !q.Eof(); q.Next())
            rows.push_back(q.Fields(0)->AsString() + "|" + q.Fields(1)->AsString() + "|" +
                           std::to_string(std::llround(q.Fields(2)->AsFloat() * 100)));
        return rows;
    }

    engine::TComponentsRuntime FRuntime;
    MachineSystemInfo FMachine{ProgramVersion()};
    testsupport::TempFolder FRun;
    std::string FShots;
    std::optional<ModalDriver> FDriver;
    std::unique_ptr<testsupport::CurrentFolder> FHere;
    std::unique_ptr<Tfrmprinc> FWindow;
    std::unique_ptr<WindowsUi> FUi;
    std::unique_ptr<Tdm> FDm;
    std::unique_ptr<RoadDialogs> FDialogs;
    std::unique_ptr<TdmSessionFacts> FFacts;
    std::unique_ptr<TSuiteClient> FSuite;
    std::unique_ptr<Tdmdfx> FDmdfx;
    std::unique_ptr<PurchaseImportPorts> FPorts;
    std::unique_ptr<engine::TDUVUZOQuery> FQuery;
};

TEST_F(MainRoadOnTheWindows, ANewUserBuysPostsAndPrintsAnInvoice) {
    // The setup program's work on an empty folder; then the user's own
    // register: the sugar product already sold and a 3x30 plan.
    ASSERT_FALSE(SetUpRunFolder(FRun.Path()).empty());
    TSchemaFolder(DataFolderPath(FRun.Path(), "dados"))
        .Execute("INSERT INTO produtos (codigo, descricao, un, qtde, custo, venda) "
                 "VALUES (1, 'ACUCAR CRISTAL 1KG', 'FD', 30, 40, 60);"
                 "UPDATE sistema SET PROD_Numero_sequencial = 1;"
                 "INSERT INTO desdobra (codigo, descricao, parcelas, periodo, partida) "
                 "VALUES (1, '3X30', 3, 30, 30);");
    const int sugar = 1;
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    Shot("01_started");

    // What the invoice says, read apart from the desk.
    const testsupport::InvoiceXPath nfe(testsupport::TestDataPath(Invoice));
    const auto item = [&](int I, const char *Path) {
        return nfe.Number("//n:det[" + std::to_string(I) + "]/" + std::string(Path));
    };
    const auto realCost = [&](int I) {
        const double q = item(I, "n:prod/n:qCom");
        return Round2(item(I, "n:prod/n:vUnCom") +
                      (item(I, "n:prod/n:vFrete") + item(I, "n:prod/n:vSeg") + item(I, "n:prod/n:vOutro") +
                       item(I, "n:imposto/n:ICMS/*/n:vICMSST") + item(I, "n:imposto/n:IPI/*/n:vIPI") -
                       item(I, "n:prod/n:vDesc")) /
                          q);
    };
    // The price an item is offered at: the invoice's unit price and the
    // desk's margin of 50 % when the company sets none.
    const auto offeredPrice = [&](int I) { return Round2(item(I, "n:prod/n:vProd") / item(I, "n:prod/n:qCom") * 1.5); };
    ASSERT_EQ(nfe.Count("//n:det"), 3);

    // "INS - Novo" with the invoice chosen in the open dialog.
    FDialogs->Chosen = testsupport::TestDataPath(Invoice);
    Step([&] { Key(FWindow->dbgridcompra, Qt::Key_Insert); });
    const int numero = static_cast<int>(Number("select max(numero) from compra"));
    ASSERT_GT(numero, 0);
    EXPECT_EQ(FDm->tblcompra.FieldByName("numero")->AsInteger(), numero);
    EXPECT_EQ(Text("select status from compra where numero=" + std::to_string(numero)), "O");
    const std::string items = " from compra1 where numero=" + std::to_string(numero) + " and item=";
    Shot("02_imported");

    // Item 1, the coffee: "ENTER - Ajustar valores" on an item no product
    // matches asks to register it; yes, and the adjustment takes a price.
    const std::string coffeePrice = "25,90";
    ASSERT_NO_FATAL_FAILURE(OnItem(1));
    AnswerYes(CadastrarAutomaticamente, "03_register_question");
    Adjust("04_adjust_coffee", coffeePrice);
    ASSERT_TRUE(FWindow->btajuste->isEnabled()) << "the item grid has the focus";
    Step([&] { QTest::mouseClick(FWindow->btajuste, Qt::LeftButton); });
    const int coffee = static_cast<int>(Number("select codigo" + items + "1"));
    ASSERT_GT(coffee, sugar);

    // Item 2, the sugar: F7, the product searched by typing and taken with
    // Enter; the adjustment keeps the price offered.
    ASSERT_NO_FATAL_FAILURE(OnItem(2));
    FDriver->Expect("frmbuscaprod", [this](QWidget &w) {
        auto *grid = w.findChild<QTableView *>("dbgridrefs");
        grid->setFocus();
        QTest::keyClicks(grid, "ACUCAR");
        Shot("05_product_picker", &w);
        QTest::keyClick(grid, Qt::Key_Return);
    });
    Adjust("06_adjust_sugar");
    Step([&] { Key(FWindow->dbgriddetalhesprodnf, Qt::Key_F7); });
    EXPECT_EQ(Number("select codigo" + items + "2"), sugar);

    // Item 3, the oil: registered like the coffee, its price left as offered.
    ASSERT_NO_FATAL_FAILURE(OnItem(3));
    AnswerYes(CadastrarAutomaticamente, "07_register_question_oil");
    Adjust("08_adjust_oil");
    Step([&] { Q_EMIT FWindow->dbgriddetalhesprodnf->doubleClicked(FWindow->dbgriddetalhesprodnf->currentIndex()); });
    const int oil = static_cast<int>(Number("select codigo" + items + "3"));
    ASSERT_GT(oil, coffee);
    Shot("09_items_linked");

    // The payments page (F9) and "F3 - Parcelar" with the 3x30 plan.
    Key(FWindow->dbgriddetalhesprodnf, Qt::Key_Escape);
    Key(FWindow->dbgridcompra, Qt::Key_F9);
    ASSERT_EQ(FWindow->pgcdetalhes->currentWidget(), FWindow->TabSheet7);
    FDriver->Expect("frmbuscapgto", [this](QWidget &w) {
        auto *grid = w.findChild<QTableView *>();
        grid->setFocus();
        Shot("10_plan_picker", &w);
        QTest::keyClick(grid, Qt::Key_Return);
    });
    Step([&] { QTest::mouseClick(FWindow->payments->btparcelar, Qt::LeftButton); });
    Shot("11_installments");

    // What posting must leave, worked out from the invoice and the price typed.
    std::map<int, ProductRow> expected;
    expected[coffee] = {item(1, "n:prod/n:qCom"), realCost(1), 25.90};
    expected[sugar] = {30 + item(2, "n:prod/n:qCom"), realCost(2), offeredPrice(2)};
    expected[oil] = {item(3, "n:prod/n:qCom"), realCost(3), offeredPrice(3)};
    const long long total = std::llround(nfe.Number("//n:total/n:ICMSTot/n:vNF") * 100);
    const long long each = std::llround(total / 3.0);
    const std::string issued = nfe.Text("//n:ide/n:dhEmi").substr(0, 10);
    const std::string documento = nfe.Text("//n:ide/n:nNF");
    const std::vector<std::string> payables = {
        documento + "/1|" + DayAfter(issued, 30) + "|" + std::to_string(total - 2 * each),
        documento + "/2|" + DayAfter(issued, 60) + "|" + std::to_string(each),
        documento + "/3|" + DayAfter(issued, 90) + "|" + std::to_string(each),
    };

    // F6 on the purchase, its question answered yes.
    AnswerYes(PerguntaBaixar, "12_post_question");
    Step([&] { Key(FWindow->dbgridcompra, Qt::Key_F6); });
    Shot("13_posted");
    EXPECT_EQ(Text("select status from compra where numero=" + std::to_string(numero)), "B");
    for (const auto &[codigo, row] : expected) {
        SCOPED_TRACE(codigo);
        const ProductRow posted = Product(codigo);
        EXPECT_NEAR(posted.Qtde, row.Qtde, 1e-9);
        EXPECT_NEAR(posted.Custo, row.Custo, 1e-9);
        EXPECT_NEAR(posted.Venda, row.Venda, 1e-9);
    }
    EXPECT_EQ(Payables(numero), payables);

    // "A - Imprimir DANFE", the printer printing into a PDF file.
    const std::string pdf = FRun.File("danfe.pdf");
    FDmdfx->danfe.MostraPreview = false;
    FDmdfx->danfe.MostraStatus = false;
    FDmdfx->danfe.CriarImpressora = [pdf] {
        auto printer = std::make_unique<QPrinter>();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QString::fromStdString(pdf));
        return printer;
    };
    ASSERT_NO_FATAL_FAILURE(Key(FWindow->dbgridcompra, Qt::Key_Home));
    ASSERT_TRUE(FWindow->btdanfe->isEnabled()) << "the purchase grid has the focus";
    Step([&] { QTest::mouseClick(FWindow->btdanfe, Qt::LeftButton); });
    const std::string printed = testsupport::PdfText(pdf);
    const std::string key = nfe.Text("//n:infNFe/@Id").substr(3);
    std::string grouped;
    for (std::size_t i = 0; i < key.size(); i += 4)
        grouped += (i ? " " : "") + key.substr(i, 4);
    EXPECT_NE(printed.find(grouped), std::string::npos) << printed;
    EXPECT_NE(printed.find(nfe.Text("//n:emit/n:xNome")), std::string::npos);
    for (int i = 1; i <= 3; ++i) {
        const std::string description = nfe.Text("//n:det[" + std::to_string(i) + "]/n:prod/n:xProd");
        EXPECT_NE(printed.find(description), std::string::npos) << description;
    }
    Shot("14_danfe_printed");

    // F10: the posted purchases of the invoice's month, its DANFE printed
    // again from the list with D, then "F6 - Estornar" confirmed, and ESC.
    const std::string month = issued.substr(5, 2) + "/" + issued.substr(0, 4);
    fs::remove(pdf);
    std::function<void(QWidget &)> OnTheList;
    // The list's own questions are modal windows over it: its steps run
    // from an event of their own, once the driver has let the list go, so
    // that the driver can answer them.
    FDriver->Expect("frmcompras", [&](QWidget &w) { QTimer::singleShot(0, &w, [&] { OnTheList(w); }); });
    OnTheList = [&](QWidget &w) {
        auto &list = static_cast<TFrmcompras &>(w);
        list.edtdti->setText(QString::fromStdString("01/" + month));
        list.edtdtf->setText(QString::fromStdString("28/" + month));
        QTest::mouseClick(list.btaplicar, Qt::LeftButton);
        if (!FDm->tblcompra.Locate("numero", db::Variant(numero))) {
            ADD_FAILURE() << "the posted purchase is not listed";
            w.close();
            return;
        }
        EXPECT_EQ(FDm->tblcompra.RecordCount(), 1);
        QApplication::processEvents();
        Shot("15_posted_list", &w);
        list.dbgridcompras->setFocus();
        QTest::keyClick(list.dbgridcompras, Qt::Key_D);
        EXPECT_NE(testsupport::PdfText(pdf).find(grouped), std::string::npos);
        AnswerYes(PerguntaEstorno, "16_reversal_question");
        QTest::keyClick(list.dbgridcompras, Qt::Key_F6);
        Shot("17_reversed", &w);
        QTest::keyClick(list.dbgridcompras, Qt::Key_Escape);
    };
    Step([&] { Key(FWindow->dbgridcompra, Qt::Key_F10); });
    EXPECT_EQ(Text("select status from compra where numero=" + std::to_string(numero)), "O");
    EXPECT_TRUE(Payables(numero).empty());
    // Stock as before the posting: the sugar's 30, none of the new products.
    for (const auto &[codigo, before] : std::map<int, double>{{sugar, 30}, {coffee, 0}, {oil, 0}}) {
        SCOPED_TRACE(codigo);
        EXPECT_NEAR(Product(codigo).Qtde, before, 1e-9);
    }
    Shot("18_back_to_pending");
}

} // namespace
} // namespace app
