/*
 * Signs XML documents, checks their signatures and validates them against schemas, using libxml2
 * for the tree and FpDFeSSL for hashes, keys and certificates. Signing digests the chosen element,
 * appends a signature template, fills in the digest and only then signs SignedInfo. Checking takes
 * the same steps from the other side: it finds the signature, resolves its Reference, compares the
 * digest and then tests the signature value with the embedded certificate. Both depend on
 * Canonizar giving the same bytes for the same content. Validation keeps compiled schemas in a
 * cache shared by the whole process.
 */
#include "nfe/services/libxml2_signer.h"

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlschemas.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>

#include "nfe/document/dfe_exception.h"
#include "nfe/document/signature.h"
#include "nfe/services/dfe_ssl.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/base64.h"
#include "platform/rtl/case_map.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/xml_declaration.h"

namespace nfe {

namespace {

const char *const NamespaceDSig = "http://www.w3.org/2000/09/xmldsig#";
const char *const NamespaceDSigMore = "http://www.w3.org/2001/04/xmldsig-more#";
const char *const NamespaceXmlEnc = "http://www.w3.org/2001/04/xmlenc#";
const char *const ErroInterpretar = "Erro: Falha ao interpretar o XML \"xmlParseDoc\"";

// Freeing the document frees the nodes linked into it, so a node pointer taken from it must not
// outlive its DocPtr.
struct DocFree {
    void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

const char *Nome(const xmlNode *n) {
    return reinterpret_cast<const char *>(n->name);
}

// The part of a caller's element name after its prefix.
std::string SemPrefixo(const std::string &nome) {
    // "ds:Signature" gives "Signature"; a name without a colon is only trimmed.
    const std::size_t doisPontos = nome.find(':');
    return std::string(rtl::TrimXmlSpace(doisPontos == std::string::npos ? nome : nome.substr(doisPontos + 1)));
}

// Parses without network, entity substitution or DTD loading; a document
// with a DOCTYPE, or one that does not parse, gives none.
DocPtr Interpretar(const std::string &xml) {
    // The two NO flags for errors and warnings keep libxml2 from printing to stderr; callers learn
    // of a failure from the null result.
    DocPtr doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (doc && (doc->intSubset || doc->extSubset))
        doc.reset();
    return doc;
}

// Compares the local name, so a prefix in the document does not matter. A null or empty namespace
// accepts an element from any namespace.
bool NoTemNomeENamespace(const xmlNode *no, const char *nome, const char *ns) {
    if (!no || no->type != XML_ELEMENT_NODE || std::string(Nome(no)) != nome)
        return false;
    if (!ns || !*ns)
        return true;
    return no->ns && no->ns->href && std::string(reinterpret_cast<const char *>(no->ns->href)) == ns;
}

// The start node when it has the name, else the first element of that name
// below it in document order.
xmlNode *EncontrarNo(xmlNode *inicio, const std::string &nome, const char *ns = nullptr) {
    if (!inicio)
        return nullptr;
    // An empty name matches the start node itself, so a caller that names no element gets the node
    // it passed in.
    if (nome.empty() || NoTemNomeENamespace(inicio, nome.c_str(), ns))
        return inicio;
    for (xmlNode *filho = inicio->children; filho; filho = filho->next)
        if (filho->type == XML_ELEMENT_NODE)
            if (xmlNode *achado = EncontrarNo(filho, nome, ns))
                return achado;
    return nullptr;
}

// Looks at direct children only, unlike EncontrarNo, and insists on the signature namespace. A
// null parent gives null, so calls can be chained without a check between them.
xmlNode *FilhoDSig(xmlNode *pai, const char *nome) {
    for (xmlNode *f = pai ? pai->children : nullptr; f; f = f->next)
        if (NoTemNomeENamespace(f, nome, NamespaceDSig))
            return f;
    return nullptr;
}

// The signature of infElement: the last Signature among the children of the
// signed element's parent after it, or a following sibling, or the root's
// last child.
xmlNode *EncontrarNoAssinatura(xmlDoc *doc, const std::string &infElement) {
    xmlNode *raiz = xmlDocGetRootElement(doc);
    if (!raiz)
        return nullptr;
    xmlNode *inf = infElement.empty() ? nullptr : EncontrarNo(raiz, infElement);
    if (inf && inf->parent && inf->parent->type == XML_ELEMENT_NODE) {
        // Walking back from the last child and stopping at inf skips any signature that stands
        // before it. With the children inf, Signature A, Signature B, the result is B.
        for (xmlNode *n = inf->parent->last; n && n != inf; n = n->prev)
            if (NoTemNomeENamespace(n, "Signature", NamespaceDSig))
                return n;
    }
    if (inf) {
        for (xmlNode *n = inf->next; n; n = n->next)
            if (NoTemNomeENamespace(n, "Signature", NamespaceDSig))
                return n;
        return nullptr;
    }
    // Reached when no element name was given or the named element does not exist. Just the root's
    // very last node is considered here.
    return NoTemNomeENamespace(raiz->last, "Signature", NamespaceDSig) ? raiz->last : nullptr;
}

// What Canonical XML 1.0 renders of the document: the subtree of `alvo`
// (every namespace in scope included), less the subtree of `fora`.
struct Selecao {
    const xmlNode *alvo;
    const xmlNode *fora;
};

// A node counts as inside itself, so the chosen element is part of its own subtree.
bool Dentro(const xmlNode *n, const xmlNode *ancestral) {
    for (; n; n = n->parent)
        if (n == ancestral)
            return true;
    return false;
}

// The callback libxml2 asks about each node: 1 renders it, 0 leaves it out. A namespace or an
// attribute follows the element it belongs to, so an excluded element takes its attributes along.
int Visivel(void *dados, xmlNode *no, xmlNode *pai) {
    const auto &s = *static_cast<const Selecao *>(dados);
    // A namespace node has no parent of its own: its element is `pai`.
    const xmlNode *n = no->type == XML_NAMESPACE_DECL ? pai : no;
    if (n && n->type == XML_ATTRIBUTE_NODE)
        n = n->parent;
    return Dentro(n, s.alvo) && !(s.fora && Dentro(n, s.fora)) ? 1 : 0;
}

std::string Canonizar(xmlDoc *doc, const xmlNode *alvo, const xmlNode *fora = nullptr) {
    // Without a target the document node stands in. It ends the parent chain of each node in the
    // tree, so everything outside `fora` is selected.
    Selecao selecao{alvo ? alvo : reinterpret_cast<const xmlNode *>(doc), fora};
    xmlBuffer *buffer = xmlBufferCreate();
    xmlOutputBuffer *saida = buffer ? xmlOutputBufferCreateBuffer(buffer, nullptr) : nullptr;
    if (!saida) {
        xmlBufferFree(buffer);
        throw EDfxDFeException("Erro ao aplicar transformação C14N");
    }
    const int r = xmlC14NExecute(doc, Visivel, &selecao, XML_C14N_1_0, nullptr, 0, saida);
    // Closing flushes the pending output into the buffer, so it has to come before the content is
    // read. The buffer itself survives and is freed below.
    xmlOutputBufferClose(saida);
    std::string bytes(reinterpret_cast<const char *>(xmlBufferContent(buffer)),
                      static_cast<std::size_t>(xmlBufferLength(buffer)));
    xmlBufferFree(buffer);
    // Empty output is an error too: otherwise a digest of nothing could be computed and written as
    // if it covered the element.
    if (r < 0 || bytes.empty())
        throw EDfxDFeException("Erro ao aplicar transformação C14N");
    return bytes;
}

void DefinirConteudo(xmlNode *assinatura, const char *nome, const std::string &valor) {
    xmlNode *no = EncontrarNo(assinatura, nome);
    if (!no)
        throw EDfxDFeException(std::string("Node ") + nome + " não encontrado");
    // xmlNodeSetContent replaces the old content and expects text that is already escaped. The
    // values set here are Base64, which has neither "&" nor "<".
    xmlNodeSetContent(no, reinterpret_cast<const xmlChar *>(valor.c_str()));
}

std::string Conteudo(xmlNode *no) {
    if (!no)
        return "";
    // libxml2 returns an allocated copy, which is moved into a string and released with xmlFree.
    xmlChar *texto = xmlNodeGetContent(no);
    std::string s = texto ? reinterpret_cast<const char *>(texto) : "";
    xmlFree(texto);
    return s;
}

// A null node, a missing attribute and an empty one all give "", so callers cannot tell them
// apart.
std::string Atributo(xmlNode *no, const char *nome) {
    if (!no)
        return "";
    xmlChar *valor = xmlGetProp(no, reinterpret_cast<const xmlChar *>(nome));
    std::string s = valor ? reinterpret_cast<const char *>(valor) : "";
    xmlFree(valor);
    return s;
}

std::string SemQuebras(std::string texto) {
    std::erase_if(texto, [](char c) { return c == '\r' || c == '\n'; });
    return texto;
}

// The bytes of a signature's Base64 value; a value that is no Base64 gives
// none, which no check accepts: it is a wrong value, not a failure.
std::string BytesDoValor(xmlNode *no) {
    try {
        return rtl::DecodeBase64(SemQuebras(Conteudo(no)));
    } catch (const rtl::EConvertError &) {
        // Only the conversion error is turned into an empty value; any other exception passes
        // through.
        return {};
    }
}

std::string Serializar(xmlDoc *doc, bool comDeclaracao) {
    xmlBuffer *buffer = xmlBufferCreate();
    if (!buffer)
        throw std::bad_alloc();
    // XML_SAVE_NO_EMPTY writes <a></a> instead of <a/>, the form Canonical XML also uses.
    xmlSaveCtxt *ctx = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_EMPTY | (comDeclaracao ? 0 : XML_SAVE_NO_DECL));
    if (!ctx) {
        xmlBufferFree(buffer);
        throw std::bad_alloc();
    }
    xmlSaveDoc(ctx, doc);
    // The context writes its last bytes when it is closed, so the buffer is read only afterwards.
    xmlSaveClose(ctx);
    std::string bytes(reinterpret_cast<const char *>(xmlBufferContent(buffer)),
                      static_cast<std::size_t>(xmlBufferLength(buffer)));
    xmlBufferFree(buffer);
    return bytes;
}

// The digest an algorithm URI names: "<ns>#sha1" and the like.
bool DigestDeUri(const std::string &uri, TSSLDgst &dgst) {
    // The whole URI is compared, case included. On an unknown one `dgst` keeps its value and the
    // result is false.
    if (uri == std::string(NamespaceDSig) + "sha1")
        dgst = dgstSHA1;
    else if (uri == std::string(NamespaceXmlEnc) + "sha256")
        dgst = dgstSHA256;
    else if (uri == std::string(NamespaceXmlEnc) + "sha512")
        dgst = dgstSHA512;
    else
        return false;
    return true;
}

// Every element whose attribute `nome` equals `valor`.
void ElementosComId(xmlNode *no, const char *nome, const std::string &valor, std::vector<xmlNode *> &achados) {
    // Goes along the siblings and down into each element. Matches are all collected, not just the
    // first, so that the caller can refuse an id that occurs twice.
    for (; no; no = no->next) {
        if (no->type != XML_ELEMENT_NODE)
            continue;
        if (Atributo(no, nome) == valor)
            achados.push_back(no);
        ElementosComId(no->children, nome, valor, achados);
    }
}

// Compiled schemas by file, kept while the file is unchanged.
struct SchemaCache {
    std::mutex mutex;
    struct Entrada {
        long long mtime = 0;
        // Shared ownership lets a validation finish with its schema while another thread puts a
        // newer one in the cache.
        std::shared_ptr<xmlSchema> schema;
    };
    std::map<std::string, Entrada> entradas;
};

SchemaCache &Schemas() {
    // A function-local static is built on first use, and C++ makes that construction safe between
    // threads.
    static SchemaCache cache;
    return cache;
}

void GuardarPrimeiroErro(void *dados, xmlError *erro) {
    auto &msg = *static_cast<std::string *>(dados);
    // Later errors often follow from the first, so the first one stays. Message "Element 'x': bad
    // value" and code 1871 give "1871 - Element 'x': bad value", with the trailing line break
    // removed.
    if (!msg.empty() || !erro)
        return;
    std::string texto = erro->message ? erro->message : "";
    while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r'))
        texto.pop_back();
    msg = std::to_string(erro->code) + " - " + texto;
}

} // namespace

TSSLDgst TDFeSSLXmlSignLibXml2::DigestDoMetodoAssinatura(const std::string &XML) {
    // Returns what follows "#" in the first matching Algorithm attribute, in lower case: an
    // attribute ending in "#RSA-SHA256" gives "rsa-sha256". This is a text search, so attribute
    // order, spacing and quote style must match the mark exactly.
    auto depois = [&](const std::string &ns) {
        const std::string marca = "SignatureMethod Algorithm=\"" + ns + "#";
        const std::size_t p = XML.find(marca);
        if (p == std::string::npos)
            return std::string();
        const std::size_t inicio = p + marca.size();
        const std::size_t fim = XML.find('"', inicio);
        return rtl::LowerCaseCp1252(XML.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio));
    };
    // XML Signature defines rsa-sha1 in its first namespace and the SHA-2 variants in the "more"
    // one, so both are tried.
    std::string metodo = depois("http://www.w3.org/2000/09/xmldsig");
    if (metodo.empty())
        metodo = depois("http://www.w3.org/2001/04/xmldsig-more");
    if (metodo.empty())
        throw EDfxDFeException("Não foi possivel recuperar o \"Digest Algorithm\" do XML");
    if (metodo == "rsa-sha1")
        return dgstSHA1;
    if (metodo == "rsa-sha256")
        return dgstSHA256;
    if (metodo == "rsa-sha512")
        return dgstSHA512;
    throw EDfxDFeException("Digest Algorithm, \"" + metodo + "\" não suportado");
}

