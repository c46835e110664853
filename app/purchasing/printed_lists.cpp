/*
 * Builds a printed list in two steps: first a TPrintedList of plain texts read from the datasets,
 * then a band report whose elements are captioned from that model. ModeloListagem and ModeloCompra
 * both reopen tblsistema, then run Printing once for the title, EveryRow for the details and
 * Printing again for the summary. RelatorioImpresso turns the model into a report, and
 * PaginasImpressas lays it out on pages. The control ids of the layout tie the steps together:
 * they name the labels in the model and the elements in the report. The detail bands read the
 * model only while the report is paginated.
 */
#include "app/purchasing/printed_lists.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include "app/purchasing/data_module.h"
#include "app/purchasing/formats.h"
#include "app/purchasing/purchase_reports.h"
#include "platform/report/paginator.h"
#include "platform/report/pictures.h"
#include "platform/report/qt_text.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/scope_exit.h"

namespace app {

namespace {

// What the command puts into the value controls, by id.
using TValues = std::map<std::string, std::string>;

// A display text without the blanks that align it in a grid column: the
// report's labels align it themselves.
std::string Trimmed(std::string_view Text) {
    return std::string(rtl::TrimControls(Text));
}

// A field as its dataset displays it on the current row; empty when the
// dataset has no such field or no row.
std::string FieldText(const db::TDataSet &DataSet, const std::string &Name) {
    // A closed dataset counts as an empty one, so its fields print blank and the rest of the band
    // still prints.
    if (!DataSet.Active() || DataSet.IsEmpty())
        return "";
    const db::TField *field = DataSet.FindField(Name);
    return field ? Trimmed(field->DisplayText()) : "";
}

const db::TDataSet &SourceOf(Tdm &Dm, TFieldSource Source) {
    switch (Source) {
    case TFieldSource::Sistema:
        return Dm.tblsistema;
    case TFieldSource::Compra:
        return Dm.tblcompra;
    case TFieldSource::Item:
        return Dm.tblcompra1;
    case TFieldSource::None:
        break;
    }
    // A field control left at TFieldSource::None is a mistake in the layout table, so it stops the
    // printing instead of giving a blank label.
    throw std::logic_error("a field control without a source");
}

// One printing of a band, on the datasets' current rows.
TPrintedBand Printing(Tdm &Dm, const TLayoutBand &Band, const TValues &Values) {
    TPrintedBand printed;
    for (const TLayoutControl &control : Band.Controls) {
        if (!control.Prints())
            continue;
        // The design text is the default. For a field control it holds the field name, so
        // FieldText's answer must replace it even when that answer is empty.
        std::string text = control.Text;
        if (control.Kind == TControlKind::Field) {
            text = FieldText(SourceOf(Dm, control.Source), control.Text);
        } else if (control.Kind == TControlKind::Value || control.Kind == TControlKind::Memo) {
            // A value or memo whose id is not among the values keeps its design text, so a wrong
            // id shows up on paper and raises nothing.
            const auto value = Values.find(control.Id);
            if (value != Values.end())
                text = value->second;
        }
        printed.Labels.push_back({control.Id, std::move(text)});
    }
    return printed;
}

// One printing of the detail band per row of DataSet, from its first; the
// dataset goes back to the row it was on.
std::vector<TPrintedBand> EveryRow(Tdm &Dm, db::TDataSet &DataSet, const TLayoutBand &Band) {
    std::vector<TPrintedBand> rows;
    // With no row to return to, no bookmark is taken and the list simply has no details.
    if (!DataSet.Active() || DataSet.IsEmpty())
        return rows;
    const db::TBookmark current = DataSet.GetBookmark();
    DataSet.DisableControls();
    // Runs on every way out, also when Printing throws, so the dataset never stays with its
    // controls disabled or on a later row.
    rtl::TAtExit back([&] {
        if (DataSet.BookmarkValid(current))
            DataSet.GotoBookmark(current);
        DataSet.EnableControls();
    });
    // Printing reads the current rows of the data module, so the band's texts vary only if its
    // fields come from this same DataSet. No values are passed: value controls in a detail band
    // print their design text.
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next())
        rows.push_back(Printing(Dm, Band, {}));
    return rows;
}

// The company heading is read afresh for every printing.
void ReopenSistema(Tdm &Dm) {
    Dm.tblsistema.Close();
    Dm.tblsistema.Open();
}

// The layout is kept in the model because RelatorioImpresso later looks up the same bands by it.
TPrintedList Begun(TPrintedLayout Layout) {
    TPrintedList model;
    model.Layout = Layout;
    model.Logo = LogoDaPasta();
    return model;
}

// Gives the labels of a band of the report the texts of one printing.
void Caption(report::TReportBand &Band, const TPrintedBand &Printed) {
    // A label whose id has no element in the band gives a null pointer, which both casts let
    // through as null, so it is passed over. The model is Windows-1252 and the report takes UTF-8,
    // hence the conversion here.
    for (const TPrintedLabel &label : Printed.Labels) {
        report::TReportElement *element = Band.FindElement(label.Id);
        if (auto *memo = dynamic_cast<report::TMemo *>(element))
            memo->Lines = rtl::Cp1252ToUtf8(label.Text);
        else if (auto *text = dynamic_cast<report::TLabel *>(element))
            text->Caption = rtl::Cp1252ToUtf8(label.Text);
    }
}

// Adds the element under the control's id, by which Caption finds it again, and returns the
// concrete type so that the caller can set what only that type has.
template <class T> T &Placed(report::TReportBand &Band, const TLayoutControl &Control) {
    T &element = Band.Add<T>(Control.Id);
    element.SetBounds(Control.Left, Control.Top, Control.Width, Control.Height);
    element.Font.SetSize(Control.Points);
    element.Font.Bold = Control.Bold;
    return element;
}

// Sets places, fonts and the logo but no texts; those come from Caption, since they differ from
// one printing to the next.
void AddControls(report::TReportBand &Band, const TLayoutBand &Layout,
                 const std::shared_ptr<const report::TPicture> &Logo) {
    for (const TLayoutControl &control : Layout.Controls) {
        switch (control.Kind) {
        case TControlKind::Caption:
        case TControlKind::Field:
        case TControlKind::Value:
            Placed<report::TLabel>(Band, control).Alignment = control.Alignment;
            break;
        case TControlKind::Memo:
            Placed<report::TMemo>(Band, control).Alignment = control.Alignment;
            break;
        case TControlKind::Frame:
            Placed<report::TFrame>(Band, control);
            break;
        case TControlKind::Rule:
            Placed<report::TLine>(Band, control);
            break;
        case TControlKind::Picture: {
            report::TImage &image = Placed<report::TImage>(Band, control);
            image.Stretch = true;
            image.Picture = Logo;
            break;
        }
        }
    }
}

} // namespace

