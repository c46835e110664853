#include "nfe/document/tag_reader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "nfe/document/hidden_markup.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/xml_text.h"

namespace nfe {

namespace {

// First occurrence of `needle` (given in upper case) at or after `from`,
// comparing ASCII letters without regard to case; no copy of the haystack.
size_t FindNoCase(std::string_view hay, std::string_view needle, size_t from = 0) {
    if (needle.empty() || needle.size() > hay.size())
        return std::string_view::npos;
    const char first = needle[0];
    // Tags begin with "<", which has no case: memchr leaps to each candidate.
    const bool semCaixa = rtl::UpperAscii(first) == first && (first < 'A' || first > 'Z');
    const size_t last = hay.size() - needle.size();
    for (size_t i = from; i <= last; ++i) {
        if (semCaixa) {
            const void *p = std::memchr(hay.data() + i, first, last - i + 1);
            if (p == nullptr)
                return std::string_view::npos;
            i = static_cast<size_t>(static_cast<const char *>(p) - hay.data());
        } else if (rtl::UpperAscii(hay[i]) != first) {
            continue;
        }
        size_t k = 1;
        while (k < needle.size() && rtl::UpperAscii(hay[i + k]) == needle[k])
            ++k;
        if (k == needle.size())
            return i;
    }
    return std::string_view::npos;
}

// The first "<" + name + end at or after `from`, `open` being "<" + name
// (or "</" + name) and `ends` the characters that may end it, in order of
// preference: the first one with ends[0] wherever it is, else the first
// with ends[1], and so on. One pass over the text covers them all: memmem
// leaps by about the length of the tag instead of stopping at every "<".
size_t FindTag(std::string_view text, std::string_view open, std::string_view ends, size_t from = 0) {
    size_t best[4] = {std::string_view::npos, std::string_view::npos, std::string_view::npos, std::string_view::npos};
    const size_t n = text.size(), m = open.size();
    for (size_t i = from; i + m < n; ++i) {
        // Up to the last place that leaves a character after the tag.
        const void *p = memmem(text.data() + i, n - 1 - i, open.data(), m);
        if (p == nullptr)
            break;
        i = static_cast<size_t>(static_cast<const char *>(p) - text.data());
        const size_t k = ends.find(text[i + m]);
        if (k == 0)
            return i;
        if (k < std::size(best) && best[k] == std::string_view::npos)
            best[k] = i;
    }
    for (size_t b : best)
        if (b != std::string_view::npos)
            return b;
    return std::string_view::npos;
}

// The characters at 1-based `pos`, at most `len` of them (the platform's Copy).
std::string_view Copy(std::string_view s, size_t pos, size_t len) {
    if (pos < 1 || pos > s.size())
        return {};
    return s.substr(pos - 1, len);
}

// A date or time part: digits only, else the conversion error.
int Part(std::string_view s, size_t pos, size_t len) {
    const std::string_view p = Copy(s, pos, len);
    int v = 0;
    for (char c : p) {
        if (c < '0' || c > '9')
            v = -1;
        if (v >= 0)
            v = v * 10 + (c - '0');
    }
    if (p.empty() || v < 0)
        throw rtl::EConvertError("'" + std::string(p) + "' is not a valid integer value");
    return v;
}

rtl::TDateTime MakeDate(int y, int m, int d) {
    rtl::TDateTime date;
    if (!rtl::TryEncodeDate(static_cast<rtl::Word>(y), static_cast<rtl::Word>(m), static_cast<rtl::Word>(d), date) ||
        y > 9999 || m > 12 || d > 31) {
        throw rtl::EConvertError("Invalid argument to date encode");
    }
    return date;
}

rtl::TDateTime MakeTime(int h, int n, int s) {
    rtl::TDateTime time;
    if (h > 23 || n > 59 || s > 59 ||
        !rtl::TryEncodeTime(static_cast<rtl::Word>(h), static_cast<rtl::Word>(n), static_cast<rtl::Word>(s), 0, time)) {
        throw rtl::EConvertError("Invalid argument to time encode");
    }
    return time;
}

rtl::TDateTime ReadDatHor(std::string_view c) {
    int y, m, d, h, n, s;
    size_t hourPos;
    if (c.find('/') != std::string_view::npos) {
        d = Part(c, 1, 2), m = Part(c, 4, 2), y = Part(c, 7, 4);
        const char sep = c.size() >= 11 ? c[10] : '\0';
        hourPos = sep == 'T' || sep == ' ' ? 12 : 11;
    } else {
        y = Part(c, 1, 4), m = Part(c, 6, 2), d = Part(c, 9, 2);
        hourPos = 12;
    }
    h = Part(c, hourPos, 2);
    n = Part(c, hourPos + 3, 2);
    try {
        s = Part(c, hourPos + 6, 2);
    } catch (const rtl::EConvertError &) {
        s = 0;
    }
    return rtl::ComposeDateTime(MakeDate(y, m, d), MakeTime(h, n, s));
}

// The text as a list of lines, each ended by CR LF (a lone CR or LF ends a
// line too). The text is converted where it stands, from its end backwards,
// so that a file read from disk is not copied again.
std::string LinhasCRLF(std::string text) {
    const size_t n = text.size();
    const auto proximo = [&](char c, size_t de) {
        const void *p = std::memchr(text.data() + de, c, n - de);
        return p == nullptr ? n : static_cast<size_t>(static_cast<const char *>(p) - text.data());
    };
    // What the conversion adds: one character for a lone CR or LF, two for
    // a last line without a break. The next CR and the next LF are each
    // found once, so this is one search per line, not per character.
    size_t extra = 0;
    for (size_t i = 0, cr = proximo('\r', 0), lf = proximo('\n', 0);;) {
        if (cr < i)
            cr = proximo('\r', i);
        if (lf < i)
            lf = proximo('\n', i);
        const size_t eol = std::min(cr, lf);
        if (eol == n)
            break;
        const bool par = eol == cr && eol + 1 == lf && lf < n;
        extra += par ? 0 : 1;
        i = eol + (par ? 2 : 1);
    }
    const bool semQuebraNoFim = n > 0 && text[n - 1] != '\r' && text[n - 1] != '\n';
    if (semQuebraNoFim)
        extra += 2;
    if (extra == 0)
        return text;

    text.resize(n + extra);
    char *b = text.data();
    size_t src = n, dst = n + extra;
    if (semQuebraNoFim) {
        b[--dst] = '\n';
        b[--dst] = '\r';
    }
    const auto anterior = [&](char c, size_t ate) {
        const void *p = memrchr(b, c, ate);
        return p == nullptr ? std::string::npos : static_cast<size_t>(static_cast<const char *>(p) - b);
    };
    // Until the two meet: from there on the text is already in place.
    size_t cr = anterior('\r', src), lf = anterior('\n', src);
    while (dst != src) {
        if (cr != std::string::npos && cr >= src)
            cr = anterior('\r', src);
        if (lf != std::string::npos && lf >= src)
            lf = anterior('\n', src);
        const size_t k = cr == std::string::npos ? lf : lf == std::string::npos ? cr : std::max(cr, lf);
        const size_t linha = src - k - 1;
        std::memmove(b + dst - linha, b + k + 1, linha);
        dst -= linha;
        src = b[k] == '\n' && k > 0 && b[k - 1] == '\r' ? k - 1 : k;
        b[--dst] = '\n';
        b[--dst] = '\r';
    }
    return text;
}

} // namespace

std::string DecodificarTextoXML(std::string_view Texto) {
    const size_t cdata = Texto.find("<![CDATA[");
    if (cdata != std::string_view::npos) {
        std::string s(Texto);
        s.erase(cdata, 9);
        const size_t close = s.find("]]>");
        if (close != std::string::npos)
            s.erase(close, 3);
        return std::string(rtl::TrimXmlSpace(s));
    }
    return std::string(rtl::TrimXmlSpace(rtl::DecodificarEntidadesXML(Texto)));
}

void TLeitor::SetArquivo(std::string value) {
    Grupo(); // the group cut last outlives its document
    FTemOriginal = TemMarcacaoOculta(value);
    if (FTemOriginal) {
        FArquivo = TextoSemMarcacaoOculta(value);
        FOriginal = std::move(value);
    } else {
        FArquivo = std::move(value);
        FOriginal.clear();
    }
    FNivel.fill(Range{});
    ++FGeracao;
    FArquivoIndexado = false;
    FGrupoDoArquivo = false;
}

const TagPositions *TLeitor::Marcas() {
    // The index pays where many lookups fall in a small text (an invoice
    // item, the groups around the items). A larger document is scanned from
    // where each walk resumes, which stays linear without building one.
    constexpr size_t maiorIndexado = 16 * 1024;
    if (FArquivo.size() > maiorIndexado)
        return nullptr;
    if (!FArquivoIndexado) {
        FMarcasArquivo.Index(FArquivo);
        FArquivoIndexado = true;
    }
    return &FMarcasArquivo;
}

std::string TLeitor::TakeArquivo() {
    Grupo();
    std::string documento = std::move(FTemOriginal ? FOriginal : FArquivo);
    SetArquivo(std::string());
    return documento;
}

bool TLeitor::CarregarArquivo(const std::string &CaminhoArquivo) {
    std::ifstream in(CaminhoArquivo, std::ios::binary);
    if (!in)
        throw rtl::EFOpenError("Cannot open file \"" + CaminhoArquivo + "\"");
    // The whole file in one read into room of its size, then whatever a
    // growing file added; never character by character.
    std::string bytes;
    std::error_code erro;
    const auto tamanho = std::filesystem::file_size(CaminhoArquivo, erro);
    if (!erro && tamanho < bytes.max_size() / 2) {
        // Room for the CR the lines may gain too, so they gain it in place.
        bytes.reserve(static_cast<size_t>(tamanho + tamanho / 16 + 2));
        bytes.resize(static_cast<size_t>(tamanho));
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<size_t>(in.gcount()));
    }
    char bloco[1 << 16];
    while (in && (in.read(bloco, sizeof bloco) || in.gcount() > 0))
        bytes.append(bloco, static_cast<size_t>(in.gcount()));
    if (in.bad())
        throw rtl::EReadError("Cannot read file \"" + CaminhoArquivo + "\"");
    SetArquivo(LinhasCRLF(rtl::DecodeTextFile(std::move(bytes))));
    return true;
}

