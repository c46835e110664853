/*
 * Answers each dialog request by opening the matching window or Qt file dialog over the parent
 * widget and handing back what it returned. Requests whose windows show messages go through
 * WithUi, which supplies either the shared user interface or one that lives just for that call.
 * Windows that need the NF-e module or the suite client first test the pointers given to SetDesk,
 * and without them fall back to the base class or report that nothing was saved. Paths and
 * addresses change encoding here, since the program holds them in Cp1252 and Qt works in Unicode.
 */
#include "app/ui/windows_dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QStringList>
#include <QUrl>
#include <optional>

#include "app/purchasing/access_control.h"

#include "app/purchasing/access_control.h"
#include "app/purchasing/data_module.h"
#include "app/ui/adjustment_window.h"
#include "app/ui/bulk_installments_window.h"
#include "app/ui/express_purchase_window.h"
#include "app/ui/history_window.h"
#include "app/ui/message_windows.h"
#include "app/ui/partner_picker_window.h"
#include "app/ui/partner_window.h"
#include "app/ui/picture_window.h"
#include "app/ui/posted_purchase_view.h"
#include "app/ui/posted_purchases_window.h"
#include "app/ui/product_picker_window.h"
#include "app/ui/product_register_window.h"
#include "app/ui/purchase_picker_window.h"
#include "app/ui/register_pickers_window.h"
#include "app/ui/registry_windows.h"
#include "app/ui/similar_products_window.h"
#include "app/ui/small_pickers.h"
#include "app/ui/tax_class_window.h"
#include "app/ui/window_pieces.h"
#include "platform/rtl/encoding.h"

