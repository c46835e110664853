#include "app/ui/windows_dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QStringList>
#include <QUrl>

#include "app/purchasing/access_control.h"

#include "app/ui/adjustment_window.h"
#include "app/ui/message_windows.h"
#include "app/ui/partner_picker_window.h"
#include "app/ui/picture_window.h"
#include "app/ui/product_picker_window.h"
#include "app/ui/similar_products_window.h"
#include "app/ui/small_pickers.h"
#include "platform/rtl/encoding.h"

namespace app {

WindowsDialogs::WindowsDialogs(QWidget *Parent, UserInterface *Ui) : FParent(Parent), FUi(Ui) {}

Choice<int> WindowsDialogs::buscaprod(Tdm &dm, const TProductPickerRequest &Request) {
    if (FUi)
        return OpenBuscaProd(dm, *this, *FUi, Request, FParent);
    WindowsUi ui(FParent);
    return OpenBuscaProd(dm, *this, ui, Request, FParent);
}

void WindowsDialogs::buscacli(Tdm &dm, const std::string &filtro, int codigo_cliente_selecionado) {
    auto temacesso = [this](int Code) { return FAcesso && FAcesso->temacesso(Code); };
    if (FUi) {
        OpenBuscaCli(dm, *this, *FUi, temacesso, filtro, codigo_cliente_selecionado, FParent);
        return;
    }
    WindowsUi ui(FParent);
    OpenBuscaCli(dm, *this, ui, temacesso, filtro, codigo_cliente_selecionado, FParent);
}

void WindowsDialogs::buscacidades(Tdm &dm, const std::string &filtro) {
    OpenBuscaCidades(dm, filtro, FParent);
}

void WindowsDialogs::buscapgto(Tdm &dm) {
    OpenBuscaPgto(dm, FParent);
}

void WindowsDialogs::abrirpagina(const std::string &Address) {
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

QString Screen(const std::string &Text) {
    return QString::fromStdString(rtl::Cp1252ToUtf8(Text));
}

// "Arquivos XML|*.XML" (pairs of a description and its patterns) as the
// file dialog writes it: "Arquivos XML (*.XML)", one per line.
QString DialogFilter(const std::string &Filter) {
    const QStringList parts = Screen(Filter).split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << (parts[i].contains('(') ? parts[i] : parts[i] + " (" + parts[i + 1] + ")");
    return filters.join(";;");
}

// The path chosen, or nothing when the dialog was closed without one.
Choice<std::string> Chosen(const QString &Path) {
    if (Path.isEmpty())
        return std::nullopt;
    return rtl::Utf8ToCp1252(Path.toStdString());
}

// The folder the dialog opens in: the suggested name's, else the initial one.
QString StartingPoint(const TFileDialogSettings &Settings) {
    if (Settings.FileName.empty())
        return Screen(Settings.InitialDir);
    if (Settings.InitialDir.empty())
        return Screen(Settings.FileName);
    return Screen(Settings.InitialDir + "/" + Settings.FileName);
}

} // namespace

Choice<std::string> WindowsDialogs::Selecionar_arquivo_abrir(const TFileDialogSettings &Settings) {
    return Chosen(QFileDialog::getOpenFileName(FParent, Screen(Settings.Title), StartingPoint(Settings),
                                               DialogFilter(Settings.Filter)));
}

Choice<std::string> WindowsDialogs::Selecionar_arquivo_salvar(const TFileDialogSettings &Settings) {
    return Chosen(QFileDialog::getSaveFileName(FParent, Screen(Settings.Title), StartingPoint(Settings),
                                               DialogFilter(Settings.Filter)));
}

Choice<std::string> WindowsDialogs::selecionar_imagem(const TFileDialogSettings &Settings) {
    return Selecionar_arquivo_abrir(Settings);
}

Choice<std::string> WindowsDialogs::Selecionar_pasta(const TFileDialogSettings &Settings) {
    return Chosen(QFileDialog::getExistingDirectory(FParent, Screen(Settings.Title), Screen(Settings.InitialDir)));
}

void WindowsDialogs::ajusteprod(Tdm &dm) {
    if (FUi) {
        OpenAjusteProd(dm, *this, *FUi, FParent);
        return;
    }
    WindowsUi ui(FParent);
    OpenAjusteProd(dm, *this, ui, FParent);
}

} // namespace app
