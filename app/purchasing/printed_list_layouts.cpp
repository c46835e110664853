#include "app/purchasing/printed_list_layouts.h"

#include <stdexcept>

namespace app {

namespace {

using report::TAlignment;
using report::TBandType;

constexpr TAlignment Left = TAlignment::taLeftJustify;
constexpr TAlignment Right = TAlignment::taRightJustify;
constexpr TAlignment Centre = TAlignment::taCenter;

// The page area between 10 mm margins: Letter is 740 pixels wide, A4 718.
constexpr double LetterWidth = 740;
constexpr double A4Width = 718;

constexpr double LineHeight = 14;

// Appends the controls of one band.
class BandOf {
public:
    BandOf(TListLayout &Layout, std::string Id, TBandType Type, double Height) {
        Layout.Bands.push_back({std::move(Id), Type, Height, false, false, {}});
        FBand = &Layout.Bands.back();
    }
    TLayoutBand &Band() { return *FBand; }

    TLayoutControl &Add(TControlKind Kind, std::string Id, std::string Text, TFieldSource Source, double L, double T,
                        double W, double H) {
        TLayoutControl control;
        control.Kind = Kind;
        control.Id = std::move(Id);
        control.Text = std::move(Text);
        control.Source = Source;
        control.Left = L;
        control.Top = T;
        control.Width = W;
        control.Height = H;
        FBand->Controls.push_back(std::move(control));
        return FBand->Controls.back();
    }
    TLayoutControl &Caption(std::string Id, std::string Text, double L, double T, double W,
                            TAlignment Alignment = Left) {
        TLayoutControl &c =
            Add(TControlKind::Caption, std::move(Id), std::move(Text), TFieldSource::None, L, T, W, LineHeight);
        c.Alignment = Alignment;
        return c;
    }
    // A field control's id is its source's table and the field's name.
    TLayoutControl &Field(TFieldSource Source, const std::string &Name, double L, double T, double W,
                          TAlignment Alignment = Left) {
        TLayoutControl &c = Add(TControlKind::Field, FieldId(Source, Name), Name, Source, L, T, W, LineHeight);
        c.Alignment = Alignment;
        return c;
    }
    TLayoutControl &Value(std::string Id, std::string Design, double L, double T, double W,
                          TAlignment Alignment = Left) {
        TLayoutControl &c =
            Add(TControlKind::Value, std::move(Id), std::move(Design), TFieldSource::None, L, T, W, LineHeight);
        c.Alignment = Alignment;
        return c;
    }
    void Frame(std::string Id, double L, double T, double W, double H) {
        Add(TControlKind::Frame, std::move(Id), "", TFieldSource::None, L, T, W, H);
    }
    void Rule(std::string Id, double L, double T, double W) {
        Add(TControlKind::Rule, std::move(Id), "", TFieldSource::None, L, T, W, 4);
    }

