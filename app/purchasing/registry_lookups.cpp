/*
 * Fills a partner record from a registry query window: the known values go in as edits, the window
 * gives back its edits, and these are copied over the record. CopyCompany handles the fields
 * common to both registries, and each function adds its own.
 */
#include "app/purchasing/registry_lookups.h"

#include "app/purchasing/document_checks.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/text_routines.h"

namespace app {

namespace {

// What both registries fill.
void CopyCompany(const TRegistryQueryEdits &Edits, TCadastro_cliente &cadastro) {
    // The name alone decides; the other fields are overwritten even when it is empty.
    cadastro.consultou = !Edits.nome.empty();
    cadastro.cnpj = Edits.cnpj;
    cadastro.nome = Edits.nome;
    cadastro.fantasia = Edits.fantasia;
    cadastro.endereco = Edits.endereco;
    cadastro.numero = Edits.numero;
    cadastro.complemento = Edits.complemento;
    cadastro.bairro = Edits.bairro;
    cadastro.cep = Edits.cep;
    cadastro.cidade = Edits.cidade;
    cadastro.uf = Edits.uf;
}

} // namespace

void consultacnpjsefaz(Tdmdfx &dmdfx, std::string_view cnpj, std::string_view uf, TCadastro_cliente &cadastro) {
    TRegistryQueryEdits edits;
    edits.cnpj = cnpj;
    edits.uf = uf;
    edits = dmdfx.Windows().buscacnpjsefaz(dmdfx, edits);
    CopyCompany(edits, cadastro);
    // fone and email are not touched here and keep what the record held.
    cadastro.ie = edits.ie;
}

void consultacnpjreceita(Tdmdfx &dmdfx, std::string_view cnpj, TCadastro_cliente &cadastro) {
    TRegistryQueryEdits edits;
    // Reduced to digits first, so a number typed with or without punctuation is formatted alike.
    edits.cnpj = formatacnpj(dmdfx, sonumeros(cnpj));
    edits = dmdfx.Windows().consultacnpjcaptcha(edits);
    CopyCompany(edits, cadastro);
    // Cleared so that a value from an earlier look-up does not stay with this company.
    cadastro.ie.clear();
    cadastro.fone = edits.fone;
    cadastro.email = edits.email;
}

} // namespace app
