// WindowsDialogs: the desk's dialogs port answered by its real windows, each
// shown modally over the parent window.
#pragma once

#include "app/purchasing/dialogs.h"
#include "app/purchasing/user_interface.h"

class QWidget;

namespace app {

class TAccessControl;
class TSuiteClient;

class WindowsDialogs : public Dialogs {
public:
    // Ui shows the windows' messages; without one each window shows its own.
    explicit WindowsDialogs(QWidget *Parent = nullptr, UserInterface *Ui = nullptr);

    // The NF-e data module and the suite client that some windows use (the
    // registry queries, the product register's suite look-up); set once both
    // exist, before any window opens.
    void SetDesk(Tdmdfx &Dmdfx, const TSuiteClient &Suite) {
        FDmdfx = &Dmdfx;
        FSuite = &Suite;
    }

    void buscaforma(Tdm &dm) override;
    void buscacest(Tdm &dm) override;
    void buscasimilar(Tdm &dm) override;
    void mostraimagem(const std::string &Picture) override;
    Choice<std::string> Selecionar_arquivo_abrir(const TFileDialogSettings &Settings) override;
    Choice<std::string> Selecionar_arquivo_salvar(const TFileDialogSettings &Settings) override;
    Choice<std::string> selecionar_imagem(const TFileDialogSettings &Settings) override;
    Choice<std::string> Selecionar_pasta(const TFileDialogSettings &Settings) override;
    void ajusteprod(Tdm &dm) override;
    Choice<int> buscaprod(Tdm &dm, const TProductPickerRequest &Request) override;
    // The product register; without the NF-e data module and the suite
    // client (SetDesk) it closes at once, as the default does.
    bool cadastroproduto(Tdm &dm, bool novo, bool clone) override;
    void buscacf(Tdm &dm) override;
    void edtcadcf(Tdm &dm, bool novo) override;
    void buscaanp(Tdm &dm) override;
    void buscagrupo(Tdm &dm) override;
    void historicoprod(Tdm &dm, const ProductHeading &Product) override;
    // The partner register; without the NF-e data module and the suite
    // client it cannot open and answers that nothing was saved.
    bool cadastrocliente(Tdm &dm, bool novo) override;
    TRegistryQueryEdits buscacnpjsefaz(Tdmdfx &dmdfx, const TRegistryQueryEdits &Edits) override;
    // Needs the NF-e data module's validator: before SetDesk it closes at once.
    TRegistryQueryEdits consultacnpjcaptcha(const TRegistryQueryEdits &Edits) override;

    // The login state of the user logged in, which the windows' guarded
    // commands check. Until it is given the partner register asks for a
    // login of its own and the partner picker refuses its register commands.
    void SetAccessControl(TAccessControl &Acesso) { FAcesso = &Acesso; }
    void buscacli(Tdm &dm, const std::string &filtro, int codigo_cliente_selecionado) override;
    void buscacidades(Tdm &dm, const std::string &filtro) override;
    void buscapgto(Tdm &dm) override;
    void abrirpagina(const std::string &Address) override;

    // The posted purchases; without the NF-e data module and the suite
    // client (SetDesk) it closes at once, as the default does.
    void comprasbaixadas(Tdm &dm) override;

    // The posted purchase's view; before SetDesk it opens nothing.
    void vercompra(Tdm &dm) override;

    // The picker of posted purchases.
    void buscacompras(Tdm &dm, const std::string &filtro) override;

    // The express purchase; without the NF-e data module and the suite
    // client (SetDesk) it closes at once, as the default does.
    void compraexpressa(Tdm &dm) override;

    // The bulk installments of marked express purchases; without the NF-e
    // data module (SetDesk), whose in-memory table holds them, it closes at
    // once as the default does.
    void parcelamento(Tdm &dm, const TParcelamentoInicial &Inicial) override;

protected:
    QWidget *Parent() const { return FParent; }
    Tdmdfx *Dmdfx() const { return FDmdfx; }
    const TSuiteClient *Suite() const { return FSuite; }

private:
    QWidget *FParent;
    UserInterface *FUi;
    Tdmdfx *FDmdfx = nullptr;
    const TSuiteClient *FSuite = nullptr;
    TAccessControl *FAcesso = nullptr;
};

} // namespace app
