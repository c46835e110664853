// Every window of the program built so far, opened on the demo company: the
// window test opens each one, and the screenshot program photographs each
// one. A new window adds its line to Windows().
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/purchasing/data_module.h"
#include "app/purchasing/dialogs.h"
#include "app/purchasing/suite_client.h"
#include "app/purchasing/system_info.h"
#include "current_folder.h"
#include "engine/components/components_runtime.h"

namespace app::testing {

// The demo company in a run folder of its own, with its data module made
// and created there, as the program does. The run folder is the current
// directory while the desk lives.
class DemoDesk {
public:
    // Builds the demo run folder in RunFolder (which must exist) and creates
    // the data module; a failing creation raises its message. Needs a live
    // components run-time.
    explicit DemoDesk(const std::string &RunFolder);
    ~DemoDesk();
    DemoDesk(const DemoDesk &) = delete;
    DemoDesk &operator=(const DemoDesk &) = delete;
    Tdm &Dm() { return *FDm; }
    UserInterface &Ui() { return FMessages; }
    const std::string &LastMessage() const { return FMessages.Last; }
    Dialogs &Dlg() { return FDialogs; }
    const TSuiteClient &Suite() { return *FSuite; }

private:
    class Messages : public UserInterface {
    public:
        void alerta(const std::string &Message) override { Last = Message; }
        std::string Last;
    };
    testsupport::CurrentFolder FFolder;
    // The program's version, as the program states it.
    MachineSystemInfo FMachine;
    Messages FMessages;
    Dialogs FDialogs;
    std::unique_ptr<Tdm> FDm;
    std::unique_ptr<TdmSessionFacts> FSession;
    std::unique_ptr<TSuiteClient> FSuite;
};

struct WindowEntry {
    std::string Name; // the window's object name, and its screenshot's file name
    std::function<std::unique_ptr<QWidget>(DemoDesk &)> Open;
    std::string Shot = {}; // the screenshot's file name when a window is shown twice
    const std::string &ShotName() const { return Shot.empty() ? Name : Shot; }
};

const std::vector<WindowEntry> &Windows();

// A Width x Height picture of four coloured quarters (red and green above,
// blue and yellow below), as the bytes of a PNG file.
std::string QuarterPicture(int Width, int Height);
// Gives product Codigo of the desk's company an application text and a picture.
void DescribeProduct(Tdm &Dm, int Codigo, const std::string &Aplicacao, const std::string &Foto);
// Adds partner Codigo to the desk's company unless it is there: Values are the
// SQL values of nome, fantasia, cidade, pagina, cliente and fornecedor.
void AddPartner(Tdm &Dm, int Codigo, const std::string &Values);
// Posts purchases issued today for the demo supplier, unless they are there:
// an imported one (PostedImported), an express one not yet billed
// (ExpressUnbilled) and a billed one (ExpressBilled).
inline constexpr int PostedImported = 11, ExpressUnbilled = 12, ExpressBilled = 13;
void AddPostedPurchases(Tdm &Dm);

// Two posted express purchases of the desk's supplier, unless they are there:
// PostedPurchase with two items and two installments, and the one after it
// with one item.
inline constexpr int PostedPurchase = 800;
void AddPostedExpressPurchases(Tdm &Dm);

} // namespace app::testing
