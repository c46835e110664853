// The partner register's logic: one partner of `cliente` (a customer, a
// supplier or both) with its contacts in `cliente1` and its notes file.
// Every box is a text, as the window shows it; each event (open, search,
// leave a box, a look-up, save, a contact command) reads and rewrites the
// texts and says where the focus goes. The partner being edited is tblcli's
// current row; its contacts are tblcli1, the detail of that row. Texts are
// Windows-1252.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/rtl/date_time.h"

namespace app {

class Tdm;
class Tdmdfx;
class TAccessControl;
class TSuiteClient;
class UserInterface;
struct TCadastro_cliente;

// The text boxes, in the window's order.
enum class PartnerBox {
    codigo,
    nome,
    fantasia,
    cep,
    endereco,
    numero,
    complemento,
    bairro,
    cidade,
    uf,
    cnpj,
    ie,
    fone,
    contato,
    profissao,
    email,
    emailnfe,
    email_cobranca,
    referencia,
    pagina,
    dtcad,
    idcli,
    obs,
    buscacnpj,
};
inline constexpr std::size_t PartnerBoxCount = static_cast<std::size_t>(PartnerBox::buscacnpj) + 1;

// What a box keeps of what is typed into it.
enum class BoxCase { Upper, Lower, Digits, AsTyped };

struct PartnerBoxSpec {
    PartnerBox Box;
    const char *Name;    // the window's name of the box
    const char *Caption; // UTF-8
    const char *Column;  // its column of `cliente`; "" when it has none
    int Length;          // the most characters it takes; 0 for no limit
    BoxCase Case;
    bool ReadOnly;
};
// Every text box, in PartnerBox order.
const std::array<PartnerBoxSpec, PartnerBoxCount> &PartnerBoxes();

// The three check boxes ("F5 - Cliente", "F6 - Fornecedor", "CTRL+A - Lembrete").
enum class PartnerCheck { cliente, fornece, alerta };

struct PartnerTexts {
    std::array<std::string, PartnerBoxCount> Box;
    bool cbcliente = true, cbfornece = true, cbalerta = false;

    std::string &operator[](PartnerBox B) { return Box[static_cast<std::size_t>(B)]; }
    const std::string &operator[](PartnerBox B) const { return Box[static_cast<std::size_t>(B)]; }
};

// The contact editor's boxes.
struct ContactTexts {
    std::string nome, descricao, fone, email;
};

// Where the focus goes after an event.
enum class PartnerFocus {
    Stay,
    Nome,
    BuscaCnpj,
    Endereco,
    Cnpj,
    ContactsGrid, // the contacts tab shown, its grid focused
    ContactNome,  // the contact editor's name box
    Close,        // the window closes
};

// The insert or update `salvacli` runs for the partner `codigo` with the
// identifier `id`: every text through the literal module, cut to its column,
// the registration date, and the change date and time of `agora`.
std::string PartnerStatement(const PartnerTexts &Texts, bool novo, long long codigo, const std::string &id,
                             rtl::TDateTime cadastro, rtl::TDateTime agora);

// The partner's identifier: "54", the branch, the code and the check digit.
std::string PartnerId(long long filial, long long codigo);

// The notes file of a partner, in the data folder's "documentos".
std::string NotesFileName(const std::string &codigo);

class PartnerForm {
public:
    PartnerForm(Tdmdfx &Dmdfx, const TSuiteClient &Suite, UserInterface &Ui, TAccessControl &Acesso);

    // The window's activation: opens tblcli1 and clears `salvou`. A new
    // partner starts empty (search box focused); an existing one is loaded
    // from tblcli's current row (name focused).
    PartnerFocus Open(bool Novo);

    const PartnerTexts &Texts() const { return F; }
    const std::string &Text(PartnerBox B) const { return F[B]; }
    // The text of a box as the user typed it, kept as the box keeps it.
    void Type(PartnerBox B, std::string Text);
    void Check(PartnerCheck C, bool On);
    // F5, F6 and CTRL+A.
    void Toggle(PartnerCheck C);

    // "Procurar cadastro" or Enter in the search box.
    PartnerFocus Search();
    // The user leaves a box: the date, CNPJ/CPF, state registration and
    // e-mail checks.
    void Leave(PartnerBox B);
    // Enter in a partner box: the postal-code look-up, then the address.
    PartnerFocus Enter();
    // Enter in the city box.
    PartnerFocus CityEnter();
    // The look-up buttons.
    void PostalCodeLookup();
    void CityPicker();
    void ConsultarSefaz();
    void ConsultarRfb();

    // "&Salvar": asks about a CNPJ another partner holds, then stores the
    // form. A new partner stays open on its contacts; an existing one closes.
    // A failing statement raises, writes nothing and keeps the texts.
    PartnerFocus Save();
    // Stores the form (insert or update), its notes and sends the partner to
    // the suite; the code stored.
    long long salvacli();

    // The contacts. Each saves the partner first while `salvou` is false.
    ContactTexts NovoContato();
    // False when there is no contact to change.
    bool AlterarContato(ContactTexts &Editor);
    ContactTexts EnterGrid();
    // ContactsGrid when stored; ContactNome when refused.
    PartnerFocus SalvarContato(const ContactTexts &Editor);
    void CancelarContato() { novocontato = false; }
    void ApagarContato();

    bool novo = false;
    bool salvou = false;
    bool novocontato = false;
    // The contacts page is shown once the partner exists.
    bool ContactsVisible = false;

private:
    void Load();
    void Fill(const TCadastro_cliente &Cadastro, std::initializer_list<PartnerBox> Boxes);
    void TakeCity();
    void SaveFirst();
    std::string NotesFolder() const;

    Tdm &FDm;
    Tdmdfx &FDmdfx;
    const TSuiteClient &FSuite;
    UserInterface &FUi;
    TAccessControl &FAcesso;
    PartnerTexts F;
};

} // namespace app