bool TLeitor::CarregarArquivo(rtl::TStream &Stream) {
    const int64_t size = Stream.Size();
    std::string bytes(static_cast<size_t>(size), '\0');
    Stream.SetPosition(0);
    if (size > 0)
        Stream.ReadBuffer(bytes.data(), size);
    SetArquivo(std::move(bytes));
    return true;
}

std::string TLeitor::Nivel(int nivel) const {
    if (nivel < 0 || nivel >= Niveis)
        return {};
    if (nivel == 0)
        return FArquivo;
    return std::string(Texto(FNivel[nivel]));
}

const std::string &TLeitor::Grupo() const {
    if (FGrupoPendente) {
        FGrupo.assign(Texto(FGrupoNoArquivo));
        FGrupoPendente = false;
    }
    return FGrupo;
}

void TLeitor::SetGrupo(std::string value) {
    FGrupo = TemMarcacaoOculta(value) ? TextoSemMarcacaoOculta(value) : std::move(value);
    FGrupoPendente = false;
    FGrupoDoArquivo = false;
    FGrupoConsultas = 0;
    FGrupoIndexado = false;
}

std::string_view TLeitor::rExtrai(int nivel, std::string_view TagInicio, std::string_view TagFim, int item) {
    FGrupo.clear();
    FGrupoPendente = false;
    // An empty Grupo stands for no text of the document.
    FGrupoDoArquivo = true;
    FGrupoNoArquivo = Range{};
    FGrupoConsultas = 0;
    FGrupoIndexado = false;
    if (nivel < 1 || nivel >= Niveis)
        return {};
    FNivel[0] = Range{0, FArquivo.size()};
    const std::string tagIni(rtl::TrimXmlSpace(TagInicio));
    std::string tagFim(rtl::TrimXmlSpace(TagFim));
    if (tagFim.empty())
        tagFim = tagIni;
    if (tagIni.empty())
        return {};
    if (item < 1)
        item = 1;

    const Range parent = FNivel[nivel - 1];
    const std::string_view text = Texto(parent);
    const std::string endName = "/" + tagFim;
    // The first "<" + name + one of `ends` (in order of preference) at or
    // after `from` within the parent, through the document's index when the
    // names allow it; positions are the parent's.
    const TagPositions *marcas =
        TagPositions::Indexable(tagIni) && TagPositions::Indexable(tagFim) ? Marcas() : nullptr;
    const auto find = [&](std::string_view name, std::string_view ends, size_t from, size_t limit) {
        if (marcas == nullptr)
            return FindTag(text.substr(0, limit), "<" + std::string(name), ends, from);
        const size_t p = marcas->Find(name, ends, parent.Begin + from, parent.Begin + limit, true);
        return p == TagPositions::NotFound ? std::string_view::npos : p - parent.Begin;
    };

    // Skip the earlier occurrences, resuming the previous walk when this call
    // continues it (item 2 after item 1, and so on).
    Walk &walk = FWalks[nivel];
    const bool resume = walk.Valid && walk.Generation == FGeracao && walk.Parent.Begin == parent.Begin &&
                        walk.Parent.End == parent.End && walk.TagFim == tagFim && walk.Item <= item;
    if (!resume)
        walk = Walk{parent, FGeracao, tagFim, 1, 0, true};
    while (walk.Item < item) {
        const size_t p = find(endName, ">", walk.Resume, text.size());
        if (p == std::string_view::npos)
            return {}; // fewer occurrences than asked for
        walk.Resume = p + endName.size() + 2;
        ++walk.Item;
    }

    // The group ends at the first end tag; a group without one is not read.
    const size_t p = find(endName, ">:", walk.Resume, text.size());
    if (p == std::string_view::npos)
        return {};
    const size_t fim = p + tagFim.size() + 3;

    const size_t s = find(tagIni, "> :", walk.Resume, fim);
    if (s == std::string_view::npos || s > p)
        return {};

    const Range found{parent.Begin + s, parent.Begin + fim};
    FNivel[nivel] = found;
    FGrupoNoArquivo = found;
    FGrupoPendente = true;
    return Texto(found);
}

