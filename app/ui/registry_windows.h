// The registry query windows: `Tfrmconsultacnpjcaptcha` asks the federal
// company registry, with the captcha the user reads off its picture;
// `Tfrmbuscacnpjsefaz` asks a state's taxpayer cadastre through the NF-e
// component. Their logic is registry_query_forms.h; the windows mirror its
// boxes. Each is shown modally for one query and read back when it closes:
// "Confirmar" closes it with a company found, "ESC - Cancelar" empties the
// answer first, so that the caller sees none.
#pragma once

#include <QDialog>
#include <functional>

#include "app/purchasing/registry_query_forms.h"
#include "lookups/company_registry.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace ui {
class PictureBox;
}

namespace app {

class Tdmdfx;
class UserInterface;

class Tfrmconsultacnpjcaptcha : public QDialog {
public:
    Tfrmconsultacnpjcaptcha(Tdmdfx &Dmdfx, UserInterface &Ui, QWidget *Parent = nullptr);

    // Its own registry component, so that the captcha's cookies go with the
    // query.
    lookups::TDfxConsultaCNPJ DfxConsultaCNPJ;

    QLineEdit *edtcnpj, *edtcaptcha;
    ui::PictureBox *Imagem;
    QLineEdit *EditTipo, *EditRazaoSocial, *EditPorte, *EditAbertura, *EditFantasia, *EditEndereco, *EditNumero,
        *EditComplemento, *EditBairro, *EditCidade, *EditUF, *EditCEP, *EditSituacao, *EditCNAE1, *EditEmail,
        *EditTelefone;
    QListWidget *ListCNAE2;
    QPushButton *btconsultar, *btnovacaptcha, *btconfirmar, *btcancelar;

    void NovaCaptcha();
    void Consultar();
    void Confirmar();
    void Cancelar();

    // The caller's boxes before the window opens (the CNPJ), and all of
    // them after it closed.
    void Preset(const TRegistryQueryEdits &Edits);
    TRegistryQueryEdits Edits() const { return FForm.Edits(); }

protected:
    // Each showing starts with a new captcha.
    void showEvent(QShowEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    // Escape, as "ESC - Cancelar".
    void reject() override;

private:
    void Show();
    // Runs Step with the typed texts taken; a registry error is shown.
    void Guarded(const std::function<void()> &Step);

    UserInterface &FUi;
    CompanyRegistryForm FForm;
};

class Tfrmbuscacnpjsefaz : public QDialog {
public:
    Tfrmbuscacnpjsefaz(TaxpayerCadastre Cadastre, Tdmdfx &Dmdfx, UserInterface &Ui, QWidget *Parent = nullptr);

    QLineEdit *edtcnpj, *edtuf;
    QLineEdit *edtnome, *edtfantasia, *edtcep, *edtendereco, *edtnumero, *edtcomplemento, *edtbairro, *edtcidade,
        *edtie;
    QPushButton *btconsultar, *btconfirmar, *btcancelar;

    void Consultar();
    void Confirmar();
    void Cancelar();

    // The caller's boxes before the window opens (the CNPJ and the state),
    // and all of them after it closed.
    void Preset(const TRegistryQueryEdits &Edits);
    TRegistryQueryEdits Edits() const { return FForm.Edits; }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    // Escape, as "ESC - Cancelar".
    void reject() override;

private:
    void Show();
    void TakeTyped();
    void BackToCnpj();

    CadastreQueryForm FForm;
};

// Presets Window with Edits, shows it modally and gives what its boxes hold
// when it closes.
TRegistryQueryEdits RunRegistryWindow(Tfrmconsultacnpjcaptcha &Window, const TRegistryQueryEdits &Edits);
TRegistryQueryEdits RunRegistryWindow(Tfrmbuscacnpjsefaz &Window, const TRegistryQueryEdits &Edits);

} // namespace app
