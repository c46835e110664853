// The client of the retail suite's servers. The file server (on the database
// server's host) gives a remote workstation the shared data folder; with a
// local company database the folder is read and written here, and the file
// server is never called. The web service registers and looks up partners,
// products and postal codes; the upload page keeps copies of invoice files.
// Every request opens and closes its own connection and waits at most the
// settings' time-outs; a failure of any kind reads as the failure answer
// (RespostaFalha), so no routine raises for the network.
#pragma once

#include <string>

#include "app/purchasing/suite_protocol.h"
#include "app/purchasing/suite_records.h"
#include "app/purchasing/suite_settings.h"
#include "platform/rtl/string_list.h"

namespace app {

class Tdm;

// What the client needs to know of the shared session.
class SharedSessionFacts {
public:
    virtual ~SharedSessionFacts() = default;
    virtual bool Remote() const = 0;
    // The folder the local company database opens; "" is the current one.
    virtual std::string DatabaseFolder() const = 0;
    // `path.dados` and `path.hostserver` as the table holds them.
    virtual std::string PathDados() const = 0;
    virtual std::string HostServer() const = 0;
};

// The facts of a data module whose creation has run.
class TdmSessionFacts final : public SharedSessionFacts {
public:
    explicit TdmSessionFacts(Tdm &Dm) : FDm(Dm) {}
    bool Remote() const override;
    std::string DatabaseFolder() const override;
    std::string PathDados() const override;
    std::string HostServer() const override;

private:
    std::string PathField(const char *Name) const;
    Tdm &FDm;
};

// The data folder of a remote session whose `path.dados` is empty.
inline constexpr const char *PastaDadosPadrao = "c:\\orv\\pv58-x\\dados";

// The first IPv4 address of the host as "a.b.c.d"; empty when it does not
// resolve to one.
std::string ipdohost(const std::string &Host);

class TSuiteClient {
public:
    // Both must outlive the client.
    TSuiteClient(SuiteSettings Settings, const SharedSessionFacts &Session);

    const SuiteSettings &Settings() const { return FSettings; }

    // Local: the folder of the company database (the current directory when
    // none is set). Remote: `path.dados`, or PastaDadosPadrao when empty,
    // as written (a folder of the server's machine).
    std::string pastadados() const;

    // Posts a request to the file server at the host `path.hostserver` names;
    // its answer, or RespostaFalha.
    std::string enviaservidor(const std::string &Requisicao) const;
    // Posts a request to the web service; its answer, or RespostaFalha
    // (at once when no address is set).
    std::string enviaws(const std::string &Requisicao) const;

    // Local: true. Remote: the file server answers ATIVO with "OK".
    bool servidorativo() const;
    // Local: the folder exists. Remote: PATH answers "OK".
    bool existepasta(const std::string &Pasta) const;
    // The file Pasta + "\" + Arquivo as text (lines each ending in CR LF
    // locally), or empty when it is missing or the server fails.
    std::string recebetexto(const std::string &Pasta, const std::string &Arquivo) const;
    // Writes the text to Pasta + "\" + Arquivo, replacing it. Local: true, or
    // the file error raised. Remote: ENVIO answers "OK".
    bool enviatexto(const std::string &Texto, const std::string &Pasta, const std::string &Arquivo) const;

    // Registers the partner; its code, or "99999" (no request for an empty cnpj).
    std::string cadastrapart(const TCadastro_cliente &Cadastro) const;
    // Fill the record only when the service found the CNPJ or barcode.
    void consultapart(const std::string &Cnpj, TCadastro_cliente &Cadastro) const;
    void consultaprod(const std::string &Barra, TCadastro_prod &Produto) const;
    // No request for an empty postal code; definido says whether it was found.
    void consultacep(const std::string &Cep, const std::string &Uf, TEndereco &Endereco) const;
    // A fresh request key with the settings' word.
    std::string gerachave() const;

    // Uploads the file as the part "arquivo" (its name, "text/xml") to
    // "upload.php?pasta=arquivos&"; true when the post completed. False at
    // once, without a connection, when the machine is offline
    // (internetativa) or no address is set; false on any failure.
    bool enviaxml(const std::string &Arquivo) const;
    // Writes the lines to "temp/prod<yyyymmddhhnnsszzz>.xml" and uploads it;
    // an empty list writes nothing. The file stays; nothing is raised.
    void enviaxmlprod(const rtl::TStringList &Linhas) const;

private:
    std::string Post(const std::string &Url, const std::string &Requisicao) const;

    SuiteSettings FSettings;
    const SharedSessionFacts &FSession;
};

} // namespace app