FieldValue TLeitor::rCampo(TnfxTipoCampo Tipo, std::string_view TAG, std::string_view TAGparada) {
    const std::string_view g = TextoGrupo();
    const std::string tag = rtl::UpperAscii(rtl::TrimXmlSpace(TAG));
    const std::string stop = rtl::UpperAscii(rtl::TrimXmlSpace(TAGparada));

    // The first "<" + name + end at or after `from` in Grupo. A group cut
    // from a document small enough to be indexed is searched through the
    // document's index; any other is scanned, and indexed once it is read
    // field after field (from its fourth lookup on).
    const bool indexavel = TagPositions::Indexable(tag) && (stop.empty() || TagPositions::Indexable(stop));
    const TagPositions *marcas = indexavel && FGrupoDoArquivo ? Marcas() : nullptr;
    const bool indexado = indexavel && marcas == nullptr && FGrupoConsultas >= 3;
    if (FGrupoConsultas < 3)
        ++FGrupoConsultas;
    if (indexado && !FGrupoIndexado) {
        FMarcasGrupo.Index(g);
        FGrupoIndexado = true;
    }
    // `ends` in order of preference, as TagPositions::Find takes them.
    const auto find = [&](std::string_view name, std::string_view ends, size_t from = 0) {
        if (marcas != nullptr) {
            const size_t b = FGrupoNoArquivo.Begin;
            const size_t p = marcas->Find(name, ends, b + from, FGrupoNoArquivo.End);
            return p == TagPositions::NotFound ? std::string_view::npos : p - b;
        }
        if (indexado)
            return FMarcasGrupo.Find(name, ends, from);
        for (char end : ends) {
            const size_t p = FindNoCase(g, "<" + std::string(name) + end, from);
            if (p != std::string_view::npos)
                return p;
        }
        return std::string_view::npos;
    };

    // Where the field's start tag is (one with attributes only when there is
    // none without) and where its content begins.
    std::string_view content;
    const size_t start = find(tag, "> ");
    size_t from = std::string_view::npos;
    if (start != std::string_view::npos && g[start + tag.size() + 1] == '>') {
        from = start + tag.size() + 2;
    } else if (start != std::string_view::npos) {
        const size_t gt = g.find('>', start);
        if (gt != std::string_view::npos && g[gt - 1] != '/')
            from = gt + 1;
    }
    if (from != std::string_view::npos) {
        const size_t b = stop.empty() ? std::string_view::npos : find(stop, ">");
        const size_t end = find("/" + tag, ">", from);
        if ((b == std::string_view::npos || b >= start) && end != std::string_view::npos) {
            content = rtl::TrimXmlSpace(g.substr(from, end - from));
        }
    }

    switch (Tipo) {
    case tcStr:
        return FieldValue(DecodificarTextoXML(content));
    case tcEsp:
        return FieldValue(std::string(content));
    default:
        break;
    }
    if (content.empty())
        return FieldValue(0);

    switch (Tipo) {
    case tcInt: {
        std::int64_t v = 0;
        bool any = false;
        for (char c : content) {
            if (c < '0' || c > '9')
                continue;
            any = true;
            v = v * 10 + (c - '0');
            if (v > INT32_MAX)
                return FieldValue(0);
        }
        return FieldValue(any ? static_cast<int>(v) : 0);
    }
    case tcDat:
        return FieldValue::FromDateTime(MakeDate(Part(content, 1, 4), Part(content, 6, 2), Part(content, 9, 2)));
    case tcDatCFe:
        return FieldValue::FromDateTime(MakeDate(Part(content, 1, 4), Part(content, 5, 2), Part(content, 7, 2)));
    case tcDatVcto:
        return FieldValue::FromDateTime(MakeDate(Part(content, 7, 4), Part(content, 4, 2), Part(content, 1, 2)));
    case tcHor:
        return FieldValue::FromDateTime(MakeTime(Part(content, 1, 2), Part(content, 4, 2), Part(content, 7, 2)));
    case tcHorCFe:
        return FieldValue::FromDateTime(MakeTime(Part(content, 1, 2), Part(content, 3, 2), Part(content, 5, 2)));
    case tcDatHor:
        return FieldValue::FromDateTime(ReadDatHor(content));
    case tcDatHorCFe:
        return FieldValue::FromDateTime(
            rtl::ComposeDateTime(MakeDate(Part(content, 1, 4), Part(content, 5, 2), Part(content, 7, 2)),
                                 MakeTime(Part(content, 9, 2), Part(content, 11, 2), Part(content, 13, 2))));
    case tcDe2:
    case tcDe3:
    case tcDe4:
    case tcDe6:
    case tcDe8:
    case tcDe10: {
        double v = 0;
        if (!FieldValue(content).TryAsFloat(v))
            return FieldValue::FromDecimalText(0.0, "0");
        return FieldValue::FromDecimalText(v, std::string(content));
    }
    default:
        break;
    }
    throw rtl::Exception("Tag <" + tag + "> com conteúdo inválido. " + std::string(content));
}

