// Loading texts of 25 to 200 invoices in a row, bare and wrapped with their
// protocol in turn, into a document set. Cutting the text must stay linear
// in the number of invoices (see the complexity line): each search starts
// where the last invoice ended and nothing copies the rest of the text.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "nfe/writer/document_set.h"

using namespace nfe;

namespace {

// Settings by default; everything else is out of the loading's way.
class LoadingHost : public DocumentSetHost {
public:
    DocumentSetSettings Settings() const override { return {}; }
    std::string PathSalvar() const override { return {}; }
    std::string GetPathNFe(rtl::TDateTime, const std::string &, const std::string &, int) override { return {}; }
    bool Gravar(const std::string &, const std::string &, const std::string &, bool) override { return true; }
    bool GravarTexto(const std::string &, const std::string &, const std::string &) override { return true; }
    // The protocols made by Invoice carry cStat 100, the one status this host takes as confirmed
    // and processed.
    bool CstatConfirmada(int AValue) const override { return AValue == 100; }
    bool CstatProcessado(int AValue) const override { return AValue == 100; }
    bool CstatCancelada(int) const override { return false; }
    bool EhAutorizacao(TnfxVersaoDF, TnfxModeloDF, int) const override { return true; }
    std::string GerarNomeArqSchema(TLayOut, double) override { return {}; }
    std::string GetURLQRCode(int, TnfxTipoAmbiente, const std::string &, const std::string &, rtl::TDateTime,
                             rtl::Currency, rtl::Currency, const std::string &, double) override {
        return {};
    }
    std::string GetURLConsultaNFCe(int, TnfxTipoAmbiente, double) override { return {}; }
    bool HasOnAntesDeAssinar() const override { return false; }
    void ValidarCNPJCertificado(const std::string &) override {}
    // Hands the XML back unchanged, so no signing cost can enter the measurement.
    std::string Assinar(const std::string &ConteudoXML, const std::string &, const std::string &) override {
        return ConteudoXML;
    }
    bool Validar(const std::string &, const std::string &, std::string &) override { return true; }
    bool VerificarAssinatura(const std::string &, std::string &, const std::string &) override { return true; }
    bool HasMAIL() const override { return false; }
    void EnviarEmail(const std::string &, const std::string &, const rtl::TStringList *, const rtl::TStringList *,
                     const rtl::TStringList *, rtl::TStream *, const std::string &, const rtl::TStringList *) override {
    }
    LinkedDanfe *DANFE() const override { return nullptr; }
};

// Builds one invoice of ten items whose number decides its form: odd ones are wrapped in nfeProc
// with a protocol, even ones stay bare. A text of 25 thus holds 13 wrapped and 12 bare.
std::string Invoice(int nNF) {
    const std::string n = std::to_string(nNF);
    // The number is padded to nine digits, so 25 becomes 000000025, and the key has 25 + 9 + 10 =
    // 44 digits. The number must not exceed nine digits, or the padding length would wrap around.
    const std::string chave = "3524031284536700019555001" + std::string(9 - n.size(), '0') + n + "1482139761";
    std::string xml = R"(<NFe xmlns="http://www.portalfiscal.inf.br/nfe">
  <infNFe Id="NFe)" + chave +
                      R"(" versao="4.00">
    <ide><cUF>35</cUF><natOp>Venda</natOp><mod>55</mod><serie>1</serie><nNF>)" +
                      n + R"(</nNF><dhEmi>2024-03-14T09:32:10-03:00</dhEmi></ide>
    <emit><CNPJ>12845367000195</CNPJ><xNome>COMÉRCIO D'ÁVILA &amp; FILHOS LTDA</xNome></emit>
    <dest><CNPJ>06929383000163</CNPJ><xNome>Compras Ltda</xNome></dest>
)";
    // The item count is fixed, so the length of the text grows with the number of invoices and
    // hardly with anything else.
    for (int item = 1; item <= 10; ++item)
        xml += "    <det nItem=\"" + std::to_string(item) + "\"><prod><cProd>" + std::to_string(item) +
               "</cProd><xProd>Produto de ação</xProd><NCM>48202000</NCM><CFOP>5102</CFOP><qCom>1.0000</qCom>"
               "<vUnCom>10.00</vUnCom><vProd>10.00</vProd></prod></det>\n";
    xml += "  </infNFe>\n</NFe>";
    // The newline separates this invoice from the next one in the joined text.
    if (nNF % 2 == 0)
        return xml + "\n";
    // The protocol repeats the key used in the Id of infNFe, so the two belong together.
    return R"(<nfeProc versao="4.00" xmlns="http://www.portalfiscal.inf.br/nfe">)" + xml +
           "<protNFe versao=\"4.00\"><infProt><chNFe>" + chave +
           "</chNFe><nProt>135240000000001</nProt><cStat>100</cStat><xMotivo>Autorizado</xMotivo></infProt>"
           "</protNFe></nfeProc>\n";
}

// The whole text is built before the loop, so only the making, loading and destruction of the set
// are timed.
void LoadFromString(benchmark::State &state) {
    const int notas = static_cast<int>(state.range(0));
    // A single XML declaration opens the whole text; the invoices that follow have none of their
    // own.
    std::string texto = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    for (int i = 1; i <= notas; ++i)
        texto += Invoice(i);
    // The sets receive a pointer to this host, so it is declared outside the loop and outlives
    // them.
    LoadingHost host;
    for (auto _ : state) {
        // A new set for each pass, so that the count below reflects this load alone.
        TNotasFiscais set(&host);
        set.LoadFromString(texto);
        // Losing or splitting an invoice would make the time meaningless, so a wrong count ends
        // the run with an exception.
        if (set.Count() != notas)
            throw std::logic_error("the text did not load whole");
        benchmark::DoNotOptimize(set.Count());
    }
    // Gives the complexity fit its n, the number of invoices rather than bytes.
    state.SetComplexityN(notas);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(texto.size()));
}
// Range adds both ends to the powers of two between them, so the sizes are 25, 32, 64, 128 and
// 200.
BENCHMARK(LoadFromString)->RangeMultiplier(2)->Range(25, 200)->Complexity(benchmark::oN);

} // namespace
