// TEventoNFe: a batch of events. It is written as one envEvento request
// (each event with its identification, the details of its type and, when
// set, its signature), offers the request's file name, and is filled from
// stored event documents and answers or from an INI text.
#pragma once

#include <string>
#include <string_view>

#include "nfe/document/tag_writer.h"
#include "nfe/services/messages/event_model.h"
#include "nfe/services/messages/ini_source.h"
#include "nfe/services/messages/mem_ini_source.h"

namespace nfe {

class TEventoNFe {
public:
    int idLote = 0;
    TInfEventoCollection Evento; // assigning another list copies its events
    std::string Versao;          // the layout version, e.g. "1.00"

    TGerador &Gerador() { return FGerador; }
    const TGerador &Gerador() const { return FGerador; }

    // Writes envEvento into Gerador().ArquivoFormatoXML and sets each
    // event's id. The text is complete whatever the data; problems are
    // alert lines, and the result is false when there is one.
    bool GerarXML();

    // The request's file name for a batch of this type. Raises
    // EventoException for a type without one, and for the types named by
    // the first event's key when the batch is empty.
    std::string ObterNomeArquivo(TnfxTpEvento tpEvento) const;

    // Appends one event read from a stored event document (evento, or
    // procEventoNFe with its answer) or an answer; false when the text
    // holds neither or cannot be read, keeping what was read.
    bool LerXMLFromString(const std::string &AXML);
    // LerXMLFromString of a file's lines. Raises rtl::EFOpenError when the
    // file cannot be read.
    bool LerXML(const std::string &CaminhoArquivo);

    // Replaces the events by those of an INI text or file (sections
    // EVENTO001, EVENTO002 ...). With `CCe` every event is a correction
    // letter. Raises EventoException for an unusable text or a missing
    // file, and rtl::EConvertError for a date it cannot read; the events
    // read until then stay, the one being read included.
    bool LerFromIni(std::string_view AIniString, bool CCe = false);
    bool LerFromIni(const IniSource &Ini, bool CCe = false);

    // Turns INI lines into an INI source for LerFromIni's text form: the
    // in-memory INI file unless another source is put in its place.
    IniSourceFactory AbrirIni = OpenMemIniSource;

private:
    TGerador FGerador;
};

} // namespace nfe
