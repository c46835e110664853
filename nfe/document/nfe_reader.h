// TNFeR: fills a TNFe from the text of an NF-e (layouts 2.00 to 4.00), alone,
// wrapped in nfeProc or inside a longer text such as a service answer. It
// scans the text with the tag reader, group by group in the layout's order;
// it builds no tree, validates nothing and ignores namespaces.
//
// Reading rules: a group that is found overwrites every value it holds (an
// absent tag gives the empty value of its kind); a group that is not found
// leaves its values as they were; a list is cleared only where it is read.
// The document is never cleared first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "nfe/document/nfe_model.h"
#include "nfe/document/tag_reader.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace nfe {

class TNFeR {
public:
    // Reads into `NFe`, which stays the caller's.
    explicit TNFeR(TNFe &NFe) : FNFe(NFe) {}
    TNFeR(const TNFeR &) = delete;
    TNFeR &operator=(const TNFeR &) = delete;

    // The tag reader; its Arquivo is the text to read.
    TLeitor &Leitor() { return FLeitor; }
    TNFe &NFe() { return FNFe; }

    // Reads Leitor().Arquivo() into NFe() and returns true. Raises
    // rtl::Exception when infNFe has no Id with a digit ("Não encontrei o
    // atributo: Id") or no numeric versao ("Não encontrei o atributo:
    // versao"), and rtl::EConvertError for an item number, a cane day or a
    // date that is no number; the document then keeps what was read before.
    // Leitor().Arquivo() holds the text given whatever happens.
    bool LerXml();

private:
    void LerIdentificacao();
    void LerIde();
    void LerNFref();
    void LerEmitente();
    void LerAvulsa();
    void LerDestinatario();
    template <class Endereco> void LerLogradouro(Endereco &Ender);
    void LerEndereco(TEndereco &Ender);
    void LerLocal(TLocal &Local);
    void LerAutXML();

    // The text from the first item to the totals.
    void LerItens(std::string_view Trecho);
    void LerItem(std::string Item);
    void LerProduto(TProd &Prod);
    void LerDeclaracoesImportacao(TProd &Prod);
    void LerProdutosEspecificos(TProd &Prod);
    void LerCombustivel(TComb &Comb);
    void LerImpostos(TDetCollectionItem &Det);
    void LerICMS(TICMS &ICMS);
    void LerIPI(TIPI &IPI);
    void LerPisCofins(TImposto &Imposto);
    void LerISSQN(TISSQN &ISSQN);

    void LerTotal();
    void LerTransporte();
    void LerCobranca();
    void LerPagamentos();
    void LerInformacoesAdicionais();
    void LerExportaCompraCana();
    void LerResponsavelTecnico();
    void LerAssinatura();
    void LerSuplemento();
    void LerProtocolo();

    // Field values of Leitor().Grupo() by kind.
    std::string Texto(std::string_view Tag);
    std::string Esp(std::string_view Tag);
    int Inteiro(std::string_view Tag);
    rtl::TDateTime Data(std::string_view Tag, TnfxTipoCampo Tipo = tcDat);
    rtl::Currency Valor(std::string_view Tag);
    // The UTC offset at the end of a date-time field, kept with its value.
    TFusoHorarioLido FusoLido(std::string_view Tag, rtl::TDateTime Valor);
    double Decimal(std::string_view Tag);
    template <class E> E Codigo(E (*Converter)(bool &, std::string_view), std::string_view Tag) {
        bool ok;
        return Converter(ok, Texto(Tag));
    }
    // A code read as an integer: "01" arrives as "1", an absent tag as "0".
    template <class E> E CodigoInteiro(E (*Converter)(bool &, std::string_view), std::string_view Tag) {
        bool ok;
        return Converter(ok, std::to_string(Inteiro(Tag)));
    }
    bool Achou(int Nivel, std::string_view Grupo, int Ocorrencia = 1) {
        return !FLeitor.rExtrai(Nivel, Grupo, "", Ocorrencia).empty();
    }

    bool Versao3() const { return FVersao >= 3.0; }
    bool Versao4() const { return FVersao >= 4.0; }

    TLeitor FLeitor;
    TNFe &FNFe;
    double FVersao = 0; // what infNFe.Versao() reads once the attribute is read
    char FAspas = '"';  // the quote of the item numbers
};

} // namespace nfe