namespace app {

namespace {

// Runs Open with the desk's user interface or, without one, with the
// windows' own.
template <class TOpen> auto WithUi(UserInterface *Ui, QWidget *Parent, TOpen Open) {
    // The return type is deduced from both returns, so Open must give the same type whichever
    // interface it receives.
    if (Ui)
        return Open(*Ui);
    // This interface lives on the stack until Open returns, so a window opened with it must be
    // finished by then and keep no reference to it.
    WindowsUi ui(Parent);
    return Open(ui);
}

} // namespace

// Both pointers may be null and are only borrowed, so whatever they point to must outlive this
// object.
WindowsDialogs::WindowsDialogs(QWidget *Parent, UserInterface *Ui) : FParent(Parent), FUi(Ui) {}

Choice<int> WindowsDialogs::buscaprod(Tdm &dm, const TProductPickerRequest &Request) {
    // The window receives this object as its dialogs port, and its choice passes unchanged through
    // WithUi to the caller.
    return WithUi(FUi, FParent, [&](UserInterface &Ui) { return OpenBuscaProd(dm, *this, Ui, Request, FParent); });
}

void WindowsDialogs::buscacli(Tdm &dm, const std::string &filtro, int codigo_cliente_selecionado) {
    // FAcesso is read at each check, not when the lambda is made. While it is null the test stops
    // there and every access code is refused.
    auto temacesso = [this](int Code) { return FAcesso && FAcesso->temacesso(Code); };
    WithUi(FUi, FParent, [&](UserInterface &Ui) {
        OpenBuscaCli(dm, *this, Ui, temacesso, filtro, codigo_cliente_selecionado, FParent);
    });
}

void WindowsDialogs::buscacidades(Tdm &dm, const std::string &filtro) {
    OpenBuscaCidades(dm, filtro, FParent);
}

void WindowsDialogs::buscapgto(Tdm &dm) {
    OpenBuscaPgto(dm, FParent);
}

void WindowsDialogs::abrirpagina(const std::string &Address) {
    // QString::fromStdString reads UTF-8, so the Cp1252 text is converted first; otherwise an
    // accented letter would arrive as an invalid byte.
    QDesktopServices::openUrl(QUrl(QString::fromStdString(rtl::Cp1252ToUtf8(Address))));
}

void WindowsDialogs::buscaforma(Tdm &dm) {
    OpenBuscaForma(dm, FParent);
}

void WindowsDialogs::buscacest(Tdm &dm) {
    OpenBuscaCest(dm, FParent);
}

void WindowsDialogs::buscasimilar(Tdm &dm) {
    OpenBuscaSimilar(dm, FParent);
}

void WindowsDialogs::mostraimagem(const std::string &Picture) {
    OpenImagem(Picture, FParent);
}

namespace {

// "Arquivos XML|*.XML" (pairs of a description and its patterns) as the
// file dialog writes it: "Arquivos XML (*.XML)", one per line.
QString DialogFilter(const std::string &Filter) {
    const QStringList parts = Screen(Filter).split('|');
    QStringList filters;
    // Stops when no pattern follows, so a description left alone at the end is dropped and an
    // empty filter yields no entries. A description that already holds a parenthesis is taken as
    // it stands and its separate pattern is ignored, which keeps "XML (*.xml)" from becoming "XML
    // (*.xml) (*.xml)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << (parts[i].contains('(') ? parts[i] : parts[i] + " (" + parts[i + 1] + ")");
    return filters.join(";;");
}

// The path chosen, or nothing when the dialog was closed without one.
Choice<std::string> Chosen(const QString &Path) {
    // Qt returns an empty path when the user cancels, and the caller sees that as no choice.
    if (Path.isEmpty())
        return std::nullopt;
    return rtl::Utf8ToCp1252(Path.toStdString());
}

// The folder the dialog opens in: the suggested name's, else the initial one.
QString StartingPoint(const TFileDialogSettings &Settings) {
    // If both settings are empty the result is empty too, and Qt then opens in the current
    // directory.
    if (Settings.FileName.empty())
        return Screen(Settings.InitialDir);
    // Joining an empty folder would turn "nota.xml" into "/nota.xml", a path at the root.
    if (Settings.InitialDir.empty())
        return Screen(Settings.FileName);
    // With the folder "C:/notas" and the name "nota.xml" the dialog gets "C:/notas/nota.xml", so
    // it opens in the folder with the name filled in.
    return Screen(Settings.InitialDir + "/" + Settings.FileName);
}

} // namespace

Choice<std::string> WindowsDialogs::Selecionar_arquivo_abrir(const TFileDialogSettings &Settings) {
    // The open dialog accepts only a file that exists.
    return Chosen(QFileDialog::getOpenFileName(FParent, Screen(Settings.Title), StartingPoint(Settings),
                                               DialogFilter(Settings.Filter)));
}

Choice<std::string> WindowsDialogs::Selecionar_arquivo_salvar(const TFileDialogSettings &Settings) {
    // The save dialog also accepts a name that does not exist yet, and by default Qt itself asks
    // before an existing file is chosen.
    return Chosen(QFileDialog::getSaveFileName(FParent, Screen(Settings.Title), StartingPoint(Settings),
                                               DialogFilter(Settings.Filter)));
}

Choice<std::string> WindowsDialogs::selecionar_imagem(const TFileDialogSettings &Settings) {
    return Selecionar_arquivo_abrir(Settings);
}

Choice<std::string> WindowsDialogs::Selecionar_pasta(const TFileDialogSettings &Settings) {
    // Only the title and the initial folder count here; the suggested name and the filter are
    // ignored.
    return Chosen(QFileDialog::getExistingDirectory(FParent, Screen(Settings.Title), Screen(Settings.InitialDir)));
}

void WindowsDialogs::ajusteprod(Tdm &dm) {
    WithUi(FUi, FParent, [&](UserInterface &Ui) { OpenAjusteProd(dm, *this, Ui, FParent); });
}

void WindowsDialogs::buscacf(Tdm &dm) {
    OpenBuscaCf(dm, *this, FParent);
}

void WindowsDialogs::edtcadcf(Tdm &dm, bool novo) {
    WithUi(FUi, FParent, [&](UserInterface &Ui) { OpenEdtCadCf(dm, Ui, novo, FParent); });
}

void WindowsDialogs::buscaanp(Tdm &dm) {
    OpenBuscaAnp(dm, FParent);
}

void WindowsDialogs::buscagrupo(Tdm &dm) {
    OpenBuscaGrupo(dm, FParent);
}

void WindowsDialogs::historicoprod(Tdm &dm, const ProductHeading &Product) {
    WithUi(FUi, FParent, [&](UserInterface &Ui) { OpenHistProd(dm, Ui, Product, FParent); });
}

bool WindowsDialogs::cadastroproduto(Tdm &dm, bool novo, bool clone) {
    // Both pointers are dereferenced below, so one of them missing is enough to take the default.
    if (!FDmdfx || !FSuite)
        return Dialogs::cadastroproduto(dm, novo, clone);
    // The register works on the module from SetDesk; dm serves only the default above.
    return WithUi(FUi, FParent,
                  [&](UserInterface &Ui) { return OpenCadProd(*FDmdfx, Ui, *FSuite, novo, clone, FParent); });
}

bool WindowsDialogs::cadastrocliente(Tdm &dm, bool novo) {
    if (!FDmdfx || !FSuite)
        return false;
    return WithUi(FUi, FParent, [&](UserInterface &Ui) {
        // Stays empty when a login state was given. Otherwise it holds a temporary one in this
        // frame, which must last until the window returns.
        std::optional<TAccessControl> access;
        // Both branches name an existing object, so the reference binds without a copy and a login
        // made in the window reaches the shared state when there is one.
        TAccessControl &acesso = FAcesso ? *FAcesso : access.emplace(dm.qru, Ui);
        return OpenCadastroCliente(*FDmdfx, *FSuite, Ui, acesso, novo, FParent);
    });
}

TRegistryQueryEdits WindowsDialogs::buscacnpjsefaz(Tdmdfx &dmdfx, const TRegistryQueryEdits &Edits) {
    return WithUi(FUi, FParent, [&](UserInterface &Ui) {
        // Uses the module passed by the caller, not the stored one, so this query also works
        // before SetDesk.
        Tfrmbuscacnpjsefaz window(DeskCadastre(dmdfx), dmdfx, Ui, FParent);
        return RunRegistryWindow(window, Edits);
    });
}

TRegistryQueryEdits WindowsDialogs::consultacnpjcaptcha(const TRegistryQueryEdits &Edits) {
    if (!FDmdfx)
        return Dialogs::consultacnpjcaptcha(Edits);
    return WithUi(FUi, FParent, [&](UserInterface &Ui) {
        // The request carries no module of its own, so the stored one is used.
        Tfrmconsultacnpjcaptcha window(*FDmdfx, Ui, FParent);
        return RunRegistryWindow(window, Edits);
    });
}

// The posted purchases.
void WindowsDialogs::comprasbaixadas(Tdm &dm) {
    if (!FDmdfx || !FSuite)
        return Dialogs::comprasbaixadas(dm);
    WithUi(FUi, FParent, [&](UserInterface &Ui) {
        std::optional<TAccessControl> access;
        // The shared login state is preferred; one built here is forgotten when the window closes.
        TAccessControl &acesso = FAcesso ? *FAcesso : access.emplace(dm.qru, Ui);
        OpenComprasBaixadas(dm, *FDmdfx, *FSuite, Ui, *this, acesso, FParent);
    });
}

// The posted purchase's view; its notes come through the suite client, so
// before SetDesk it opens nothing.
void WindowsDialogs::vercompra(Tdm &dm) {
    if (!FSuite)
        return Dialogs::vercompra(dm);
    // The window takes no user interface, so WithUi is not needed.
    OpenVerCompra(dm, *FSuite, FParent);
}

// The picker of posted purchases.
void WindowsDialogs::buscacompras(Tdm &dm, const std::string &filtro) {
    OpenBuscaCompras(dm, filtro, FParent);
}

// The express purchase.
void WindowsDialogs::compraexpressa(Tdm &dm) {
    if (!FDmdfx || !FSuite)
        return Dialogs::compraexpressa(dm);
    WithUi(FUi, FParent, [&](UserInterface &Ui) { OpenCompraExpressa(dm, *FDmdfx, *this, Ui, *FSuite, FParent); });
}

// The bulk installments of marked express purchases.
void WindowsDialogs::parcelamento(Tdm &dm, const TParcelamentoInicial &Inicial) {
    // The suite client plays no part in this window, so only the module is tested.
    if (!FDmdfx)
        return Dialogs::parcelamento(dm, Inicial);
    WithUi(FUi, FParent, [&](UserInterface &Ui) {
        std::optional<TAccessControl> access;
        TAccessControl &acesso = FAcesso ? *FAcesso : access.emplace(dm.qru, Ui);
        OpenParcelamento(dm, *FDmdfx, Ui, *this, acesso, Inicial, FParent);
    });
}

} // namespace app