    static std::string FieldId(TFieldSource Source, const std::string &Name) {
        switch (Source) {
        case TFieldSource::Sistema:
            return "sistema_" + Name;
        case TFieldSource::Compra:
            return "compra_" + Name;
        case TFieldSource::Item:
            return "compra1_" + Name;
        case TFieldSource::None:
            break;
        }
        throw std::logic_error("a field control without a source");
    }

private:
    TLayoutBand *FBand = nullptr;
};

// A caption right-aligned before its amount, right-aligned too; the
// caption's id is "lb" and the amount's.
struct AmountRow {
    const char *Caption;
    std::string Id; // a field of the source, or a value's id
};

void AmountColumn(BandOf &Band, double Left, double Top, double Step, TFieldSource Source,
                  std::initializer_list<AmountRow> Rows, bool Bold) {
    for (const AmountRow &row : Rows) {
        Band.Caption("lb" + row.Id, row.Caption, Left, Top, 140, Right).Bold = Bold;
        TLayoutControl &value = Source == TFieldSource::None ? Band.Value(row.Id, "0,00", Left + 142, Top, 90, Right)
                                                             : Band.Field(Source, row.Id, Left + 142, Top, 90, Right);
        value.Bold = Bold;
        Top += Step;
    }
}

// The picture box and the company box of both lists; SecondName is the
// company field under the trade name.
void CompanyHeading(BandOf &Band, double Width, const std::string &SecondName) {
    const double left = 162, inner = Width - 168;
    Band.Frame("caixalogo", 0, 0, 150, 112);
    Band.Add(TControlKind::Picture, "logo", "", TFieldSource::None, 2, 2, 146, 108);
    Band.Frame("caixaempresa", 156, 0, Width - 156, 112);
    TLayoutControl &fantasia = Band.Field(TFieldSource::Sistema, "fantasia", left, 6, inner, Centre);
    fantasia.Height = 24;
    fantasia.Points = 14;
    fantasia.Bold = true;
    TLayoutControl &second = Band.Field(TFieldSource::Sistema, SecondName, left, 32, inner, Centre);
    second.Height = 18;
    second.Points = 10;
    second.Bold = true;
    Band.Caption("lbenderecoempresa", "Endere\xE7o", left, 56, 56);
    Band.Field(TFieldSource::Sistema, "endereco", left + 58, 56, inner - 58);
    Band.Caption("lbbairroempresa", "Bairro", left, 74, 56);
    Band.Field(TFieldSource::Sistema, "bairro", left + 58, 74, 220);
    Band.Caption("lbcidadeempresa", "Cidade", left + 284, 74, 44);
    Band.Field(TFieldSource::Sistema, "cidade", left + 330, 74, inner - 330);
    Band.Caption("lbufempresa", "UF", left, 92, 56);
    Band.Field(TFieldSource::Sistema, "uf", left + 58, 92, 40);
    Band.Caption("lbfoneempresa", "Fone(s)", left + 104, 92, 50);
    Band.Field(TFieldSource::Sistema, "fone", left + 156, 92, inner - 156);
}

TListLayout Listagem() {
    TListLayout layout;
    layout.Name = "qrlistanf";
    layout.Title = "Listagem de compras";
    layout.Paper = report::TPaperSize::Letter;
    const double width = LetterWidth;

    BandOf title(layout, "titulo", TBandType::btTitle, 148);
    CompanyHeading(title, width, "razao");
    title.Frame("barra", 0, 118, width, 24);
    TLayoutControl &listagem = title.Caption("lblistagem", "Listagem de compras", 6, 123, 240);
    listagem.Bold = true;
    listagem.Points = 10;
    title.Value("data", "", 250, 123, width - 360, Right);
    title.Value("hoje", "", width - 104, 123, 98);

    const auto compra = TFieldSource::Compra;
    BandOf detail(layout, "detalhe", TBandType::btDetail, 150);
    detail.Band().TopRule = detail.Band().BottomRule = true;
    detail.Caption("lbnro", "Nro.", 0, 4, 28);
    detail.Field(compra, "documento", 30, 4, 80);
    detail.Caption("lbdata", "Data", 115, 4, 25);
    detail.Field(compra, "data", 142, 4, 65);
    detail.Caption("lbfornecedor", "Emitente / Fornecedor", 212, 4, 110);
    detail.Field(compra, "codigo", 324, 4, 40);
    detail.Field(compra, "nome", 366, 4, 200);
    detail.Caption("lbcnpj", "CNPJ/ CPF.:", 570, 4, 60);
    detail.Field(compra, "cnpj", 632, 4, width - 632);

    detail.Caption("lbie", "Insc. Estadual.:", 0, 20, 80);
    detail.Field(compra, "ie", 82, 20, 130);
    detail.Caption("lbfantasia", "Nome Fantasia.:", 216, 20, 82);
    detail.Field(compra, "fantasia", 302, 20, 264);
    detail.Caption("lbfone", "Fone.:", 570, 20, 32);
    detail.Field(compra, "fone", 604, 20, width - 604);

    detail.Caption("lbendereco", "Endere\xE7o.:", 0, 36, 55);
    detail.Field(compra, "endereco", 57, 36, 300);
    detail.Caption("lbnumero", "Nro.:", 361, 36, 25);
    detail.Field(compra, "nro", 388, 36, 60);
    detail.Caption("lbcomplemento", "Complemento.:", 452, 36, 76);
    detail.Field(compra, "complemento", 530, 36, 76);
    detail.Caption("lbbairro", "Bairro.:", 610, 36, 38);
    detail.Field(compra, "bairro", 650, 36, width - 650);

    detail.Caption("lbcidade", "Cidade.:", 0, 52, 45);
    detail.Field(compra, "cidade", 47, 52, 160);
    detail.Caption("lbuf", "UF.:", 211, 52, 22);
    detail.Field(compra, "uf", 235, 52, 20);
    detail.Caption("lbcep", "CEP.:", 259, 52, 28);
    detail.Field(compra, "cep", 289, 52, 55);
    detail.Caption("lbmodelo", "NF Modelo.:", 348, 52, 58);
    detail.Field(compra, "modelo", 408, 52, 22);
    detail.Caption("lbchave", "Chave.:", 434, 52, 38);
    // The 44 digits of the access key fill the rest of the row.
    detail.Field(compra, "chave", 474, 52, width - 474).Points = 7;

    detail.Rule("linhavalores", 0, 68, width);
    AmountColumn(detail, 0, 76, 14, compra,
                 {{"Valor dos produtos R$", "ICMS_VlProd"},
                  {"Base ICMS R$", "ICMS_VBC"},
                  {"ICMS Valor R$", "ICMS_Valor"},
                  {"Base ICMS ST R$", "ICMS_VBCST"},
                  {"ICMS ST Valor R$", "ICMS_VST"}},
                 false);
    AmountColumn(detail, 250, 76, 14, compra,
                 {{"Frete R$", "ICMS_VlFrete"},
                  {"Seguro R$", "ICMS_VlSeguro"},
                  {"IPI R$", "ICMS_VlIPI"},
                  {"Desconto R$", "ICMS_VlDesconto"},
                  {"Despesas R$", "ICMS_VlOutros"}},
                 false);
    AmountColumn(detail, 500, 76, 14, compra,
                 {{"PIS R$", "ICMS_VlPIS"}, {"COFINS R$", "ICMS_VlCOFINS"}, {"Valor da NF R$", "ICMS_VlNF"}}, false);

    BandOf summary(layout, "sumario", TBandType::btSummary, 106);
    summary.Band().TopRule = true;
    const auto value = TFieldSource::None;
    AmountColumn(summary, 0, 6, 16, value,
                 {{"Valor dos produtos R$", "produtos"},
                  {"Base ICMS ST R$", "baseicmsst"},
                  {"ICMS ST R$", "icmsst"},
                  {"IPI R$", "ipi"}},
                 true);
    AmountColumn(summary, 250, 6, 16, value,
                 {{"Frete R$", "frete"}, {"Seguro R$", "seguro"}, {"Descontos R$", "descontos"}, {"Total R$", "total"}},
                 true);
    AmountColumn(summary, 500, 6, 16, value,
                 {{"Base PIS R$", "basepis"},
                  {"Valor PIS R$", "vlpis"},
                  {"Base COFINS R$", "basecofins"},
                  {"Valor COFINS R$", "vlcofins"},
                  {"base ICMS R$", "baseicms"},
                  {"Valor ICMS R$", "valoricms"}},
                 true);
    return layout;
}

TListLayout Compra() {
    TListLayout layout;
    layout.Name = "qroc";
    layout.Title = "Compra";
    layout.Paper = report::TPaperSize::A4;
    const double width = A4Width;
    const auto compra = TFieldSource::Compra;

    BandOf title(layout, "titulo", TBandType::btTitle, 240);
    CompanyHeading(title, width, "nome");
    title.Rule("linhaempresa", 0, 116, width);
    TLayoutControl &descricao = title.Field(compra, "descricao", 0, 124, 440);
    descricao.Height = 26;
    descricao.Points = 16;
    descricao.Bold = true;
    title.Value("data", "Data", 446, 130, 160, Right);
    title.Value("hoje", "", 612, 130, width - 612);

    title.Caption("lbnumero", "Compra Nro.:", 0, 158, 66);
    title.Field(compra, "numero", 68, 158, 58);
    title.Caption("lbdocumento", "Documento.:", 130, 158, 64);
    title.Field(compra, "documento", 196, 158, 86);
    title.Caption("lbdata", "Data.:", 290, 158, 34);
    title.Field(compra, "data", 326, 158, 70);
    title.Caption("lbvalor", "Valor R$", 410, 158, 50);
    title.Field(compra, "ICMS_VlNF", 462, 158, 90, Right);

    title.Caption("lbfornecedor", "Fornecedor.:", 0, 176, 66);
    title.Field(compra, "codigo", 68, 176, 40);
    title.Field(compra, "nome", 110, 176, 330);
    title.Caption("lbcnpj", "CNPJ.:", 446, 176, 36);
    title.Field(compra, "cnpj", 484, 176, width - 484);

    title.Caption("lbtelefone", "Telefone(s).:", 0, 194, 66);
    title.Field(compra, "telefone", 68, 194, 222);
    title.Caption("lbemail", "E-Mail.:", 296, 194, 44);
    title.Field(compra, "email", 342, 194, width - 342);

    title.Frame("caixacolunas", 0, 214, width, 20);
    title.Caption("lbreferencia", "Refer\xEAncia", 4, 217, 92, Centre).Bold = true;
    title.Caption("lbdescricao", "Descri\xE7\xE3o", 104, 217, 320).Bold = true;
    title.Caption("lbqtde", "Qtde", 430, 217, 76, Right).Bold = true;
    title.Caption("lbcusto", "Valor R$", 510, 217, 96, Right).Bold = true;
    title.Caption("lbtotal", "Total R$", 610, 217, 104, Right).Bold = true;

    const auto item = TFieldSource::Item;
    BandOf detail(layout, "item", TBandType::btDetail, 16);
    detail.Field(item, "ref", 0, 1, 100, Centre);
    detail.Field(item, "descricao", 104, 1, 322);
    detail.Field(item, "qtde", 430, 1, 76, Right);
    detail.Field(item, "custoreal", 510, 1, 96, Right);
    detail.Field(item, "total", 610, 1, 104, Right);

    BandOf summary(layout, "sumario", TBandType::btSummary, 50);
    summary.Band().TopRule = true;
    summary.Add(TControlKind::Memo, "obs_compra", "", TFieldSource::None, 0, 6, width, 40);
    return layout;
}

} // namespace

const TLayoutBand &TListLayout::Band(report::TBandType Type) const {
    for (const TLayoutBand &band : Bands)
        if (band.Type == Type)
            return band;
    throw std::logic_error("the layout " + Name + " has no band of that kind");
}

const TListLayout &LayoutOf(TPrintedLayout Layout) {
    static const TListLayout listagem = Listagem();
    static const TListLayout compra = Compra();
    return Layout == TPrintedLayout::Listagem ? listagem : compra;
}

} // namespace app
