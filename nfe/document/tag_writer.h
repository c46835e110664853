// TGerador: writes a DF-e document front to back, one group tag or one field
// at a time, into one growing text. Each field is formatted by its kind and
// checked for length and presence; every problem becomes an alert line
// instead of an exception, so that a whole document is written and all its
// problems reported at once. The same calls can fill a fixed-record TXT image
// of the document through a template (the TXT hooks).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nfe/document/dfe_enums.h"
#include "nfe/document/field_value.h"
#include "nfe/document/txt_templates.h"

namespace nfe {

class TGeradorOpcoes {
public:
    char DecimalChar = '.';
    bool SomenteValidar = false; // check and collect alerts only; write nothing
    bool IdentarXML = false;
    bool RetirarEspacos = true;
    bool RetirarAcentos = true;
    int FNivelIdentacao = 0; // working level, carried between calls
    int TamanhoIdentacao = 3;
    bool SuprimirDecimais = false;         // whole decimal values written without decimals
    bool TagVaziaNoFormatoResumido = true; // an empty mandatory field as "<tag/>"
    std::string FormatoAlerta = "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.";
    std::string QuebraLinha; // what a line break inside text content becomes
};

class TGerador {
public:
    std::string ArquivoFormatoXML;
    std::string ArquivoFormatoTXT;
    TxtTemplates LayoutArquivoTXT; // empty: no TXT
    std::vector<std::string> ListaDeAlertas;
    std::string IDNivel; // upper-cased ID of the innermost open group
    TGeradorOpcoes Opcoes;
    std::string Prefixo; // namespace prefix put before every tag name
    // "|"-separated tag beginnings kept out of the alert path, and written
    // one indentation level shallower.
    std::string FIgnorarTagNivel;
    std::string FIgnorarTagIdentacao;

    // The path of open groups used in alerts, as "<name>" entries.
    const std::string &TagNivel() const { return FTagNivel; }

    // `TAG` is the tag's inner text: attributes allowed, "/" in front for a
    // closing tag, "/" at the end for a self-closing one.
    void wGrupo(std::string_view TAG, std::string_view ID = "", bool Identar = true);
    // `ocorrencias`: negative skips the field, 1 makes it mandatory (written
    // even when empty), 0 or above 1 optional (written only when not empty).
    // Raises rtl::EConvertError when a date or time kind gets no date-time.
    void wCampo(TnfxTipoCampo Tipo, std::string_view ID, std::string_view TAG, int min, int max, int ocorrencias,
                const FieldValue &valor, std::string_view Descricao = "", bool ParseTextoXML = true,
                std::string_view Atributo = "");
    // A CNPJ or a CPF element, chosen by the number of digits.
    void wCampoCNPJCPF(std::string_view ID1, std::string_view ID2, std::string_view CNPJCPF, bool obrigatorio = true,
                       bool PreencheZeros = true);
    // The CNPJ (CPF) of a party of country `cPais`; abroad, an empty element.
    void wCampoCNPJ(std::string_view ID, std::string_view CNPJ, int cPais, bool obrigatorio = true);
    void wCampoCPF(std::string_view ID, std::string_view CPF, int cPais, bool obrigatorio = true);
    void wAlerta(std::string_view ID, std::string_view TAG, std::string_view Descricao, std::string_view Alerta);
    // Appends text as it is (an already built fragment).
    void wTexto(std::string_view Texto);
    // Writes the XML or the TXT text followed by a line break. Raises
    // rtl::EFCreateError when the file cannot be written.
    bool SalvarArquivo(const std::string &CaminhoArquivo, TnfxFormatoGravacao FormatoGravacao = fgXML);

    // TXT hooks: a group appends its template lines, a field fills its
    // placeholder in the lines its innermost open group appended, and after
    // the document the records are cleaned up. gtNivel sets the ID of the
    // innermost open group; closing a group gives the enclosing one's back.
    void gtNivel(std::string_view ID);
    void gtCampo(std::string_view Tag, std::string_view ConteudoProcessado);
    void gtAjustarRegistros(std::string_view ID);

private:
    // An element's line: its indentation before, its line break after.
    void AbrirLinha(int nivel);
    void FecharLinha();

    std::string FTagNivel;
    // One record line of the TXT image: its template, where it stands, and
    // where its latest field was filled (fields mostly come in order).
    struct LinhaTXT {
        std::uint32_t Modelo = 0;
        std::size_t Inicio = 0, Fim = 0, Cursor = 0;
    };
    // One open group of the TXT image: its ID and the lines its opening
    // appended (the records its fields fill).
    struct NivelTXT {
        std::string Chave;
        std::vector<LinhaTXT> Linhas;
    };
    NivelTXT *GrupoDosCampos();

    std::string FValor; // a field's value as formatted, kept between calls
    // The open groups, innermost last; entries past FProfundidadeTXT are
    // kept for their storage.
    std::vector<NivelTXT> FNiveisTXT;
    std::size_t FProfundidadeTXT = 0;
    std::string FLugar, FPreenchido; // working texts of gtCampo
};

} // namespace nfe