const std::string &TPrintedBand::Text(const std::string &Id) const {
    for (const TPrintedLabel &label : Labels)
        if (label.Id == Id)
            return label.Text;
    throw std::out_of_range("the band prints no label " + Id);
}

std::string LogoDaPasta() {
    std::error_code error;
    // The overload with an error code answers false when the file cannot be examined, where the
    // other one would throw.
    if (!std::filesystem::is_regular_file(ArquivoLogo, error))
        return "";
    std::ifstream in(ArquivoLogo, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return in.bad() ? std::string() : bytes;
}

TPrintedList ModeloListagem(Tdm &Dm, const TListagemTotais &Totais) {
    const TListLayout &layout = LayoutOf(TPrintedLayout::Listagem);
    ReopenSistema(Dm);
    TPrintedList model = Begun(TPrintedLayout::Listagem);
    // With dti "01/03" and dtf "31/03" the text is "De 01/03 à 31/03    Emitido em:", and "hoje"
    // is a control of its own.
    model.Title =
        Printing(Dm, layout.Band(report::TBandType::btTitle),
                 {{"data", "De " + Totais.dti + " \xE0 " + Totais.dtf + "    Emitido em:"}, {"hoje", datahoje()}});
    model.Details = EveryRow(Dm, Dm.tblcompra, layout.Band(report::TBandType::btDetail));
    model.Summary = Printing(Dm, layout.Band(report::TBandType::btSummary),
                             {{"produtos", Trimmed(Totais.produtos)},
                              {"icmsst", Trimmed(Totais.icmsst)},
                              {"ipi", Trimmed(Totais.ipi)},
                              {"frete", Trimmed(Totais.frete)},
                              {"seguro", Trimmed(Totais.seguro)},
                              {"descontos", Trimmed(Totais.descontos)},
                              {"total", Trimmed(Totais.total)},
                              {"valoricms", Trimmed(Totais.valoricms)}});
    return model;
}

TPrintedList ModeloCompra(Tdm &Dm) {
    const TListLayout &layout = LayoutOf(TPrintedLayout::Compra);
    ReopenSistema(Dm);
    TPrintedList model = Begun(TPrintedLayout::Compra);
    model.Title = Printing(Dm, layout.Band(report::TBandType::btTitle), {{"hoje", datahoje()}});
    // EveryRow gives no rows for a closed dataset, so the items must be open by now. An open one
    // is used as it stands.
    if (!Dm.tblcompra1.Active())
        Dm.tblcompra1.Open();
    model.Details = EveryRow(Dm, Dm.tblcompra1, layout.Band(report::TBandType::btDetail));
    model.Summary = Printing(Dm, layout.Band(report::TBandType::btSummary), {});
    return model;
}

std::unique_ptr<report::TReport> RelatorioImpresso(const TPrintedList &Model) {
    const TListLayout &layout = LayoutOf(Model.Layout);
    auto printed = std::make_unique<report::TReport>(layout.Name);
    printed->Title = layout.Title;
    printed->PaperSize = layout.Paper;
    printed->Orientation = report::TPageOrientation::Portrait;
    const std::shared_ptr<const report::TPicture> logo = report::PictureFromBytes(Model.Logo);
    for (const TLayoutBand &band : layout.Bands) {
        report::TReportBand *target = nullptr;
        if (band.Type == report::TBandType::btDetail) {
            report::TSubDetail &records = printed->AddSubDetail("registros");
            target = &records.AddBand(band.Id);
            // Called during pagination, after this function has returned. Model is held by
            // reference, so it must still exist then; target is copied, as the local variable is
            // gone but the band belongs to the report.
            records.OnDataRecord = [&Model, target](int RecNo, bool &Eof) {
                // Records count from 1: with three details, 1 to 3 print and 4 ends the band. An
                // empty list ends at record 1.
                Eof = RecNo > static_cast<int>(Model.Details.size());
                if (!Eof)
                    Caption(*target, Model.Details[static_cast<std::size_t>(RecNo - 1)]);
            };
        } else {
            target = &printed->AddBand(band.Id, band.Type);
        }
        target->Height = band.Height;
        target->TopRule = band.TopRule;
        target->BottomRule = band.BottomRule;
        // The elements must exist before Caption runs, as it looks them up by id. Title and
        // summary are captioned at once, the details record by record.
        AddControls(*target, band, logo);
        if (band.Type == report::TBandType::btTitle)
            Caption(*target, Model.Title);
        else if (band.Type == report::TBandType::btSummary)
            Caption(*target, Model.Summary);
    }
    return printed;
}

report::TPagedDocument PaginasImpressas(const TPrintedList &Model) {
    report::RequireGuiApplication();
    // The report lives only until the pages are made, and the caller's model outlasts it as its
    // callbacks require.
    std::unique_ptr<report::TReport> printed = RelatorioImpresso(Model);
    report::QtTextMeasurer measurer;
    return report::Paginate({printed.get()}, measurer);
}

} // namespace app