std::string TLeitor::rCampoCNPJCPF(std::string_view TAGparada) {
    std::string cnpj = rCampo(tcStr, "CNPJ", TAGparada).RawText();
    if (!rtl::TrimXmlSpace(cnpj).empty())
        return cnpj;
    return rCampo(tcStr, "CPF", TAGparada).RawText();
}

FieldValue TLeitor::rAtributo(std::string_view Atributo, std::string_view Tag) {
    const std::string_view g = TextoGrupo();
    const std::string atr(rtl::TrimXmlSpace(Atributo));
    const std::string tag(rtl::TrimXmlSpace(Tag));
    if (atr.empty())
        return FieldValue(std::string());

    auto find = [&](size_t from) {
        if (atr.back() == '=')
            return g.find(atr, from);
        size_t p = g.find(atr + "=", from);
        return p != std::string_view::npos ? p : g.find(atr + " ", from);
    };
    const size_t a = tag.empty() ? std::string_view::npos : g.find(tag);
    size_t b = find(0);
    if (a != std::string_view::npos && b != std::string_view::npos && b < a)
        b = find(a);
    if (b == std::string_view::npos)
        return FieldValue(std::string());

    const std::string_view r = rtl::TrimXmlSpace(g.substr(b + atr.size()));
    const size_t dq = r.find('"'), ap = r.find('\'');
    const char quote = ap != std::string_view::npos && (dq == std::string_view::npos || ap < dq) ? '\'' : '"';
    const size_t open = r.find(quote);
    if (open == std::string_view::npos)
        return FieldValue(std::string());
    const std::string_view rest = rtl::TrimXmlSpace(r.substr(open + 1));
    const size_t close = rest.find(quote);
    if (close == std::string_view::npos || close == 0)
        return FieldValue(std::string());
    return FieldValue(DecodificarTextoXML(rest.substr(0, close)));
}

int TLeitor::PosLast(std::string_view SubStr, std::string_view S) {
    if (SubStr.empty())
        return 0;
    const size_t p = S.rfind(SubStr);
    return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

} // namespace nfe
