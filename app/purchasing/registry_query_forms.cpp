/*
 * Carries texts between two query windows and the services behind them. Each form checks its boxes
 * first, calls its service inside FromNfe, and turns the UTF-8 answer into desk text through Desk
 * before storing it. The name box is the shared sign of success: Confirmar looks at nothing else,
 * so whatever must make a window count as unanswered has to empty it, as both Cancelar methods and
 * the cadastre's failure path do. The company form copies its boxes into the common record in
 * Edits(), while the cadastre form works on that record directly.
 */
#include "app/purchasing/registry_query_forms.h"

// Before any Qt header, whose "emit" names a member of its answers.
#include "nfe/services/web_services.h"

#include <exception>
#include <utility>

#include "app/purchasing/document_checks.h"
#include "app/purchasing/layer_messages.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/text_routines.h"
#include "app/purchasing/user_interface.h"
#include "lookups/company_registry.h"
#include "nfe/services/cadastre_query.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/text_helpers.h"

namespace app {

namespace {

// The registry and the NF-e layer speak UTF-8; the desk keeps Windows-1252.
std::string Desk(const std::string &Text) {
    return rtl::Utf8ToCp1252(Text);
}

// The postal code of a cadastre entry as the partner stores it: 8 digits,
// its leading zeros kept; none when the state gave none.
std::string PostalCode(int Cep) {
    // An integer cannot hold leading zeros, so 1310100 becomes "01310100"; zero and negative
    // values give an empty text.
    return Cep > 0 ? rtl::ZerosEsquerda(Cep, 8) : std::string();
}

} // namespace

CompanyRegistryForm::CompanyRegistryForm(lookups::TDfxConsultaCNPJ &Registry, Tdmdfx &Dmdfx, UserInterface &Ui)
    : FRegistry(Registry), FDmdfx(Dmdfx), FUi(Ui) {}

std::string CompanyRegistryForm::NovaCaptcha() {
    rtl::TMemoryStream picture;
    FromNfe([&] { FRegistry.Captcha(picture); });
    // Cleared only after the download returned, so an error leaves the typed text in place.
    Texts.edtcaptcha.clear();
    return picture.Bytes();
}

bool CompanyRegistryForm::Consultar() {
    CompanyRegistryTexts &t = Texts;
    // The digit test comes first, so a box without digits is refused before the validator is
    // asked.
    if (sonumeros(t.edtcnpj).empty() || !validadocumento(FDmdfx, t.edtcnpj) || t.edtcaptcha.empty())
        return false;
    // The CNPJ goes out as typed, the captcha as UTF-8. No result box is written before this call
    // succeeds, which is what keeps the previous texts on a refusal or an error.
    if (!FromNfe([&] { return FRegistry.Consulta(t.edtcnpj, rtl::Cp1252ToUtf8(t.edtcaptcha), true); }))
        return false;
    t.EditTipo = Desk(FRegistry.EmpresaTipo());
    t.EditRazaoSocial = Desk(FRegistry.RazaoSocial());
    t.EditPorte = Desk(FRegistry.Porte());
    // A date of zero means that none was given; formatting it would show a day that the registry
    // never sent.
    t.EditAbertura = FRegistry.Abertura() != 0 ? rtl::DateToStr(FRegistry.Abertura()) : std::string();
    t.EditFantasia = Desk(FRegistry.Fantasia());
    t.EditEndereco = Desk(FRegistry.Endereco());
    t.EditNumero = Desk(FRegistry.Numero());
    t.EditComplemento = Desk(FRegistry.Complemento());
    t.EditBairro = Desk(FRegistry.Bairro());
    t.EditCidade = Desk(FRegistry.Cidade());
    t.EditUF = Desk(FRegistry.UF());
    t.EditCEP = Desk(FRegistry.CEP());
    t.EditSituacao = Desk(FRegistry.Situacao());
    t.EditCNAE1 = Desk(FRegistry.CNAE1());
    t.EditEmail = Desk(FRegistry.EndEletronico());
    t.EditTelefone = Desk(FRegistry.Telefone());
    // Emptied before the loop appends, or a second query would add its activities to those of the
    // first.
    t.ListCNAE2.clear();
    for (int i = 0; i < FRegistry.CNAE2().Count(); ++i)
        t.ListCNAE2.push_back(Desk(FRegistry.CNAE2()[i]));
    return true;
}

bool CompanyRegistryForm::Confirmar() {
    if (!Texts.EditRazaoSocial.empty())
        return true;
    FUi.beep();
    FUi.alerta(NenhumaConsulta, Notice);
    return false;
}

void CompanyRegistryForm::Cancelar() {
    CompanyRegistryTexts &t = Texts;
    // The CNPJ and captcha boxes are not in this list and keep their texts; a new result box has
    // to be added here by hand.
    for (std::string *box : {&t.EditTipo, &t.EditRazaoSocial, &t.EditPorte, &t.EditAbertura, &t.EditFantasia,
                             &t.EditEndereco, &t.EditNumero, &t.EditComplemento, &t.EditBairro, &t.EditCidade,
                             &t.EditUF, &t.EditCEP, &t.EditSituacao, &t.EditCNAE1, &t.EditEmail, &t.EditTelefone})
        box->clear();
}

// Copies only the boxes that have a counterpart in the common record. The type, size, opening
// date, situation and activities stay behind, and ie keeps its initial value because this window
// has no box for it.
TRegistryQueryEdits CompanyRegistryForm::Edits() const {
    const CompanyRegistryTexts &t = Texts;
    TRegistryQueryEdits edits;
    edits.cnpj = t.edtcnpj;
    edits.nome = t.EditRazaoSocial;
    edits.fantasia = t.EditFantasia;
    edits.endereco = t.EditEndereco;
    edits.numero = t.EditNumero;
    edits.complemento = t.EditComplemento;
    edits.bairro = t.EditBairro;
    edits.cep = t.EditCEP;
    edits.cidade = t.EditCidade;
    edits.uf = t.EditUF;
    edits.fone = t.EditTelefone;
    edits.email = t.EditEmail;
    return edits;
}

TaxpayerCadastre DeskCadastre(Tdmdfx &Dmdfx) {
    // Both members refer to Dmdfx, one by the captured reference and one through its component, so
    // the data module must outlive the result and a form built from it.
    return {[&Dmdfx] { Dmdfx.configuranfe(); }, Dmdfx.nfe.WebServices().ConsultaCadastro()};
}

CadastreQueryForm::CadastreQueryForm(TaxpayerCadastre Cadastre, Tdmdfx &Dmdfx, UserInterface &Ui)
    : FCadastre(std::move(Cadastre)), FDmdfx(Dmdfx), FUi(Ui) {}

CadastreOutcome CadastreQueryForm::Consultar() {
    TRegistryQueryEdits &e = Edits;
    // The digits alone are sent to the service, while the validator further down gets the box as
    // typed.
    const std::string cnpj = sonumeros(e.cnpj);
    if (cnpj.empty() || e.uf.empty()) {
        FUi.beep();
        FUi.alerta(FaltaDados, Notice);
        return CadastreOutcome::Refused;
    }
    if (!validadocumento(FDmdfx, e.cnpj)) {
        FUi.beep();
        FUi.alerta(CnpjInvalido, Notice);
        return CadastreOutcome::Refused;
    }
    try {
        // Inside the try, so that a failure to load the settings is reported just like a failing
        // service.
        FCadastre.configuranfe();
        nfe::TNFeConsultaCadastro &service = FCadastre.ConsultaCadastro;
        FromNfe([&] {
            service.SetUF(rtl::Cp1252ToUtf8(e.uf));
            service.SetCNPJ(cnpj);
            service.Executar();
        });
        const nfe::TInfCadCollection &entries = service.RetConsCad().InfCad;
        if (entries.Count() > 0) {
            // Only the first entry is used, even when the state returns several registrations. The
            // cnpj and uf boxes are left alone, since they hold the query.
            const nfe::TInfCadCollectionItem &first = entries[0];
            e.ie = Desk(first.IEAtual);
            e.nome = Desk(first.xNome);
            e.fantasia = Desk(first.xFant);
            e.cep = PostalCode(first.CEP);
            e.endereco = Desk(first.xLgr);
            e.numero = Desk(first.nro);
            e.complemento = Desk(first.xCpl);
            e.bairro = Desk(first.xBairro);
            e.cidade = Desk(first.xMun);
        }
    } catch (const std::exception &error) {
        FUi.beep();
        FUi.alertaobs(CadastroFalhou, "* * *", std::vector<std::string>{error.what()}, Notice);
        // Without this an answer from an earlier query would stay in the boxes, and Confirmar
        // would accept it after a failure.
        EmptyAnswer();
        return CadastreOutcome::Failed;
    }
    return CadastreOutcome::Answered;
}

bool CadastreQueryForm::Confirmar() {
    if (!Edits.nome.empty())
        return true;
    FUi.beep();
    FUi.alerta(NenhumaConsulta, Notice);
    return false;
}

// Shared by the failure path and Cancelar. It leaves uf alone so that the user can repeat a failed
// query without choosing the state again.
void CadastreQueryForm::EmptyAnswer() {
    TRegistryQueryEdits &e = Edits;
    for (std::string *box :
         {&e.ie, &e.nome, &e.fantasia, &e.cep, &e.endereco, &e.numero, &e.complemento, &e.bairro, &e.cidade})
        box->clear();
}

void CadastreQueryForm::Cancelar() {
    EmptyAnswer();
    Edits.uf.clear();
}

} // namespace app