std::string TDFeSSLXmlSignLibXml2::Assinar(const std::string &ConteudoXML, const std::string &docElement,
                                           const std::string &infElement, const std::string &, const std::string &,
                                           const std::string &IdSignature, const std::string &IdAttr) {
    // Text that does not count as UTF-8 XML by its declaration gets a UTF-8 declaration for
    // parsing, and the output is then written without one.
    const bool utf8 = rtl::XmlEhUTF8(ConteudoXML);
    // Line breaks go before anything is digested, so that the output, which
    // has none, still matches its digest.
    std::string xml =
        SemQuebras(utf8 ? ConteudoXML
                        : std::string(rtl::XmlDeclarationUtf8) + std::string(rtl::WithoutXmlDeclaration(ConteudoXML)));
    const std::string id = IdDoElementoAssinado(xml, SemPrefixo(docElement), IdAttr);

    DocPtr doc = Interpretar(xml);
    if (!doc)
        throw EDfxDFeException(ErroInterpretar);
    xmlNode *raiz = xmlDocGetRootElement(doc.get());
    if (!raiz)
        throw EDfxDFeException("Erro: Falha ao localizar o nó Raiz");
    // The old signature goes before the digest is taken and before the new one is added, so
    // signing twice does not leave two signatures or digest the first one.
    if (xmlNode *velha = EncontrarNoAssinatura(doc.get(), SemPrefixo(infElement))) {
        xmlUnlinkNode(velha);
        xmlFreeNode(velha);
    }

    xmlNode *assinado = nullptr;
    // Without an id no element can be referenced, so `assinado` stays null and the whole document
    // is digested.
    if (!id.empty()) {
        assinado = EncontrarNo(raiz, SemPrefixo(infElement));
        if (!assinado)
            throw EDfxDFeException("Erro: Falha ao localizar o nó de Assinatura");
    }
    // Taken before the template is inserted, so the new signature is not part of what it signs.
    // The check gets the same bytes by leaving the signature's subtree out.
    const std::string canonico = Canonizar(doc.get(), assinado);

    // The template goes under docElement as its last child.
    const std::string modelo = "<a>" + ModeloElementoAssinatura(id, true, IdSignature, FpDFeSSL.SSLDgst()) + "</a>";
    DocPtr docModelo = Interpretar(modelo);
    xmlNode *destino = SemPrefixo(docElement).empty() ? raiz : EncontrarNo(raiz, SemPrefixo(docElement));
    if (!docModelo || !destino)
        throw EDfxDFeException("Nenhum elemento encontrado");
    xmlNode *assinatura = nullptr;
    for (xmlNode *f = xmlDocGetRootElement(docModelo.get())->children; f; f = f->next) {
        // The nodes are copied because they belong to the template's document, which is freed on
        // its own. The copies belong to `doc`.
        xmlNode *copia = xmlDocCopyNode(f, doc.get(), 1);
        if (!copia)
            throw std::bad_alloc();
        xmlAddChild(destino, copia);
        if (copia->type == XML_ELEMENT_NODE)
            assinatura = copia;
    }
    if (!assinatura)
        throw EDfxDFeException("Nenhum elemento encontrado");

    // DigestValue lies inside SignedInfo, so it has to be filled in before SignedInfo is
    // canonicalized and signed.
    DefinirConteudo(assinatura, "DigestValue", FpDFeSSL.CalcHash(canonico, FpDFeSSL.SSLDgst(), outBase64, false));
    xmlNode *signedInfo = EncontrarNo(assinatura, "SignedInfo");
    if (!signedInfo)
        throw EDfxDFeException("Node SignedInfo não encontrado");
    FpDFeSSL.CarregarCertificadoSeNecessario();
    // SignedInfo is canonicalized in its final place in the document, because the namespaces in
    // scope there are rendered with it and change the bytes. The last argument, true, asks for a
    // signature where the digest call above asks for a plain hash.
    DefinirConteudo(assinatura, "SignatureValue",
                    FpDFeSSL.CalcHash(Canonizar(doc.get(), signedInfo), FpDFeSSL.SSLDgst(), outBase64, true));
    DefinirConteudo(assinatura, "X509Certificate", FpDFeSSL.DadosCertificado().DERBase64);

    // The serializer puts line breaks after the declaration and at the end of the document; they
    // are taken out here.
    return SemQuebras(Serializar(doc.get(), utf8));
}

