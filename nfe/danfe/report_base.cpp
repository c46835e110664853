/*
 * Keeps the PDF folder and file name of a print component consistent and turns quantities and unit
 * prices into text. Folder and name are stored apart, yet either setter accepts a full path and
 * splits it, so writing one can change the other. The default folder and sub-folders are worked
 * out on reading and not stored. Both number formatters take their pattern from the same decimal
 * places settings.
 */
#include "nfe/danfe/report_base.h"

#include <algorithm>

#include "nfe/danfe/text_pieces.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_format.h"
#include "platform/rtl/program_folder.h"

namespace nfe {

namespace {

// Names written by users may come from Windows: "\" separates folders too.
bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// The folder part, with its final separator; empty without one.
std::string FolderPart(const std::string &Name) {
    auto pos = Name.find_last_of("/\\");
    return pos == std::string::npos ? std::string() : Name.substr(0, pos + 1);
}

std::string FileNamePart(const std::string &Name) {
    auto pos = Name.find_last_of("/\\");
    return pos == std::string::npos ? Name : Name.substr(pos + 1);
}

// Whether the file-name part holds a dot, which starts its extension.
bool HasExtension(const std::string &Name) {
    // The last dot or separator decides: in "v1.2/nota" it is the "/", so the folder's dot is not
    // taken for an extension.
    auto pos = Name.find_last_of("./\\");
    return pos != std::string::npos && Name[pos] == '.';
}

std::string WithSeparator(std::string Folder) {
    // An empty folder stays empty, because a lone separator would mean the root.
    if (!Folder.empty() && !IsSeparator(Folder.back()))
        Folder += '/';
    return Folder;
}

} // namespace

void TCasasDecimais::SetqCom(int Value) {
    FqCom = std::clamp(Value, 0, 4);
}

void TCasasDecimais::SetvUnCom(int Value) {
    FvUnCom = std::clamp(Value, 0, 10);
}

void TDfxDFeReport::SetNumCopias(int Value) {
    if (Value >= 0)
        FNumCopias = Value;
}

void TDfxDFeReport::SetNomeDocumento(const std::string &Value) {
    if (Value == FNomeDocumento)
        return;
    std::string nome = Trimmed(Value);
    std::string pasta = FolderPart(nome);
    // "out/nota" stores "out/" and goes on as "nota", which becomes "nota.pdf"; "out/" alone sets
    // the folder and keeps the current name.
    if (!pasta.empty()) {
        FPathPDF = WithSeparator(pasta);
        nome = FileNamePart(nome);
    }
    if (nome.empty())
        return;
    if (!HasExtension(nome))
        nome += ".pdf";
    FNomeDocumento = nome;
}

void TDfxDFeReport::SetPathPDF(const std::string &Value) {
    if (Value == FPathPDF)
        return;
    std::string pasta = Trimmed(Value);
    std::string nome;
    // A dot in the last part marks a file name: "out/v1.2" is split into "out/" and "v1.2", while
    // "out/v1.2/" is kept whole as a folder.
    if (HasExtension(pasta)) {
        nome = FileNamePart(pasta);
        pasta = FolderPart(pasta);
    }
    if (!pasta.empty())
        FPathPDF = WithSeparator(pasta);
    // The name holds no folder by now, so this call leaves the FPathPDF set above alone.
    if (!nome.empty())
        SetNomeDocumento(nome);
}

std::string TDfxDFeReport::PathPDF() const {
    std::string pasta = Trimmed(FPathPDF);
    if (pasta.empty())
        pasta = rtl::ProgramFolder() + "pdf/";
    // A derived component adds its sub-folders by overriding GetSeparadorPathPDF; the result may
    // lack the final separator, which is added here.
    if (UsaSeparadorPathPDF)
        pasta = WithSeparator(GetSeparadorPathPDF(pasta));
    return pasta;
}

std::string TDfxDFeReport::GetSeparadorPathPDF(const std::string &aInitialPath) const {
    return aInitialPath;
}

std::string TDfxDFeReport::FormatarQuantidade(rtl::Currency dValor, bool dForcarDecimais) const {
    // Only a positive fraction selects the pattern: a negative quantity
    // without forcing is written as plain text, fraction and all.
    const bool temFracao = dValor.Raw() % rtl::Currency::Scale > 0;
    if (!temFracao && !dForcarDecimais)
        return rtl::FloatToStr(dValor.ToExtended(), rtl::TFormatSettings::Brazilian());
    const TCasasDecimais &casas = CasasDecimais();
    return rtl::FormatarNumeroBR(dValor, casas.Formato == tdetMascara ? casas.MaskqCom
                                                                      : rtl::MascaraCasasDecimais(casas.qCom()));
}

std::string TDfxDFeReport::FormatarValorUnitario(double dValor) const {
    const TCasasDecimais &casas = CasasDecimais();
    return rtl::FormatarNumeroBR(dValor, casas.Formato == tdetMascara ? casas.MaskvUnCom
                                                                      : rtl::MascaraCasasDecimais(casas.vUnCom()));
}

} // namespace nfe
