// TLeitor: reads a DF-e document as text, without building a tree. The
// caller cuts nested groups by tag name and occurrence, then reads typed
// fields and attributes out of the group cut last. Groups match their tag
// with its exact letter case, fields without regard to ASCII case.
//
// The levels are ranges of the document, not copies, and walking the
// occurrences of one tag in order resumes where the previous occurrence
// ended, so that reading an invoice item by item stays linear in its size.
// In a small document (an invoice item), groups and the fields of groups
// cut from it are found through an index of its tags built at its first
// lookup, not by scanning the text once per lookup.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "nfe/document/dfe_enums.h"
#include "nfe/document/field_value.h"
#include "nfe/document/tag_positions.h"
#include "platform/rtl/streams.h"

namespace nfe {

class TLeitor {
public:
    static constexpr int Niveis = 11; // level 0 is the whole document

    TLeitor() = default;

    // The document as it was given. Groups and fields are read from it
    // without its comments, processing instructions and CDATA markup
    // (hidden_markup.h): no tag is ever taken from inside one, a CDATA
    // section reads as the text it holds, and the groups cut from it are
    // that reading text.
    const std::string &Arquivo() const { return FTemOriginal ? FOriginal : FArquivo; }
    // A new document forgets every group cut from the previous one.
    void SetArquivo(std::string value);
    // Hands the document over without copying it; the reader is left with
    // an empty one.
    std::string TakeArquivo();
    const std::string &Grupo() const;
    // A group is read without its hidden markup too.
    void SetGrupo(std::string value);

    // Loads a text file: a UTF-8 or UTF-16 byte-order mark decides the
    // encoding; without one the text is kept when it is valid UTF-8 and read
    // as Windows-1252 otherwise (rtl::DecodeTextFile). Lines are joined by
    // CR LF, with one after the last. Raises rtl::EFOpenError when the file
    // cannot be opened and rtl::EReadError when it cannot be read.
    bool CarregarArquivo(const std::string &CaminhoArquivo);
    // Takes the whole content of a stream as the document, as it stands.
    bool CarregarArquivo(rtl::TStream &Stream);

    // The text of level `nivel` (0 to 10), level 0 being the reading text of
    // the whole document; empty for any other number.
    std::string Nivel(int nivel) const;

    // Cuts the `item`-th group `TagInicio` ... `TagFim` (the same tag when
    // `TagFim` is empty) out of level `nivel` - 1, stores it as level `nivel`
    // and as `Grupo`, and returns it, as a view into the document that holds
    // until the document changes. Empty when there is no such group, when
    // its end tag is missing or when `nivel` is outside 1 to 10; the level
    // then keeps its previous text.
    std::string_view rExtrai(int nivel, std::string_view TagInicio, std::string_view TagFim = "", int item = 1);

    // The value of field `TAG` in `Grupo`, converted by `Tipo`; empty content
    // gives the integer 0 for every kind but tcStr and tcEsp. With `TAGparada`,
    // a field that starts after that tag reads as empty. Raises rtl::Exception
    // for the kinds that cannot be read, and rtl::EConvertError for a date or
    // time that is not one.
    FieldValue rCampo(TnfxTipoCampo Tipo, std::string_view TAG, std::string_view TAGparada = "");
    // The CNPJ element's text when it is not blank, else the CPF element's.
    std::string rCampoCNPJCPF(std::string_view TAGparada = "");
    // The value of attribute `Atributo` in `Grupo`, searched from the first
    // occurrence of `Tag` when the attribute also occurs before it.
    FieldValue rAtributo(std::string_view Atributo, std::string_view Tag = "");

    // Position, from 1, of the last `SubStr` in `S`; 0 when none.
    static int PosLast(std::string_view SubStr, std::string_view S);

private:
    struct Range {
        std::size_t Begin = 0, End = 0;
    };
    // Where the last walk over one level's occurrences stopped.
    struct Walk {
        Range Parent;
        std::uint64_t Generation = 0;
        std::string TagFim;
        int Item = 0;           // occurrences skipped so far + 1
        std::size_t Resume = 0; // just after the (item - 1)-th end tag
        bool Valid = false;
    };

    std::string_view Texto(Range r) const { return std::string_view(FArquivo).substr(r.Begin, r.End - r.Begin); }

    // Grupo where it stands: in the document until someone asks for it as a
    // string, so that cutting a group copies nothing.
    std::string_view TextoGrupo() const { return FGrupoPendente ? Texto(FGrupoNoArquivo) : FGrupo; }

    std::string FArquivo;  // the reading text
    std::string FOriginal; // the document as given, when it differs
    bool FTemOriginal = false;
    mutable std::string FGrupo;
    mutable bool FGrupoPendente = false; // Grupo is FGrupoNoArquivo, not yet in FGrupo
    std::array<Range, Niveis> FNivel{};
    std::array<Walk, Niveis> FWalks{};
    std::uint64_t FGeracao = 1; // changes with every new document
    // The tags of the document, indexed at its first lookup: groups cut
    // from it and the fields of those groups are found through it. None for
    // a large document.
    const TagPositions *Marcas();
    TagPositions FMarcasArquivo;
    bool FArquivoIndexado = false;
    Range FGrupoNoArquivo;        // where Grupo stands in the document,
    bool FGrupoDoArquivo = false; // when it was cut from it
    // The tags of a Grupo not found through the document's index, indexed
    // once it is read field after field.
    TagPositions FMarcasGrupo;
    int FGrupoConsultas = 0; // fields looked up in it so far, up to 3
    bool FGrupoIndexado = false;
};

// Decodes the content of a text field: a CDATA section loses its first
// "<![CDATA[" and "]]>" and nothing else; any other text has its XML
// entities and numeric references decoded in one pass. Trimmed.
std::string DecodificarTextoXML(std::string_view Texto);

} // namespace nfe
