// The document set's fixed texts: messages, defaults and file-name parts,
// kept byte for byte as users and saved files know them.
#pragma once

#include <string_view>

namespace nfe::document_set_text {

// Defaults of a new document.
inline constexpr std::string_view VerProc = "DfxNFe";
inline constexpr std::string_view SemNumero = "SEM NUMERO";
inline constexpr std::string_view Brasil = "BRASIL";
inline constexpr int CodigoBrasil = 1058;

// Files.
inline constexpr std::string_view SufixoArquivo = "-nfe.xml";
inline constexpr std::string_view ArquivoTXTPadrao = "NFe.TXT";
inline constexpr std::string_view CabecalhoTXT = "NOTA FISCAL|";

// Errors.
inline constexpr std::string_view DonoInvalido = "AOwner deve ser do tipo TDfxNFe";
inline constexpr std::string_view IdInvalido = "ID Inválido. Impossível Salvar XML";
inline constexpr std::string_view NFeNaoEncontrada = "NFe não encontrada no XML";
inline constexpr std::string_view FalhaValidacao = "Falha na validação dos dados da nota: ";
inline constexpr std::string_view FalhaAssinatura = "Falha na validação da assinatura da nota: ";
inline constexpr std::string_view ComponenteDA = "Componente DA";
inline constexpr std::string_view NaoAssociado = " não associado.";
inline constexpr std::string_view DanfeNaoAssociado = "Componente DANFE não associado.";
inline constexpr std::string_view MailNaoAssociado = "Componente ZARuRaza não associado";
inline constexpr std::string_view Nenhuma = "Nenhuma ";
inline constexpr std::string_view Carregada = " carregada";
// No writer has been handed to the set.
inline constexpr std::string_view SemGerador = "Gerador de XML da NF-e não associado";

} // namespace nfe::document_set_text
