// Small documents for the writer's tests, the later groups' fixed text that
// makes a written document complete for the schema, XPath over the output
// and the time-zone mode the tests run under.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "nfe/document/nfe_model.h"
#include "nfe/document/time_zones.h"
#include "nfe/writer/nfe_writer.h"
#include "platform/rtl/date_time.h"

namespace nfe::testing {

rtl::TDateTime At(int y, int m, int d, int h = 0, int mi = 0, int s = 0);

// An NF-e of layout 4.00, model 55, from a São Paulo issuer to a São Paulo
// company, in production, holding the fixed item below with its totals and
// a cash payment; it writes without alerts.
TNFe Documento400();
// The same document as an NFC-e to an unidentified consumer.
TNFe NFCe400();
// The NFC-e of layout 3.10.
TNFe NFCe310();
// A layout 2.00 document with the fields that version writes.
TNFe Documento200();
// Layout 3.10 of the NF-e. Before 4.00 an NF-e carries no payments.
TNFe Documento310();

// A pick-up or delivery place in São Paulo on street `xLgr`.
void PreencherLocal(TLocal &Lugar, const std::string &xLgr);
// A tax office of São Paulo, every field filled.
void PreencherAvulsa(TAvulsa &Avulsa);

// Dummy Base64 values in the signature.
void Assinar(TNFe &NFe);
// An authorisation protocol for the document's key, as the services fill it.
void Autorizar(TNFe &NFe, const std::string &Chave);

// Adds the fixed item: one notebook of 10.00 with ICMS 00 at 18% and PIS
// and COFINS not taxed, the item the base documents' totals and payment
// are for.
TDetCollectionItem &ItemFixo(TNFe &NFe);

// The writer's alerts as "ID|TAG|DESCRICAO|MSG" lines.
inline constexpr const char *FormatoCurto = "%ID%|%TAG%|%DESCRICAO%|%MSG%";

// libxml2's reading of a written document; prefix "n" is the NF-e namespace.
class Xml {
public:
    explicit Xml(const std::string &Texto);
    ~Xml();
    Xml(const Xml &) = delete;
    Xml &operator=(const Xml &) = delete;
    // The XPath expression's value as a string ("3" for a count of three).
    std::string operator()(const std::string &Expressao) const;

private:
    void *FDoc = nullptr;
};

// Runs under the state-table time-zone mode and restores the shared mode.
class WriterTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    TTimeZoneConf FSaved;
};

// One case of a table: a change to a base document and what the output then
// holds: XPath expressions with their values, and the exact alerts.
struct Caso {
    const char *Nome;
    std::function<TNFe()> Base;
    std::function<void(TNFe &, writer::TGeradorOpcoes &)> Mudar;
    std::vector<std::pair<std::string, std::string>> Espera;
    std::vector<std::string> Alertas;
};
void VerificarCasos(const std::vector<Caso> &Casos);

// Writes `NFe` with `Opcoes` and the short alert format, its text stripped of
// accents unless RetirarAcentos is false.
struct Escrito {
    bool Ok;
    std::string XML;
    std::vector<std::string> Alertas;
};
Escrito Escrever(TNFe &NFe, writer::TGeradorOpcoes Opcoes = {}, bool RetirarAcentos = true);

// Access keys of an NF-e and a CT-e that documents refer to.
extern const std::string ChaveNFeReferida;
extern const std::string ChaveCTeReferida;
// One referenced document of every kind: NF-e, NF, producer's NF, CT-e
// and fiscal coupon.
void ReferenciarTodos(TNFe &NFe);

} // namespace nfe::testing
