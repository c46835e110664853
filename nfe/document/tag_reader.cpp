#include "nfe/document/tag_reader.h"

#include <fstream>
#include <iterator>
#include <sstream>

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
    for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
        if (rtl::UpperAscii(hay[i]) != first)
            continue;
        size_t k = 1;
        while (k < needle.size() && rtl::UpperAscii(hay[i + k]) == needle[k])
            ++k;
        if (k == needle.size())
            return i;
    }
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
    FArquivo = std::move(value);
    FNivel.fill(Range{});
    ++FGeracao;
}

bool TLeitor::CarregarArquivo(const std::string &CaminhoArquivo) {
    std::ifstream in(CaminhoArquivo, std::ios::binary);
    if (!in)
        throw rtl::EFOpenError("Cannot open file \"" + CaminhoArquivo + "\"");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string text = rtl::DecodeTextFile(bytes);

    // As a list of lines: every line ends in CR LF.
    std::string joined;
    joined.reserve(text.size() + text.size() / 32 + 2);
    size_t i = 0;
    while (i < text.size()) {
        const size_t eol = text.find_first_of("\r\n", i);
        if (eol == std::string::npos) {
            joined.append(text, i, std::string::npos);
            joined += "\r\n";
            break;
        }
        joined.append(text, i, eol - i);
        joined += "\r\n";
        i = eol + (text[eol] == '\r' && eol + 1 < text.size() && text[eol + 1] == '\n' ? 2 : 1);
    }
    SetArquivo(std::move(joined));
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

std::string TLeitor::rExtrai(int nivel, std::string_view TagInicio, std::string_view TagFim, int item) {
    FGrupo.clear();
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
    const std::string endTag = "</" + tagFim + ">";
    const std::string endTagNs = "</" + tagFim + ":";

    // Skip the earlier occurrences, resuming the previous walk when this call
    // continues it (item 2 after item 1, and so on).
    Walk &walk = FWalks[nivel];
    const bool resume = walk.Valid && walk.Generation == FGeracao && walk.Parent.Begin == parent.Begin &&
                        walk.Parent.End == parent.End && walk.TagFim == tagFim && walk.Item <= item;
    if (!resume)
        walk = Walk{parent, FGeracao, tagFim, 1, 0, true};
    while (walk.Item < item) {
        const size_t p = text.find(endTag, walk.Resume);
        if (p == std::string_view::npos)
            return {}; // fewer occurrences than asked for
        walk.Resume = p + endTag.size();
        ++walk.Item;
    }
    const std::string_view tail = text.substr(walk.Resume);

    // The group ends at the first end tag; a group without one is not read.
    size_t p = tail.find(endTag);
    if (p == std::string_view::npos)
        p = tail.find(endTagNs);
    if (p == std::string_view::npos)
        return {};
    const std::string_view head = tail.substr(0, p + tagFim.size() + 3);

    size_t s = head.find("<" + tagIni + ">");
    if (s == std::string_view::npos)
        s = head.find("<" + tagIni + " ");
    if (s == std::string_view::npos)
        s = head.find("<" + tagIni + ":");
    if (s == std::string_view::npos || s > p)
        return {};

    const Range found{parent.Begin + walk.Resume + s, parent.Begin + walk.Resume + p + tagFim.size() + 3};
    FNivel[nivel] = found;
    FGrupo.assign(Texto(found));
    return FGrupo;
}

FieldValue TLeitor::rCampo(TnfxTipoCampo Tipo, std::string_view TAG, std::string_view TAGparada) {
    const std::string_view g = FGrupo;
    const std::string tag = rtl::UpperAscii(rtl::TrimXmlSpace(TAG));
    const std::string closeTag = "</" + tag + ">";

    // Where the field's start tag is and where its content begins.
    std::string_view content;
    size_t start = FindNoCase(g, "<" + tag + ">");
    size_t from = std::string_view::npos;
    if (start != std::string_view::npos) {
        from = start + tag.size() + 2;
    } else {
        start = FindNoCase(g, "<" + tag + " ");
        if (start != std::string_view::npos) {
            const size_t gt = g.find('>', start);
            if (gt != std::string_view::npos && g[gt - 1] != '/')
                from = gt + 1;
        }
    }
    if (from != std::string_view::npos) {
        const std::string stop = rtl::UpperAscii(rtl::TrimXmlSpace(TAGparada));
        const size_t b = stop.empty() ? std::string_view::npos : FindNoCase(g, "<" + stop + ">");
        const size_t end = FindNoCase(g, closeTag, from);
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
    const std::string_view g = FGrupo;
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
