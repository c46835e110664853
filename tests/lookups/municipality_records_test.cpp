// State and municipality records: their text lines, the lists' searches and
// the readers of the statistics institute's JSON answers.
#include "lookups/municipality_records.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ibge_fixture.h"
#include "lookups/municipality_lookup.h"

namespace lookups {
namespace {

// Round-trips records through one-line text, then loads lists from JSON and searches them. The
// list tests follow one path: AddFromJSonStr fills a list, Find locates a record, and
// ParseJSonStat adds area and population to records already there, so it comes after the load. In
// the city list a search may re-sort the records, so an index holds only until a search by another
// key.
TEST(TDfxIBGEUF, LineReadsBackIntoAnEqualRecord) {
    TDfxIBGEUF sp;
    sp.CodUF = 35;
    sp.UF = "SP";
    sp.Nome = "São Paulo";
    sp.CodRegiao = "SE";
    sp.Regiao = "Sudeste";
    sp.Area = 248219.485;
    sp.Populacao = 44411238;
    EXPECT_EQ(sp.AsString(), "35|SP|São Paulo|SE|Sudeste|248219.485|44411238");

    TDfxIBGEUF lido;
    lido.SetAsString(sp.AsString());
    EXPECT_EQ(lido.AsString(), sp.AsString());
    // Exact equality on a double: the text has to carry enough digits for 248219.485 to come back
    // as the same value.
    EXPECT_EQ(lido.Area, sp.Area);
    // The loaded-cities flag is not one of the seven fields of the line, so a record read from
    // text has it off.
    EXPECT_FALSE(lido.CidadesCarregadas);

    TDfxIBGECidade santos;
    santos.SetAsString("3548500|Santos|35|SP|280,674|433656"); // either decimal separator
    EXPECT_EQ(santos.Area, 280.674);
    EXPECT_EQ(santos.AsString(), "3548500|Santos|35|SP|280.674|433656");
}

// Texts that would split the line, or that the cache's code page lacks, are
// written escaped and read back as they were; a name with "|" used to make a
// line that was rejected on reading, and a line break one that added a
// record.
TEST(TDfxIBGEUF, TextsWithSeparatorsAndLineBreaksReadBack) {
    const std::string textos[] = {"Pipe|Name",
                                  "Linha\nQuebrada",
                                  "Retorno\r\n35|XX|Fantasma|S|S|0|0",
                                  std::string("Nulo\0Meio", 9),
                                  "Cem %41 por %",
                                  "Ŋoma 😀",
                                  "Tab\tado",
                                  "São Paulo"};
    for (const std::string &texto : textos) {
        TDfxIBGEUF uf;
        uf.CodUF = 35;
        uf.UF = "SP";
        uf.Nome = texto;
        uf.Regiao = texto;
        const std::string linha = uf.AsString();
        // The length 3 is given because a string built from the bare literal would stop at the NUL
        // and leave it unsearched.
        EXPECT_EQ(linha.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << linha;
        // Seven fields need six separators, so a seventh bar means that a name leaked one
        // unescaped.
        EXPECT_EQ(std::count(linha.begin(), linha.end(), '|'), 6) << linha;
        TDfxIBGEUF lida;
        lida.SetAsString(linha);
        EXPECT_EQ(lida.Nome, texto);
        EXPECT_EQ(lida.Regiao, texto);

        TDfxIBGECidade cidade;
        cidade.CodMunicipio = 3550308;
        cidade.Municipio = texto;
        TDfxIBGECidade lidaCidade;
        lidaCidade.SetAsString(cidade.AsString());
        EXPECT_EQ(lidaCidade.Municipio, texto);
    }
    // Plain names stay plain, and an older line with a bare "%" reads as it stands.
    TDfxIBGECidade antiga;
    antiga.SetAsString("3550308|100% Paulista|35|SP|0|0");
    EXPECT_EQ(antiga.Municipio, "100% Paulista");
}

// Two kinds of failure: a wrong number of parts raises EDfxIBGEException quoting the line, while
// six parts with an unreadable number raise EConvertError, as with the letter O in 35503O8.
TEST(TDfxIBGEUF, MalformedLinesRaise) {
    const struct {
        const char *linha;
        const char *mensagem; // nullptr: a conversion error
    } cidades[] = {
        {"3550308|São Paulo|35|SP|0", "Linha de Cidade inválida: 3550308|São Paulo|35|SP|0"},
        // A last empty part does not count, so the line falls short.
        {"3550308|São Paulo|35|SP|0|", "Linha de Cidade inválida: 3550308|São Paulo|35|SP|0|"},
        {"3550308|São Paulo|35|SP|0|1|2", "Linha de Cidade inválida: 3550308|São Paulo|35|SP|0|1|2"},
        {"35503O8|São Paulo|35|SP|0|1", nullptr},
        {"3550308|São Paulo|35|SP|0|x", nullptr},
    };
    for (const auto &c : cidades) {
        TDfxIBGECidade cidade;
        if (c.mensagem) {
            try {
                cidade.SetAsString(c.linha);
                ADD_FAILURE() << c.linha;
            } catch (const EDfxIBGEException &e) {
                EXPECT_EQ(std::string(e.what()), c.mensagem);
            }
        } else {
            EXPECT_THROW(cidade.SetAsString(c.linha), rtl::EConvertError) << c.linha;
        }
    }
}

TEST(TDfxIBGECidades, NameSearchesUseTheKeysTheOwnerBuilt) {
    TDfxIBGE dobrado, simples;
    // Set before the load, so that the keys are built folded as the records arrive.
    dobrado.SetIgnorarCaixaEAcentos(true);
    dobrado.ListaCidades().AddFromJSonStr(ibgetest::MunicipiosJson(35));
    simples.ListaCidades().AddFromJSonStr(ibgetest::MunicipiosJson(35));

    TDfxIBGECidades &a = dobrado.ListaCidades();
    const int i = a.Find("sao paulo", true);
    ASSERT_GE(i, 0);
    EXPECT_EQ(a[i].Municipio, "São Paulo");
    EXPECT_EQ(a[i].MunicipioIdx, "sao paulo");

    TDfxIBGECidades &b = simples.ListaCidades();
    // Without folding, the key keeps capitals and accents; the next search shows that case alone
    // is enough to miss.
    EXPECT_EQ(b.Find("sao paulo", true), -1);
    EXPECT_EQ(b.Find("São paulo", true), -1);
    EXPECT_EQ(b[b.Find("São Paulo", true)].CodMunicipio, 3550308);
}

// Without the exact flag Find gives the place where the key would go, Count() when it sorts after
// the last record; with it a miss is -1. An empty list and an empty text also give -1.
TEST(TDfxIBGECidades, NearestSearchesGiveTheInsertionPoint) {
    TDfxIBGECidades lista;
    EXPECT_EQ(lista.Find("Santos"), -1);
    EXPECT_EQ(lista.Find(3548500), -1);
    lista.AddFromJSonStr(ibgetest::MunicipiosJson(
        {{3548500, "Santos", 35, "SP"}, {2914000, "Bom Jesus", 29, "BA"}, {2201903, "Bom Jesus", 22, "PI"}}));

    EXPECT_EQ(lista.Find(""), -1);
    EXPECT_EQ(lista.Find("Zzz"), lista.Count());
    EXPECT_EQ(lista.Find("Zzz", true), -1);
    EXPECT_EQ(lista.Find("Bom"), 0);
    // Equal keys: the first of them, in the order they came.
    EXPECT_EQ(lista.Find("Bom Jesus", true), 0);
    EXPECT_EQ(lista[0].CodUF, 29);
    EXPECT_EQ(lista[1].CodUF, 22);

    EXPECT_EQ(lista.Find(9999999), lista.Count());
    EXPECT_EQ(lista.Find(2914000, true), 1);
    EXPECT_EQ(lista.Find(2914001, true), -1);
    // Sorted by code the list is 2201903, 2914000, 3548500, so the absent 2914001 would go in at
    // 2.
    EXPECT_EQ(lista.Find(2914001), 2);
    EXPECT_EQ(lista.SortOrder(), 1);
    lista.Copy(lista[0]);
    // Copy clears the mark that the code search left, so the list no longer counts as sorted by
    // code.
    EXPECT_EQ(lista.SortOrder(), 0);
}

TEST(TDfxIBGEUFs, ReadsTheStateListAndFindsByCodeAndSigla) {
    TDfxIBGEUFs ufs;
    ufs.AddFromJSonStr(ibgetest::EstadosJson());
    ASSERT_EQ(ufs.Count(), 27);
    const TDfxIBGEUF &sp = ufs[ufs.Find(35)];
    EXPECT_EQ(sp.AsString(), "35|SP|São Paulo|SE|Sudeste|0|0");
    EXPECT_EQ(ufs.Find("rj"), ufs.Find(33));
    EXPECT_EQ(ufs.UFToCodUF("mg"), 31);
    EXPECT_EQ(ufs.UFToCodUF("XX"), -1);
    // 99 lies above the highest state code, yet the result is -1 and not 27: this list's code
    // search does not return an insertion point.
    EXPECT_EQ(ufs.Find(99), -1);

    ufs.SortNome();
    EXPECT_EQ(ufs[0].Nome, "Acre");
    EXPECT_EQ(ufs[26].Nome, "Tocantins");
}

// A bad answer raises and leaves the list as it was.
TEST(TDfxIBGEUFs, RejectsAnswersThatAreNoListOfObjects) {
    TDfxIBGEUFs ufs;
    ufs.AddFromJSonStr(ibgetest::EstadosJson());
    for (const char *resposta : {"{\"message\":\"erro\"}", "[1,2]", "[{\"id\":35", "<html>"}) {
        EXPECT_THROW(ufs.AddFromJSonStr(resposta), EDfxIBGEException) << resposta;
        EXPECT_EQ(ufs.Count(), 27);
    }
    TDfxIBGECidades cidades;
    EXPECT_THROW(cidades.ParseJSonStat("{}"), EDfxIBGEException);
}

// Values and place codes may come as text or as numbers. Series 48980 fills the area and 48985 the
// population; an unknown series, an unknown state and an empty period list leave the records
// untouched.
TEST(ParseJSonStat, TakesTheLatestPeriodOfEachPlace) {
    TDfxIBGEUFs ufs;
    ufs.AddFromJSonStr(ibgetest::EstadosJson());
    ufs.ParseJSonStat(R"([
        {"id":48980,"res":[{"localidade":"35","res":{"2010":"248209","2021":"248219.485"}},
                           {"localidade":"99","res":{"2021":"1"}}]},
        {"id":48985,"res":[{"localidade":35,"res":{"2010":41262199,"2021":46649132}},
                           {"localidade":33,"res":{}}]},
        {"id":12345,"res":[{"localidade":31,"res":{"2021":"7"}}]}])");
    const TDfxIBGEUF &sp = ufs[ufs.Find(35)];
    // 2021 wins over 2010, and the fraction of 248219.485 is dropped, although the field itself
    // can hold it, as the line tests show.
    EXPECT_EQ(sp.Area, 248219);
    EXPECT_EQ(sp.Populacao, 46649132);
    EXPECT_EQ(ufs[ufs.Find(33)].Populacao, 0);
    EXPECT_EQ(ufs[ufs.Find(31)].AsString(), "31|MG|Minas Gerais|SE|Sudeste|0|0");

    TDfxIBGECidades cidades;
    cidades.AddFromJSonStr(ibgetest::MunicipiosJson(35));
    // Places are codes without the check digit; one that matches no code
    // (355031 would be 3550310 to 3550319) is skipped.
    cidades.ParseJSonStat(R"([
        {"id":29167,"res":[{"localidade":"355030","res":{"2021":"1521.110"}},
                           {"localidade":"355031","res":{"2021":"9"}},
                           {"localidade":"354850","res":{"2021":"-"}}]},
        {"id":29171,"res":[{"localidade":"355030","res":{"2010":"11253503","2021":"12396372"}}]}])");
    const TDfxIBGECidade &capital = cidades[cidades.Find(3550308, true)];
    EXPECT_EQ(capital.Area, 1521);
    EXPECT_EQ(capital.Populacao, 12396372);
    // A nearest search for the missing 355031 could land on a higher code such as this one, so its
    // area must still be 0.
    EXPECT_EQ(cidades[cidades.Find(3552205, true)].Area, 0);
    EXPECT_EQ(cidades[cidades.Find(3548500, true)].Area, 0); // no number: 0
}

} // namespace
} // namespace lookups