// A signature that does not match gives false with a reason in MsgErro, but an algorithm that is
// not supported throws. Callers have to be ready for both.
bool TDFeSSLXmlSignLibXml2::VerificarAssinatura(const std::string &ConteudoXML, std::string &MsgErro,
                                                const std::string &infElement, const std::string &, const std::string &,
                                                const std::string &, const std::string &IdAttr) {
    MsgErro.clear();
    DocPtr doc = Interpretar(ConteudoXML);
    if (!doc) {
        MsgErro = ErroInterpretar;
        return false;
    }
    xmlNode *raiz = xmlDocGetRootElement(doc.get());
    if (!raiz) {
        MsgErro = "Erro: Falha ao localizar o nó Raiz";
        return false;
    }
    const std::string nomeInf = SemPrefixo(infElement);
    xmlNode *assinatura = EncontrarNoAssinatura(doc.get(), nomeInf);
    if (!assinatura) {
        MsgErro = "Erro: Falha ao localizar o nó de Assinatura";
        return false;
    }
    // The destructor unloads the certificate on every way out from here on, exceptions included.
    // The early returns above happen before anything is loaded and leave the caller's state alone.
    struct Descarregar {
        TDFeSSL &ssl;
        ~Descarregar() { ssl.DescarregarCertificado(); }
    } descarregar{FpDFeSSL};

    // Parts of the signature are taken step by step as direct children, so an element of the same
    // name deeper down is not picked up in their place.
    xmlNode *signedInfo = FilhoDSig(assinatura, "SignedInfo");
    xmlNode *referencia = FilhoDSig(signedInfo, "Reference");
    if (!signedInfo || !referencia || FilhoDSig(referencia, "DigestValue") == nullptr) {
        MsgErro = "Erro: Falha ao localizar o nó de Assinatura";
        return false;
    }
    TSSLDgst dgstReferencia = dgstSHA1;
    if (!DigestDeUri(Atributo(FilhoDSig(referencia, "DigestMethod"), "Algorithm"), dgstReferencia))
        throw EDfxDFeException("Digest Algorithm, \"" + Atributo(FilhoDSig(referencia, "DigestMethod"), "Algorithm") +
                               "\" não suportado");
    // The attribute is put back into the text form that DigestDoMetodoAssinatura searches, so
    // signing algorithms are mapped in one place. A missing attribute gives an empty name and
    // throws there.
    const TSSLDgst dgstAssinatura = DigestDoMetodoAssinatura(
        "SignatureMethod Algorithm=\"" + Atributo(FilhoDSig(signedInfo, "SignatureMethod"), "Algorithm") + "\"");

    // The digested element is the one the Reference names, and it must be
    // the element the caller asked about.
    const std::string uri = Atributo(referencia, "URI");
    xmlNode *alvo = nullptr;
    if (!uri.empty()) {
        // Only references within the same document are followed; "#NFe123" looks for the id
        // "NFe123", while a file name or web address is refused.
        if (uri[0] != '#') {
            MsgErro = "Referência da assinatura inválida: " + uri;
            return false;
        }
        std::vector<xmlNode *> achados;
        ElementosComId(raiz, IdAttr.empty() ? "Id" : IdAttr.c_str(), uri.substr(1), achados);
        // Two elements with the same id would leave open which one was signed, so exactly one
        // match is accepted.
        if (achados.size() != 1 || (!nomeInf.empty() && Nome(achados[0]) != nomeInf)) {
            MsgErro = "Referência da assinatura inválida: " + uri;
            return false;
        }
        alvo = achados[0];
    }
    // Leaving out the signature's own subtree has the effect of the enveloped-signature transform:
    // the digest was made before the signature existed.
    const std::string canonico = Canonizar(doc.get(), alvo, assinatura);
    const std::string digest = BytesDoValor(FilhoDSig(referencia, "DigestValue"));
    // The empty test comes first, so a value that failed to decode is reported as a mismatch
    // without calling ValidarHash.
    if (digest.empty() || !FpDFeSSL.ValidarHash(canonico, dgstReferencia, digest, false)) {
        MsgErro = "DigestValue não confere. Conteúdo de \"" + infElement + "\" foi alterado";
        return false;
    }

    xmlNode *keyInfo = FilhoDSig(assinatura, "KeyInfo");
    // Both lookups accept null, so a signature without KeyInfo or X509Data ends up with an empty
    // certificate text.
    const std::string certificado =
        SemQuebras(Conteudo(EncontrarNo(EncontrarNo(keyInfo, "X509Data", NamespaceDSig), "X509Certificate")));
    if (!FpDFeSSL.CarregarCertificadoPublico(certificado)) {
        MsgErro = "Certificado da assinatura inválido";
        return false;
    }
    const std::string valor = BytesDoValor(FilhoDSig(assinatura, "SignatureValue"));
    // The public certificate has to be loaded before this call. SignedInfo is canonicalized where
    // it stands, as in signing, and uses its own algorithm, which may differ from the Reference's:
    // the digest can be SHA-1 while the signature is RSA with SHA-256.
    if (valor.empty() || !FpDFeSSL.ValidarHash(Canonizar(doc.get(), signedInfo), dgstAssinatura, valor, true)) {
        MsgErro = "SignatureValue não confere";
        return false;
    }
    return true;
}

