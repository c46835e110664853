// The product register's logic: one product of `produtos` held as the texts
// of the window's fields, the keys that move between them, the routines that
// normalise them when a field is left, the look-ups (barcode, search, NCM,
// CEST, group, ANP) and the save. One table of fields drives the window: its
// creation, key filters and focus order. Nothing here knows of widgets; the
// window types into Text(), calls one member per event and then shows the
// texts and moves the focus to Focus().
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

class Tdmdfx;
class TSuiteClient;
class UserInterface;

// What a key typed into a field may be.
enum class KeyFilter {
    None,    // anything (memo, list, check box, display)
    Text,    // Enter, Escape and the double quote are dropped
    Numeric, // "." becomes ","; Backspace, ",", "-" and digits pass
    Digits,  // Backspace and digits pass
};

// What leaving a field runs.
enum class LeaveRoutine { General, Price, MinimumPrice, ColourOnly };

enum class FieldKind { Edit, DisplayOnly, CheckBox, List, DateMask, Memo };

struct ProductFieldSpec {
    const char *Name;
    const char *Caption; // Windows-1252
    int Limit;           // longest typed text; 0 for none
    KeyFilter Filter;
    const char *Column; // column of `produtos` the field shows; "" for none
    int Order;          // place in the focus order; -1 for none
    LeaveRoutine Leave;
    FieldKind Kind;
};

// Every field of the register, in focus order (the display-only code first,
// outside the order).
const std::vector<ProductFieldSpec> &ProductFields();

// The character a key filter lets through in place of `Typed`, or 0 when it
// drops the key. Backspace is "\b", Enter "\r", Escape "\x1b".
char FilterKey(KeyFilter Filter, char Typed);

// The origin list's items, codes 0 to 7.
const std::vector<std::string> &OrigemItems();

// The keys the register handles in its fields.
enum class ProductKey { Enter, Down, Up, Escape, F2, F3, F5 };

class ProductForm {
public:
    // Dfx reaches the data module and the windows; Suite the notes files, the
    // suite's product look-up and the uploads.
    ProductForm(Tdmdfx &Dfx, UserInterface &Ui, const TSuiteClient &Suite);

    // Activation: loads the current row of tblprod (change), copies it
    // (clone, which also sets novo) or starts empty (novo).
    void Open(bool novo, bool clone);

    // The text of a field by name ("edtcusto"); the check box reads "TRUE"
    // when ticked, the origin list the index of its item.
    std::string &Text(std::string_view Name);
    const std::string &Text(std::string_view Name) const;
    bool Checked() const;

    // Leaving a field runs its routine. A text that reads as no number
    // raises rtl::EConvertError (the field keeps what was typed).
    void Leave(std::string_view Name);
    // A key in a field: moves, looks up, saves or closes.
    void Key(std::string_view Name, ProductKey Key);

    void BarcodeLookup(); // Enter in the barcode
    void Search();        // "..." beside the search text, Enter in it
    void NcmEntry();      // Enter in the NCM
    void BuscaCf();       // "..." NCM search
    void BuscaCest();     // "..." CEST
    void EditNcm();       // the NCM editor
    void GroupEntry();    // Enter in the group code
    void LineEntry();     // Enter in the line
    void BuscaGrupo();    // "..." group
    void BuscaAnp();      // "..." ANP
    void ClonarComSimilar();
    void Historico();
    // Runs the checks and writes the product; true when written (the window
    // then closes).
    bool Salvar();

    // Where the focus goes after the last event ("" to stay), and whether
    // that field's text is selected whole.
    const std::string &Focus() const { return FFocus; }
    // Forgets the last event's focus, before the next event.
    void ResetFocus() {
        FFocus.clear();
        FSelectAll = false;
    }
    bool SelectAll() const { return FSelectAll; }
    // The window closes (after a save or ESC).
    bool Closed() const { return FClosed; }
    bool Saved() const { return FSaved; }
    bool Novo() const { return FNovo; }
    bool QtdeEditable() const { return FQtdeEditable; }
    bool ComplementsShown() const { return FComplementsShown; }
    const std::string &Complemento1Caption() const { return FCompl1; }
    const std::string &Complemento2Caption() const { return FCompl2; }

    // Moves the focus Step places along the order from Name, past the
    // fields not shown or not editable.
    void Move(std::string_view Name, int Step);

private:
    void GoTo(std::string Name, bool Select = false);
    void General();
    void Price();
    void MinimumPrice();
    void LoadFound();
    void Reformat(std::initializer_list<const char *> Names, std::string (*Format)(std::string_view));
    void Dates();
    void TakeNcm(const std::string &Ncm);
    void TakeGroup();
    bool Shown(const ProductFieldSpec &Field) const;
    std::string NotesFolder() const;

    Tdmdfx &FDfx;
    UserInterface &FUi;
    const TSuiteClient &FSuite;
    std::vector<std::string> FTexts;
    std::string FFocus;
    bool FSelectAll = false;
    bool FClosed = false;
    bool FSaved = false;
    bool FNovo = false;
    bool FQtdeEditable = false;
    bool FComplementsShown = false;
    std::string FCompl1, FCompl2;
};

} // namespace app
