// The logic of the two registry query windows, over texts: the federal
// company registry with its captcha (`CompanyRegistryForm`) and a state's
// taxpayer cadastre through the NF-e component (`CadastreQueryForm`). Each
// holds its boxes as Windows-1252 texts, one call per button; the windows
// only mirror them. What the caller reads back when a window closes is
// `Edits()`: the partner register copies it only when the name is filled.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "app/purchasing/dialogs.h"

namespace lookups {
class TDfxConsultaCNPJ;
}
namespace nfe {
class TNFeConsultaCadastro;
}

namespace app {

class Tdmdfx;
class UserInterface;

// The federal registry window's boxes.
struct CompanyRegistryTexts {
    std::string edtcnpj, edtcaptcha;
    std::string EditTipo, EditRazaoSocial, EditPorte, EditAbertura, EditFantasia, EditEndereco, EditNumero,
        EditComplemento, EditBairro, EditCidade, EditUF, EditCEP, EditSituacao, EditCNAE1, EditEmail, EditTelefone;
    std::vector<std::string> ListCNAE2;
};

class CompanyRegistryForm {
public:
    // Registry: the window's component; Dmdfx: its validator.
    CompanyRegistryForm(lookups::TDfxConsultaCNPJ &Registry, Tdmdfx &Dmdfx, UserInterface &Ui);

    // Asks the registry for a new captcha and empties the captcha box; the
    // picture's bytes (PNG). A failing download raises.
    std::string NovaCaptcha();
    // Queries the registry when the CNPJ box holds a valid CNPJ or CPF and
    // a captcha is typed; true when the result boxes were filled. Refused
    // data change nothing and show nothing; the registry's errors raise and
    // leave the boxes as they were.
    bool Consultar();
    // True when the window may close: a company was found. Otherwise the
    // user is told that no query was made.
    bool Confirmar();
    // Empties every result box but the secondary activities, so that the
    // caller sees no company.
    void Cancelar();

    TRegistryQueryEdits Edits() const;

    CompanyRegistryTexts Texts;

private:
    lookups::TDfxConsultaCNPJ &FRegistry;
    Tdmdfx &FDmdfx;
    UserInterface &FUi;
};

// What the cadastre window queries through: the settings loader, run before
// each query, and the NF-e component's cadastre service.
struct TaxpayerCadastre {
    std::function<void()> configuranfe;
    nfe::TNFeConsultaCadastro &ConsultaCadastro;
};
// The NF-e data module's: its configuranfe and its component's service.
TaxpayerCadastre DeskCadastre(Tdmdfx &Dmdfx);

// What a cadastre query came to: the data were refused (the window goes
// back to the CNPJ box), the service answered, or it failed (reported, the
// result boxes emptied).
enum class CadastreOutcome { Refused, Answered, Failed };

class CadastreQueryForm {
public:
    CadastreQueryForm(TaxpayerCadastre Cadastre, Tdmdfx &Dmdfx, UserInterface &Ui);

    // With a CNPJ and a state given and the CNPJ (or a CPF) valid: loads the
    // NF-e settings and asks the state's cadastre with the CNPJ's digits;
    // the first registration fills the answer, its postal code in 8 digits.
    // Missing or invalid data are told to the user and reach no service.
    CadastreOutcome Consultar();
    // True when the window may close: a taxpayer was found. Otherwise the
    // user is told that no query was made (and the window goes back to the
    // CNPJ box).
    bool Confirmar();
    // Empties the state and the result boxes; the CNPJ stays.
    void Cancelar();

    // The boxes: cnpj and uf are the query, ie, nome, fantasia, cep,
    // endereco, numero, complemento, bairro and cidade the answer.
    TRegistryQueryEdits Edits;

private:
    void EmptyAnswer();

    TaxpayerCadastre FCadastre;
    Tdmdfx &FDmdfx;
    UserInterface &FUi;
};

// The messages of both windows.
inline constexpr char NenhumaConsulta[] = "N\xE3o foi realizada nenhuma consulta !";
inline constexpr char CnpjInvalido[] = "O CNPJ digitado \xE9 inv\xE1lido !";
inline constexpr char FaltaDados[] = "Falta dados para efetuar a consulta !";
inline constexpr char CadastroFalhou[] = "N\xE3o foi poss\xEDvel consultar o cadastro na SEFAZ !";

} // namespace app