bool TDFeSSLXmlSignLibXml2::Validar(const std::string &ConteudoXML, const std::string &ArqSchema,
                                    std::string &MsgErro) {
    MsgErro.clear();
    DocPtr doc = Interpretar(ConteudoXML);
    if (!doc || !xmlDocGetRootElement(doc.get())) {
        MsgErro = ErroInterpretar;
        return false;
    }

    std::shared_ptr<xmlSchema> schema;
    {
        struct stat info {};
        // A file that cannot be read gives -1, which differs from the time stored for a compiled
        // schema, so a deleted file is not served from the cache.
        const long long mtime = ::stat(ArqSchema.c_str(), &info) == 0 ? static_cast<long long>(info.st_mtime) : -1;
        SchemaCache &cache = Schemas();
        // Held while a schema is compiled, so two threads do not compile the same file at once.
        // Validation itself runs outside this block.
        std::lock_guard<std::mutex> guarda(cache.mutex);
        SchemaCache::Entrada &entrada = cache.entradas[ArqSchema];
        if (!entrada.schema || entrada.mtime != mtime) {
            // The old schema is dropped before parsing. If parsing fails the entry stays empty,
            // and the next call tries again.
            entrada.schema.reset();
            xmlSchemaParserCtxt *parser = xmlSchemaNewParserCtxt(ArqSchema.c_str());
            if (!parser) {
                MsgErro = "Error: não foi possivel criar um contexto de validação para o Schema";
                return false;
            }
            std::string ignorado;
            // The collected text is not used; the handler keeps libxml2 from sending parser
            // messages to its default output.
            xmlSchemaSetParserStructuredErrors(parser, GuardarPrimeiroErro, &ignorado);
            xmlSchema *novo = xmlSchemaParse(parser);
            xmlSchemaFreeParserCtxt(parser);
            if (!novo) {
                MsgErro = "Erro: Schema inválido";
                return false;
            }
            // The deleter is given here because an xmlSchema has to be released by libxml2, not by
            // delete.
            entrada.schema.reset(novo, xmlSchemaFree);
            entrada.mtime = mtime;
        }
        schema = entrada.schema;
    }
    xmlSchemaValidCtxt *validador = xmlSchemaNewValidCtxt(schema.get());
    if (!validador) {
        MsgErro = "Erro: Não foi possivel criar um contexto para o Schema";
        return false;
    }
    std::string erro;
    xmlSchemaSetValidStructuredErrors(validador, GuardarPrimeiroErro, &erro);
    const int r = xmlSchemaValidateDoc(validador, doc.get());
    xmlSchemaFreeValidCtxt(validador);
    // Zero means valid, a positive result is an error code and -1 an internal failure. The last
    // may come without a recorded message, which the fallback text covers.
    if (r == 0)
        return true;
    MsgErro = erro.empty() ? "Erro indefinido, ao validar o Documento com o Schema" : erro;
    return false;
}

} // namespace nfe
