// The layouts of the two printed purchase lists as tables: per band, every
// control with its id (the layout's control name), what it prints and where.
// The model of a list (printed_lists.h) takes the texts from here and from
// the datasets; the painter takes the places and fonts. Texts are
// Windows-1252.
#pragma once

#include <string>
#include <vector>

#include "platform/report/report.h"

namespace app {

enum class TPrintedLayout {
    Listagem, // `Tqrlistanf`: the filtered purchases with their totals (Letter)
    Compra,   // `Tqroc`: one purchase with its items (A4)
};

enum class TControlKind {
    Caption, // a fixed text
    Field,   // a field of a dataset, as the dataset displays it
    Value,   // a text the command fills; its design text otherwise
    Memo,    // wrapped text, filled like a value
    Frame,
    Rule,
    Picture, // the logo, stretched over its frame
};

// Where a field control reads: the company (`tblsistema`), the purchase
// (`tblcompra`) or the item (`tblcompra1`).
enum class TFieldSource { None, Sistema, Compra, Item };

struct TLayoutControl {
    TControlKind Kind = TControlKind::Caption;
    std::string Id;
    // A caption's or value's design text; a field control's field name.
    std::string Text;
    TFieldSource Source = TFieldSource::None;
    double Left = 0, Top = 0, Width = 0, Height = 0;
    double Points = 8;
    bool Bold = false;
    report::TAlignment Alignment = report::TAlignment::taLeftJustify;

    bool Prints() const {
        return Kind == TControlKind::Caption || Kind == TControlKind::Field || Kind == TControlKind::Value ||
               Kind == TControlKind::Memo;
    }
};

struct TLayoutBand {
    std::string Id;
    // btTitle, btDetail (once per record) or btSummary.
    report::TBandType Type = report::TBandType::btTitle;
    double Height = 0;
    bool TopRule = false;
    bool BottomRule = false;
    std::vector<TLayoutControl> Controls;
};

struct TListLayout {
    std::string Name; // the form's name
    std::string Title;
    report::TPaperSize Paper = report::TPaperSize::A4;
    std::vector<TLayoutBand> Bands;

    const TLayoutBand &Band(report::TBandType Type) const;
};

const TListLayout &LayoutOf(TPrintedLayout Layout);

} // namespace app
