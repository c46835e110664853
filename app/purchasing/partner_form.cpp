/*
 * Holds the logic of the partner window apart from the window itself. The box texts in F are
 * filled by typing, by the current row of tblcli or by lookups, and saving turns them into one SQL
 * statement. Open starts a form as new or existing, Search may replace its contents with a stored
 * partner or a service's answer, and Save settles duplicates before salvacli writes. Contacts need
 * a stored partner, so their methods save first while Save has not run since Open. The flags novo,
 * salvou and novocontato carry this state between calls, and many methods return where the focus
 * goes next.
 */
#include "app/purchasing/partner_form.h"

#include <stdexcept>

#include "app/purchasing/access_control.h"
#include "app/purchasing/counters.h"
#include "app/purchasing/data_module.h"
#include "app/purchasing/dialogs.h"
#include "app/purchasing/document_checks.h"
#include "app/purchasing/formats.h"
#include "app/purchasing/lookups.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/registry_lookups.h"
#include "app/purchasing/schema_sizes.h"
#include "app/purchasing/sql_literals.h"
#include "app/purchasing/suite_client.h"
#include "app/purchasing/text_routines.h"
#include "app/purchasing/user_interface.h"
#include "engine/components/transaction_guard.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/case_map.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/text_helpers.h"

namespace app {

namespace {

using B = PartnerBox;

// Accented letters are written as Windows-1252 bytes. The literal is split after \xFA because a
// hex escape takes in every hex digit that follows, and the "d" of the next syllable is one.
const char *const MsgDocumentoInvalido = "O conte\xFA"
                                         "do digitado n\xE3o \xE9 um CNPJ ou CPF v\xE1lido !";
const char *const MsgCnpjCpfInvalido = "CNPJ / CPF inv\xE1lido !!";
const char *const MsgIeInvalida = "Inscri\xE7\xE3o estadual inv\xE1lida para a UF !";
const char *const MsgJaCadastrado = "Cliente j\xE1 cadastrado. Atualizar dados ?!";
const char *const MsgFaltaDados = "Falta dados para salvar o registro !!";
const char *const MsgNaoAutorizado = "Usu\xE1rio n\xE3o autorizado a realizar a opera\xE7\xE3o !!";
const char *const MsgExcluir = "O cadastro selecionado ser\xE1 exclu\xED"
                               "do ?!";

// The columns of the statements, in their order, with their boxes.
struct StatementColumn {
    const char *Column;
    PartnerBox Box;
};
// The insert matches these to its written column list by position, so the order from nome to
// pagina must be the same in both. The update names each column beside its value and does not
// depend on the order.
constexpr StatementColumn StatementColumns[] = {
    {"nome", B::nome},
    {"fantasia", B::fantasia},
    {"endereco", B::endereco},
    {"numero", B::numero},
    {"complemento", B::complemento},
    {"bairro", B::bairro},
    {"referencia", B::referencia},
    {"cep", B::cep},
    {"cidade", B::cidade},
    {"uf", B::uf},
    {"cnpj", B::cnpj},
    {"ie", B::ie},
    {"fone", B::fone},
    {"email", B::email},
    {"email_nfe", B::emailnfe},
    {"email_financeiro", B::email_cobranca},
    {"contato", B::contato},
    {"pagina", B::pagina},
};

std::string Quoted(const std::string &Texto, const char *Table, const char *Column) {
    return sqlString(Texto, static_cast<std::size_t>(TextSize(Table, Column)));
}

const char *Bool(bool Valor) {
    return Valor ? "true" : "false";
}

std::string Trimmed(const std::string &Texto) {
    return std::string(rtl::TrimControls(Texto));
}

// A record field's text for a box, by the box.
const std::string *RecordField(const TCadastro_cliente &c, PartnerBox Box) {
    // A box without a counterpart in the record, such as contato or obs, gives null, and Fill then
    // leaves that box alone.
    switch (Box) {
    case B::nome:
        return &c.nome;
    case B::fantasia:
        return &c.fantasia;
    case B::cep:
        return &c.cep;
    case B::endereco:
        return &c.endereco;
    case B::numero:
        return &c.numero;
    case B::complemento:
        return &c.complemento;
    case B::bairro:
        return &c.bairro;
    case B::cidade:
        return &c.cidade;
    case B::uf:
        return &c.uf;
    case B::cnpj:
        return &c.cnpj;
    case B::ie:
        return &c.ie;
    case B::fone:
        return &c.fone;
    case B::email:
        return &c.email;
    default:
        return nullptr;
    }
}

} // namespace

const std::array<PartnerBoxSpec, PartnerBoxCount> &PartnerBoxes() {
    using C = BoxCase;
    // The entries must stand in the order of the PartnerBox enumerators, because Type uses the
    // enumerator as an index. An empty column name keeps a box out of the loop in Load, and a
    // length of 0 means that Type does not cut the text.
    static const std::array<PartnerBoxSpec, PartnerBoxCount> boxes{{
        {B::codigo, "edtcodigo", "Código", "codigo", 0, C::AsTyped, true},
        {B::nome, "edtnome", "Nome", "nome", 80, C::Upper, false},
        {B::fantasia, "edtfantasia", "Nome fantasia / Apelido", "fantasia", 60, C::Upper, false},
        {B::cep, "edtcep", "CEP", "cep", 9, C::Upper, false},
        {B::endereco, "edtendereco", "Endereço", "endereco", 50, C::Upper, false},
        {B::numero, "edtnumero", "Número", "numero", 8, C::Digits, false},
        {B::complemento, "edtcomplemento", "Complemento", "complemento", 10, C::Upper, false},
        {B::bairro, "edtbairro", "Bairro", "bairro", 30, C::Upper, false},
        {B::cidade, "edtcidade", "Cidade", "cidade", 30, C::Upper, false},
        {B::uf, "edtuf", "UF", "uf", 2, C::Upper, false},
        {B::cnpj, "edtcnpj", "CPF/CNPJ", "cnpj", 20, C::Upper, false},
        {B::ie, "edtie", "RG/Insc.Estadual", "ie", 20, C::Upper, false},
        {B::fone, "edtfone", "Telefone(s)", "fone", 40, C::Upper, false},
        {B::contato, "edtcontato", "Contato", "contato", 40, C::Upper, false},
        {B::profissao, "edtprofissao", "Ramo de Atividade", "", 40, C::Upper, false},
        {B::email, "edtemail", "E-mail", "email", 60, C::Lower, false},
        {B::emailnfe, "edtemailnfe", "E-mail para receber XML da NFE", "email_nfe", 60, C::Lower, false},
        {B::email_cobranca, "edtemail_cobranca", "E-mail de cobrança", "email_financeiro", 60, C::Lower, false},
        {B::referencia, "edtreferencia", "Referência  do endereço", "referencia", 40, C::Upper, false},
        {B::pagina, "edtpagina", "Página da internet", "pagina", 40, C::Lower, false},
        {B::dtcad, "edtdtcad", "Dt. Cadastro", "datacadastro", 10, C::AsTyped, false},
        {B::idcli, "edtidcli", "ID - Código EAN13", "id", 0, C::AsTyped, true},
        {B::obs, "edtobs", "F2 - Observações e informações complementares", "", 0, C::AsTyped, false},
        {B::buscacnpj, "edtbuscacnpj", "Procurar CNPJ / CPF", "", 20, C::Upper, false},
    }};
    return boxes;
}

std::string PartnerId(long long filial, long long codigo) {
    return CodeWithCheckDigit("54", filial, codigo);
}

// Code 12 gives "obscli_12.txt". Load and salvacli both build the name here, so the notes are
// looked for where they were stored.
std::string NotesFileName(const std::string &codigo) {
    return "obscli_" + codigo + ".txt";
}

// Builds the text only and runs nothing. The change date and the change time both come from the
// one agora passed in, so they cannot fall on different sides of midnight. In the update, codigo
// appears only as the key in the where clause and is never changed.
std::string PartnerStatement(const PartnerTexts &T, bool novo, long long codigo, const std::string &id,
                             rtl::TDateTime cadastro, rtl::TDateTime agora) {
    const std::string flags[] = {Bool(T.cbcliente), Bool(T.cbfornece), Bool(T.cbalerta)};
    std::string sql;
    if (novo) {
        // The values follow this list by position: code and id, the 18 of StatementColumns, the
        // registration date, a null dtnascim, the three flags, then the change date and time, 27
        // in all.
        sql = "insert into cliente(codigo,id,nome,fantasia,endereco,numero,complemento,bairro,referencia,cep,cidade,uf,"
              "cnpj,ie,fone,email,email_nfe,email_financeiro,contato,pagina,datacadastro,dtnascim,cliente,fornecedor,"
              "alerta,data_alteracao,hora_alteracao) values(" +
              std::to_string(codigo) + "," + Quoted(id, "cliente", "id") + ",";
        for (const StatementColumn &c : StatementColumns)
            sql += Quoted(T[c.Box], "cliente", c.Column) + ",";
        sql += sqlDate(cadastro) + ",null," + flags[0] + "," + flags[1] + "," + flags[2] + "," + sqlDate(agora) + "," +
               sqlTime(agora) + ");";
        return sql;
    }
    sql = "update cliente set id=" + Quoted(id, "cliente", "id") + ",";
    for (const StatementColumn &c : StatementColumns)
        sql += std::string(c.Column) + "=" + Quoted(T[c.Box], "cliente", c.Column) + ",";
    sql += "datacadastro=" + sqlDate(cadastro) + ",dtnascim=null,cliente=" + flags[0] + ",fornecedor=" + flags[1] +
           ",alerta=" + flags[2] + ",data_alteracao=" + sqlDate(agora) + ",hora_alteracao=" + sqlTime(agora) +
           " where codigo=" + std::to_string(codigo) + ";";
    return sql;
}

PartnerForm::PartnerForm(Tdmdfx &Dmdfx, const TSuiteClient &Suite, UserInterface &Ui, TAccessControl &Acesso)
    : FDm(Dmdfx.Dm()), FDmdfx(Dmdfx), FSuite(Suite), FUi(Ui), FAcesso(Acesso) {}

// Puts a text into a box under the box's own rules. Lookup results pass through here as well, by
// way of Fill, TakeCity and PostalCodeLookup, so they get the same filtering, case and length as
// typed text. In numero, for example, "12-B" becomes "12".
void PartnerForm::Type(PartnerBox Box, std::string Text) {
    const PartnerBoxSpec &spec = PartnerBoxes()[static_cast<std::size_t>(Box)];
    if (Box == B::obs) { // the notes memo keeps its lines
        F[Box] = std::move(Text);
        return;
    }
    std::string kept;
    for (char c : Text) {
        if (c == '\r' || c == '\n' || c == '\x1b' || c == '"')
            continue;
        if (spec.Case == BoxCase::Digits && (c < '0' || c > '9'))
            continue;
        kept += c;
    }
    // The case mapping works on Windows-1252, one byte to a character, so the cut that follows
    // counts characters: uf has a length of 2, and "spx" ends as "SP".
    if (spec.Case == BoxCase::Upper)
        kept = rtl::UpperCaseCp1252(kept);
    else if (spec.Case == BoxCase::Lower)
        kept = rtl::LowerCaseCp1252(kept);
    if (spec.Length > 0 && kept.size() > static_cast<std::size_t>(spec.Length))
        kept.resize(static_cast<std::size_t>(spec.Length));
    F[Box] = std::move(kept);
}

void PartnerForm::Check(PartnerCheck C, bool On) {
    (C == PartnerCheck::cliente ? F.cbcliente : C == PartnerCheck::fornece ? F.cbfornece : F.cbalerta) = On;
}

void PartnerForm::Toggle(PartnerCheck C) {
    bool &box = C == PartnerCheck::cliente ? F.cbcliente : C == PartnerCheck::fornece ? F.cbfornece : F.cbalerta;
    box = !box;
}

std::string PartnerForm::NotesFolder() const {
    return FSuite.pastadados() + "\\documentos";
}

// The tables are opened only when they are closed, so an open tblcli keeps its current row, the
// one Load then reads. F is emptied first so that nothing of the previous partner remains. A new
// partner starts at the document search, with its contacts hidden until it has been stored and has
// a code.
PartnerFocus PartnerForm::Open(bool Novo) {
    novo = Novo;
    salvou = false;
    novocontato = false;
    if (!FDm.tblcli.Active())
        FDm.tblcli.Open();
    if (!FDm.tblcli1.Active())
        FDm.tblcli1.Open();
    F = PartnerTexts{};
    if (novo) {
        ContactsVisible = false;
        return PartnerFocus::BuscaCnpj;
    }
    ContactsVisible = true;
    Load();
    return PartnerFocus::Nome;
}

// Copies the current row of tblcli into the boxes directly and not through Type, so stored text
// appears unchanged in case and length. Boxes without a column keep what they held, except the
// notes, which are fetched separately.
void PartnerForm::Load() {
    db::TDataSet &cli = FDm.tblcli;
    for (const PartnerBoxSpec &spec : PartnerBoxes()) {
        if (*spec.Column == '\0')
            continue;
        const db::TField *field = cli.FieldByName(spec.Column);
        // The box has to be cleared explicitly, because Search can load a row over boxes that
        // already hold text.
        if (field->IsNull())
            F[spec.Box].clear();
        else if (field->DataType() == db::ftDate)
            F[spec.Box] = rtl::DataHoraParaTexto(field->AsDateTime(), "dd/mm/yyyy");
        else
            F[spec.Box] = field->AsString();
    }
    F.cbcliente = textobool(cli.FieldByName("cliente")->AsString());
    F.cbfornece = textobool(cli.FieldByName("fornecedor")->AsString());
    F.cbalerta = textobool(cli.FieldByName("alerta")->AsString());
    // Comes after the loop because the file name is made from the code the loop has just loaded.
    F[B::obs] = FSuite.recebetexto(NotesFolder(), NotesFileName(F[B::codigo]));
}

// The caller's list decides which boxes may change. An empty field of the record still counts, and
// empties its box.
void PartnerForm::Fill(const TCadastro_cliente &Cadastro, std::initializer_list<PartnerBox> Boxes) {
    for (PartnerBox box : Boxes)
        if (const std::string *text = RecordField(Cadastro, box))
            Type(box, *text);
}

// Looks for the number among the stored partners first and asks the suite's service only when none
// is found there. The document itself is checked after that, and a number that fails sends the
// focus back to the search box. An empty search box is no error and simply moves on to the name.
PartnerFocus PartnerForm::Search() {
    if (Trimmed(F[B::buscacnpj]).empty())
        return PartnerFocus::Nome;
    const std::string digits = sonumeros(F[B::buscacnpj]);

    std::string codigo;
    // Sets codigo only when a row is found, so an empty codigo afterwards means no match. qru is
    // shared with other routines and is closed again after each use.
    const auto lookup = [&](const std::string &Cnpj) {
        FDm.qru.Close();
        FDm.qru.SetSQL("select codigo from cliente where cnpj=" + Quoted(Cnpj, "cliente", "cnpj") + ";");
        FDm.qru.Open();
        if (!FDm.qru.IsEmpty())
            codigo = FDm.qru.FieldByName("codigo")->AsString();
        FDm.qru.Close();
    };
    // The table may hold the number with or without its punctuation, so the formatted text is
    // tried first and the bare digits second.
    if (digits.size() == 14 || digits.size() == 11) {
        lookup(digits.size() == 14 ? formatacnpj(FDmdfx, digits) : formatacpf(FDmdfx, digits));
        if (codigo.empty())
            lookup(digits);
    }

    bool found = false;
    if (const std::optional<std::string> code = sqlCode(codigo)) {
        // The filter is taken off before the search, because Locate would miss a partner that the
        // current filter hides.
        FDm.tblcli.Close();
        FDm.tblcli.SetFilter("");
        FDm.tblcli.SetFilteredValue(false);
        FDm.tblcli.Open();
        found = FDm.tblcli.Locate("codigo", db::Variant(static_cast<std::int64_t>(std::stoll(*code))));
        if (found)
            Load();
    }
    if (!found) {
        TCadastro_cliente cadastro;
        FSuite.consultapart(digits, cadastro);
        // An empty cnpj in the record means the service brought no partner, and the boxes stay as
        // they are.
        if (!cadastro.cnpj.empty()) {
            try {
                cadastro.ie = formataie(FDmdfx, cadastro.ie, cadastro.uf);
            } catch (const std::exception &) {
                // The registration stays as the service gave it.
            }
            Fill(cadastro, {B::nome, B::fantasia, B::endereco, B::numero, B::complemento, B::bairro, B::cep, B::cidade,
                            B::uf, B::cnpj, B::ie, B::fone});
        }
    }

    if (!validadocumento(FDmdfx, digits)) {
        FUi.beep();
        FUi.alerta(MsgDocumentoInvalido, Notice);
        F[B::buscacnpj].clear();
        return PartnerFocus::BuscaCnpj;
    }
    if (digits.size() == 14)
        F[B::buscacnpj] = formatacnpj(FDmdfx, digits);
    else if (digits.size() == 11)
        F[B::buscacnpj] = formatacpf(FDmdfx, digits);
    // The cnpj box ends with the number that was searched for, in its formatted form, over
    // whatever Load or Fill put there.
    F[B::cnpj] = F[B::buscacnpj];
    return PartnerFocus::Nome;
}

// Runs when a box loses the focus. The registration date is looked at first, whichever box it is,
// so a date that is not valid is replaced by datahoje() at the next move. A document or
// registration that fails its check is reported and cleared; one that passes is rewritten in its
// formatted form.
void PartnerForm::Leave(PartnerBox Box) {
    if (!datavalida(F[B::dtcad]))
        F[B::dtcad] = datahoje();
    switch (Box) {
    case B::cnpj: {
        if (F[B::cnpj].empty())
            return;
        const std::string digits = sonumeros(F[B::cnpj]);
        // The length decides the kind: 11 digits are formatted as a CPF and 14 as a CNPJ, while
        // another length is refused without asking validadocumento.
        if ((digits.size() == 11 || digits.size() == 14) && validadocumento(FDmdfx, digits)) {
            F[B::cnpj] = digits.size() == 11 ? formatacpf(FDmdfx, digits) : formatacnpj(FDmdfx, digits);
            return;
        }
        FUi.beep();
        FUi.alerta(MsgCnpjCpfInvalido, Notice);
        F[B::cnpj].clear();
        return;
    }
    case B::ie: {
        // Only a company's registration can be tested. With a CPF, or with no document yet, the
        // same box may hold an identity card number and is left as typed.
        if (F[B::ie].empty() || sonumeros(F[B::cnpj]).size() != 14)
            return;
        const std::string uf = Trimmed(F[B::uf]);
        // An exempt company's registration reads "ISENTO", which has no digits to test.
        if (!uf.empty() && rtl::UpperCaseCp1252(Trimmed(F[B::ie])) == "ISENTO")
            return;
        const std::string digits = sonumeros(F[B::ie]);
        // The rules for the number depend on the UF, so a filled registration with an empty uf box
        // is refused too.
        if (!uf.empty() && validaie(FDmdfx, digits, uf)) {
            F[B::ie] = formataie(FDmdfx, digits, uf);
            return;
        }
        FUi.beep();
        FUi.alerta(MsgIeInvalida, Notice);
        F[B::ie].clear();
        return;
    }
    case B::email:
        if (F[B::email].empty())
            return;
        // The main address is only a proposal for the other two: a box that already has text keeps
        // it.
        for (PartnerBox other : {B::emailnfe, B::email_cobranca})
            if (F[other].empty())
                F[other] = F[B::email];
        return;
    default:
        return;
    }
}

void PartnerForm::PostalCodeLookup() {
    if (Trimmed(F[B::cep]).empty() || !validacep(FDmdfx, F[B::cep]))
        return;
    TEndereco endereco;
    FSuite.consultacep(F[B::cep], F[B::uf], endereco);
    if (!endereco.definido)
        return;
    const std::pair<PartnerBox, const std::string *> filled[] = {
        {B::cep, &endereco.cep},       {B::endereco, &endereco.logradouro},
        {B::numero, &endereco.numero}, {B::complemento, &endereco.complemento},
        {B::bairro, &endereco.bairro}, {B::cidade, &endereco.cidade},
        {B::uf, &endereco.uf}};
    // All seven boxes are overwritten once an address is found, numero and complemento included,
    // even where the service's text is empty.
    for (const auto &[box, text] : filled)
        Type(box, *text);
}

PartnerFocus PartnerForm::Enter() {
    PostalCodeLookup();
    return PartnerFocus::Endereco;
}

// Reads the current row of tblcidades, so a caller has to make sure first that there is one.
void PartnerForm::TakeCity() {
    Type(B::cidade, FDm.tblcidades.FieldByName("cidade")->AsString());
    Type(B::uf, FDm.tblcidades.FieldByName("uf")->AsString());
}

// A repeated name opens the picker narrowed to that name, and the focus stays. A single matching
// row fills the city and its UF and moves on to the document. With no match or several rows the
// boxes are left as typed.
PartnerFocus PartnerForm::CityEnter() {
    const std::string cidade = Trimmed(F[B::cidade]);
    if (cidade.empty())
        return PartnerFocus::Stay;
    if (cidaderepetida(FDm, cidade)) {
        FDmdfx.Windows().buscacidades(FDm, "cidade=" + filterString(cidade));
        // The table may come back from the picker closed or empty, and then there is no row to
        // take.
        if (FDm.tblcidades.Active() && !FDm.tblcidades.IsEmpty())
            TakeCity();
        return PartnerFocus::Stay;
    }
    if (FDm.tblcidades.RecordCount() != 1)
        return PartnerFocus::Stay;
    TakeCity();
    return PartnerFocus::Cnpj;
}

void PartnerForm::CityPicker() {
    FDmdfx.Windows().buscacidades(FDm, "");
    if (FDm.tblcidades.Active() && !FDm.tblcidades.IsEmpty())
        TakeCity();
}

// Boxes change only when the record comes back with consultou set, so a query without an answer
// leaves the form as it was.
void PartnerForm::ConsultarSefaz() {
    TCadastro_cliente cadastro;
    consultacnpjsefaz(FDmdfx, F[B::cnpj], F[B::uf], cadastro);
    if (cadastro.consultou)
        Fill(cadastro, {B::nome, B::fantasia, B::cep, B::endereco, B::numero, B::complemento, B::bairro, B::cidade,
                        B::uf, B::cnpj, B::ie});
}

// Works as ConsultarSefaz does, but takes the telephone and e-mail and leaves the state
// registration alone.
void PartnerForm::ConsultarRfb() {
    TCadastro_cliente cadastro;
    consultacnpjreceita(FDmdfx, F[B::cnpj], cadastro);
    if (cadastro.consultou)
        Fill(cadastro, {B::nome, B::fantasia, B::cep, B::endereco, B::numero, B::complemento, B::bairro, B::cidade,
                        B::uf, B::cnpj, B::fone, B::email});
}

// Saves the form and decides what becomes of the window. tblcli is reopened without index or
// filter, so that the search for a duplicate document covers every partner and not just those on
// show.
PartnerFocus PartnerForm::Save() {
    TModuleTable &cli = FDm.tblcli;
    cli.Close();
    cli.SetIndexName("");
    cli.SetFilter("");
    cli.SetFilteredValue(false);
    cli.Open();
    // A document box without digits skips the duplicate check, so several partners may be stored
    // without a document.
    if (!sonumeros(F[B::cnpj]).empty()) {
        cli.SetIndexName("cnpj");
        // A hit on the partner's own code is no duplicate. A new partner has no code yet, so any
        // hit counts for it.
        if (cli.FindKey({db::Variant(F[B::cnpj])}) && cli.FieldByName("codigo")->AsString() != Trimmed(F[B::codigo])) {
            FUi.beep();
            if (!FUi.alerta(MsgJaCadastrado, Question))
                return PartnerFocus::Nome;
            // The user agreed to update, so the form takes over the code of the partner found, and
            // salvacli writes an update of that row in place of an insert.
            F[B::codigo] = cli.FieldByName("codigo")->AsString();
            novo = false;
        }
    }
    const long long codigo = salvacli();
    ContactsVisible = true;
    salvou = true;
    if (!novo)
        return PartnerFocus::Close;
    // A new partner keeps the window open for its contacts. With its code in the box and novo
    // switched off, saving again updates the same row.
    F[B::codigo] = std::to_string(codigo);
    novo = false;
    return PartnerFocus::ContactsGrid;
}

// Writes the partner and returns its code. The order is code and id, then the statement in its own
// transaction, then the notes, and finally the copy for the suite's service; an exception at one
// step keeps the later ones from running.
long long PartnerForm::salvacli() {
    rtl::TDateTime cadastro = 0;
    const rtl::TDateTime agora = rtl::CurrentClock().NowLocal();
    // A date that cannot be read is stored as the current moment; the box itself is not changed.
    if (!lerdata(F[B::dtcad], cadastro))
        cadastro = agora;

    if (!FDm.tblsistema.Active())
        FDm.tblsistema.Open();
    const db::TField *filial = FDm.tblsistema.FieldByName("filial");
    const long long ramo = filial->IsNull() ? 0 : filial->AsInteger();

    long long codigo = 0;
    std::string id;
    if (novo) {
        // A number is drawn from the counter only for a new partner; an existing one keeps its
        // code.
        codigo = TCounters(FDm.dbdados, FDm.qru).sequenciacli();
        id = PartnerId(ramo, codigo);
    } else {
        const std::optional<std::string> code = sqlCode(F[B::codigo]);
        // The code goes into the where clause of the update, so a text that is not a code stops
        // here, before anything has been written.
        if (!code)
            throw std::invalid_argument("'" + F[B::codigo] + "' is not a partner code");
        codigo = std::stoll(*code);
        // A stored partner without an id is given one now, and the box shows it as well.
        if (Trimmed(F[B::idcli]).empty())
            F[B::idcli] = PartnerId(ramo, codigo);
        id = F[B::idcli];
    }
    const std::string statement = PartnerStatement(F, novo, codigo, id, cadastro, agora);

    FDm.qru.Close();
    FDm.qru.SetSQL(statement);
    {
        // The inner block ends the transaction before the notes are sent, so it is not held open
        // during that call. If ExecSQL throws, the block is left without a Commit.
        engine::TTransactionGuard guard(FDm.dbdados);
        FDm.qru.ExecSQL();
        guard.Commit(true);
    }
    FDm.qru.SetSQL("");
    // The notes go with a stored partner only, so a failed statement leaves
    // them as they were.
    FSuite.enviatexto(F[B::obs], NotesFolder(), NotesFileName(std::to_string(codigo)));

    TModuleTable &cli = FDm.tblcli;
    // The row was written through qru, so tblcli is reopened to see it.
    cli.Close();
    cli.Open();
    // The row found also stays current in tblcli, and SalvarContato takes the contact's codigo
    // from that row.
    if (cli.Locate("codigo", db::Variant(static_cast<std::int64_t>(codigo)))) {
        // Filled from the table and not from the boxes, so the service receives the texts as they
        // were stored.
        TCadastro_cliente cadastrado;
        const auto text = [&cli](const char *Column) { return cli.FieldByName(Column)->AsString(); };
        cadastrado.cnpj = text("cnpj");
        cadastrado.nome = text("nome");
        cadastrado.fantasia = text("fantasia");
        cadastrado.endereco = text("endereco");
        cadastrado.numero = text("numero");
        cadastrado.complemento = text("complemento");
        cadastrado.bairro = text("bairro");
        cadastrado.cidade = text("cidade");
        cadastrado.uf = text("uf");
        cadastrado.cep = text("cep");
        cadastrado.fone = text("fone");
        cadastrado.ie = text("ie");
        FSuite.cadastrapart(cadastrado);
    }
    return codigo;
}

// salvou is set by Save alone. Until it has run, this writes the partner as the form now stands;
// afterwards it does nothing.
void PartnerForm::SaveFirst() {
    if (!salvou)
        salvacli();
}

// Returns an empty editor. The flag tells SalvarContato to append a row, and it is raised only
// after the partner has been stored without an exception.
ContactTexts PartnerForm::NovoContato() {
    SaveFirst();
    novocontato = true;
    return {};
}

// Fills the editor from the current contact and makes the next SalvarContato an edit of that row.
// Without a contact it gives false and leaves both the editor and the flag alone.
bool PartnerForm::AlterarContato(ContactTexts &Editor) {
    db::TDataSet &contatos = FDm.tblcli1;
    if (!contatos.Active() || contatos.IsEmpty())
        return false;
    novocontato = false;
    const auto text = [&contatos](const char *Column) { return contatos.FieldByName(Column)->AsString(); };
    Editor = {text("nome"), text("descricao"), text("telefone"), text("email")};
    return true;
}

ContactTexts PartnerForm::EnterGrid() {
    SaveFirst();
    novocontato = false;
    return {};
}

// Needs a name or a telephone; either one is enough. The row is appended or edited and posted
// inside one transaction.
PartnerFocus PartnerForm::SalvarContato(const ContactTexts &Editor) {
    if (Trimmed(Editor.nome).empty() && Trimmed(Editor.fone).empty()) {
        FUi.beep();
        FUi.alerta(MsgFaltaDados, Notice);
        return PartnerFocus::ContactNome;
    }
    db::TDataSet &contatos = FDm.tblcli1;
    // With no contact in the table there is no row to edit, so the entry is appended even when
    // novocontato is off.
    const bool novoregistro = novocontato || contatos.IsEmpty();
    const auto cut = [](const std::string &Texto, const char *Column) {
        // Shortens a text to the size of its column; a shorter one passes unchanged.
        return Texto.substr(0, static_cast<std::size_t>(TextSize("cliente1", Column)));
    };
    try {
        engine::TTransactionGuard guard(FDm.dbdados);
        if (novoregistro) {
            contatos.Append();
            // Ties the contact to the partner on the current row of tblcli. The leading "0" lets
            // an empty text convert to 0 where std::stoll would otherwise throw.
            contatos.FieldByName("codigo")->SetAsLargeInt(
                std::stoll("0" + sonumeros(FDm.tblcli.FieldByName("codigo")->AsString())));
        } else {
            contatos.Edit();
        }
        contatos.FieldByName("nome")->SetAsString(cut(Editor.nome, "nome"));
        contatos.FieldByName("descricao")->SetAsString(cut(Editor.descricao, "descricao"));
        contatos.FieldByName("telefone")->SetAsString(cut(Editor.fone, "telefone"));
        contatos.FieldByName("email")->SetAsString(cut(Editor.email, "email"));
        contatos.Post();
        guard.Commit(true);
    } catch (...) {
        // Drops the unfinished record, so the table does not stay in edit mode, and passes the
        // error on. novocontato keeps its value, so another attempt does the same kind of save.
        contatos.Cancel();
        throw;
    }
    novocontato = false;
    return PartnerFocus::ContactsGrid;
}

// The permission is checked before SaveFirst, so a user without it changes nothing, not even the
// partner's own row.
void PartnerForm::ApagarContato() {
    if (!FAcesso.temacesso(AcessoApagarParceiro)) {
        FUi.beep();
        FUi.alerta(MsgNaoAutorizado, Notice);
        return;
    }
    SaveFirst();
    db::TDataSet &contatos = FDm.tblcli1;
    if (!contatos.Active() || contatos.IsEmpty())
        return;
    FUi.beep();
    if (!FUi.alerta(MsgExcluir, Question))
        return;
    // The transaction begins only after the question is answered, so none is held open while the
    // user decides.
    engine::TTransactionGuard guard(FDm.dbdados);
    contatos.Delete();
    guard.Commit(true);
}

} // namespace app
