#include "lookups/municipality_records.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "lookups/municipality_lookup.h"
#include "platform/rtl/case_map.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/number_format.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text_helpers.h"
#include "platform/rtl/xml_text.h"

namespace lookups {

namespace {

// Ordered, so that "the last member" of an object is the last one written.
using Json = nlohmann::ordered_json;

// The `count` parts of a cache line of the kind `record`. A "|" stands for
// a line break, so (as for any text split into lines) a single empty part at
// the end does not count.
std::vector<std::string> SplitLine(std::string_view line, std::size_t count, const char *record) {
    std::string text(line);
    std::replace(text.begin(), text.end(), '|', '\n');
    rtl::TStringList parts;
    parts.SetText(text);
    if (static_cast<std::size_t>(parts.Count()) != count)
        throw EDfxIBGEException(std::string("Linha de ") + record + " inválida: " + std::string(line));
    std::vector<std::string> out;
    for (int i = 0; i < parts.Count(); ++i)
        out.push_back(parts[i]);
    return out;
}

// A text field of a cache line. "|" and line breaks would split the line (a
// crafted name could even add a record), and a character that Windows-1252
// lacks would come back as "?" from the cache file; each of their UTF-8
// bytes is written as "%" and two hexadecimal digits, and so is "%" itself,
// so that every field reads back as it was.
std::string EscapeField(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const std::size_t length = rtl::DecodeUtf8(text, i, code);
        const bool plain = length > 0 && code != '%' && code != '|' && code >= 0x20 && code != 0x7F &&
                           rtl::CodePointToCp1252(code) >= 0;
        for (std::size_t n = std::max<std::size_t>(length, 1); n > 0; --n, ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            if (plain) {
                out += text[i];
            } else {
                out += '%';
                out += hex[byte >> 4];
                out += hex[byte & 0x0F];
            }
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The field as EscapeField took it; a "%" without two hexadecimal digits
// after it stands for itself.
std::string UnescapeField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int high = text[i] == '%' && i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
        const int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
        if (low < 0) {
            out += text[i];
            continue;
        }
        out += static_cast<char>(high << 4 | low);
        i += 2;
    }
    return out;
}

std::string AreaText(double area) {
    return rtl::NumeroParaTexto(area, '.');
}

Json ParseArray(std::string_view text) {
    Json json;
    try {
        json = Json::parse(text);
    } catch (const Json::exception &e) {
        throw EDfxIBGEException(std::string("Resposta JSON inválida: ") + e.what());
    }
    if (!json.is_array())
        throw EDfxIBGEException("Resposta JSON inválida: esperada uma lista");
    return json;
}

const Json *Member(const Json &object, const char *name) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// An integer member; text holding a number is read as one (a fraction is
// cut off). Absent members, and values that are no number at all (the
// institute marks missing data with symbols), read as 0.
std::int64_t IntOf(const Json *value) {
    if (!value)
        return 0;
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    if (value->is_number_unsigned())
        return static_cast<std::int64_t>(std::min<std::uint64_t>(value->get<std::uint64_t>(), INT64_MAX));
    double real = 0;
    if (value->is_number_float()) {
        real = value->get<double>();
    } else if (value->is_string()) {
        const std::string &text = value->get_ref<const std::string &>();
        std::int64_t whole;
        if (rtl::TryStrToInt64(text, whole))
            return whole;
        rtl::TFormatSettings point = rtl::FormatSettings();
        point.DecimalSeparator = '.';
        point.ThousandSeparator = ',';
        if (!rtl::TryStrToFloat(text, real, point))
            return 0;
    } else {
        return 0;
    }
    if (!std::isfinite(real) || std::fabs(real) >= 9.2e18)
        return 0;
    return static_cast<std::int64_t>(std::trunc(real));
}

int ClampInt(std::int64_t v) {
    return v < INT32_MIN || v > INT32_MAX ? 0 : static_cast<int>(v);
}

int Int32Of(const Json *value) {
    return ClampInt(IntOf(value));
}

// The elements of a list answer, each of which must be an object.
Json ParseObjects(std::string_view text) {
    Json list = ParseArray(text);
    for (const Json &item : list)
        if (!item.is_object())
            throw EDfxIBGEException("Resposta JSON inválida: esperado um objeto");
    return list;
}

std::string TextOf(const Json *value) {
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Calls `apply(indicator, place, value)` for every result of a statistics
// answer; the value is the element's most recent period, its last member.
template <class Apply> void ForEachStatistic(std::string_view text, Apply apply) {
    const Json indicators = ParseArray(text);
    for (const Json &indicator : indicators) {
        const std::int64_t id = IntOf(Member(indicator, "id"));
        const Json *results = Member(indicator, "res");
        if (!results || !results->is_array())
            continue;
        for (const Json &result : *results) {
            const std::int64_t place = IntOf(Member(result, "localidade"));
            const Json *periods = Member(result, "res");
            std::int64_t value = 0;
            if (periods && periods->is_object() && !periods->empty())
                value = IntOf(&periods->back());
            apply(id, place, value);
        }
    }
}

// The first index whose key is not below `key`; -1 with `exact` when that
// record's key differs (or there is none).
template <class T, class Key, class KeyOf>
int SearchSorted(const std::vector<std::unique_ptr<T>> &items, const Key &key, bool exact, KeyOf keyOf) {
    const auto it = std::lower_bound(items.begin(), items.end(), key,
                                     [&](const std::unique_ptr<T> &item, const Key &k) { return keyOf(*item) < k; });
    if (exact && (it == items.end() || !(keyOf(**it) == key)))
        return -1;
    return static_cast<int>(it - items.begin());
}

// Sorts stably by `less` unless the list already stands in `order`.
template <class T, class Less>
void SortOnce(std::vector<std::unique_ptr<T>> &items, int &sortOrder, int order, Less less) {
    if (sortOrder == order)
        return;
    std::stable_sort(items.begin(), items.end(), [&](const auto &a, const auto &b) { return less(*a, *b); });
    sortOrder = order;
}

} // namespace

std::string MunicipioIdxDe(std::string_view Municipio, bool IgnorarCaixaEAcentos) {
    if (!IgnorarCaixaEAcentos)
        return std::string(Municipio);
    return rtl::LowerCaseCp1252(rtl::RemoverAcentosASCII(Municipio)); // ASCII by then
}

std::string TDfxIBGEUF::AsString() const {
    return std::to_string(CodUF) + "|" + EscapeField(UF) + "|" + EscapeField(Nome) + "|" + EscapeField(CodRegiao) +
           "|" + EscapeField(Regiao) + "|" + AreaText(Area) + "|" + std::to_string(Populacao);
}

void TDfxIBGEUF::SetAsString(std::string_view value) {
    const std::vector<std::string> parts = SplitLine(value, 7, "UF");
    CodUF = rtl::StrToInt(parts[0]);
    UF = UnescapeField(parts[1]);
    Nome = UnescapeField(parts[2]);
    CodRegiao = UnescapeField(parts[3]);
    Regiao = UnescapeField(parts[4]);
    Area = static_cast<double>(rtl::TextoParaNumero(parts[5]));
    Populacao = rtl::StrToInt(parts[6]);
}

std::string TDfxIBGECidade::AsString() const {
    return std::to_string(CodMunicipio) + "|" + EscapeField(Municipio) + "|" + std::to_string(CodUF) + "|" +
           EscapeField(UF) + "|" + AreaText(Area) + "|" + std::to_string(Populacao);
}

void TDfxIBGECidade::SetAsString(std::string_view value) {
    const std::vector<std::string> parts = SplitLine(value, 6, "Cidade");
    CodMunicipio = rtl::StrToInt(parts[0]);
    Municipio = UnescapeField(parts[1]);
    CodUF = rtl::StrToInt(parts[2]);
    UF = UnescapeField(parts[3]);
    Area = static_cast<double>(rtl::TextoParaNumero(parts[4]));
    Populacao = rtl::StrToInt(parts[5]);
}

int TDfxIBGEUFs::Find(int ACodUF) {
    SortCodUF();
    return SearchSorted(FItems, ACodUF, true, [](const TDfxIBGEUF &u) { return u.CodUF; });
}

int TDfxIBGEUFs::Find(std::string_view ASigla) const {
    const std::string sigla = rtl::UpperCaseCp1252(ASigla);
    for (int i = 0; i < Count(); ++i)
        if (FItems[static_cast<std::size_t>(i)]->UF == sigla)
            return i;
    return -1;
}

int TDfxIBGEUFs::UFToCodUF(std::string_view ASigla) const {
    const int i = Find(ASigla);
    return i < 0 ? -1 : Items(i).CodUF;
}

void TDfxIBGEUFs::SortCodUF() {
    SortOnce(FItems, FSortOrder, 1, [](const TDfxIBGEUF &a, const TDfxIBGEUF &b) { return a.CodUF < b.CodUF; });
}

void TDfxIBGEUFs::SortNome() {
    SortOnce(FItems, FSortOrder, 2, [](const TDfxIBGEUF &a, const TDfxIBGEUF &b) { return a.Nome < b.Nome; });
}

void TDfxIBGEUFs::AddFromJSonStr(std::string_view AJSonStr) {
    // Read completely before the list changes: a bad answer leaves it whole.
    const Json states = ParseObjects(AJSonStr);
    std::vector<std::unique_ptr<TDfxIBGEUF>> read;
    for (const Json &state : states) {
        auto uf = std::make_unique<TDfxIBGEUF>();
        uf->CodUF = Int32Of(Member(state, "id"));
        uf->UF = TextOf(Member(state, "sigla"));
        uf->Nome = TextOf(Member(state, "nome"));
        if (const Json *region = Member(state, "regiao")) {
            uf->CodRegiao = TextOf(Member(*region, "sigla"));
            uf->Regiao = TextOf(Member(*region, "nome"));
        }
        read.push_back(std::move(uf));
    }
    FItems = std::move(read);
    FSortOrder = 0;
}

void TDfxIBGEUFs::ParseJSonStat(std::string_view AJSonStr) {
    ForEachStatistic(AJSonStr, [&](std::int64_t indicator, std::int64_t place, std::int64_t value) {
        if (place < INT32_MIN || place > INT32_MAX)
            return;
        const int i = Find(static_cast<int>(place));
        if (i < 0)
            return;
        if (indicator == 48980)
            Items(i).Area = static_cast<double>(value);
        else if (indicator == 48985)
            Items(i).Populacao = ClampInt(value);
    });
}

int TDfxIBGECidades::Find(std::string_view AMunicipio, bool Exact) {
    if (FItems.empty() || AMunicipio.empty())
        return -1;
    SortByMunicipio();
    return SearchSorted(FItems, AMunicipio, Exact,
                        [](const TDfxIBGECidade &c) { return std::string_view(c.MunicipioIdx); });
}

int TDfxIBGECidades::Find(int ACodMunicio, bool Exact) {
    if (FItems.empty())
        return -1;
    SortByCodMunicipio();
    return SearchSorted(FItems, ACodMunicio, Exact, [](const TDfxIBGECidade &c) { return c.CodMunicipio; });
}

void TDfxIBGECidades::SortByCodMunicipio() {
    SortOnce(FItems, FSortOrder, 1,
             [](const TDfxIBGECidade &a, const TDfxIBGECidade &b) { return a.CodMunicipio < b.CodMunicipio; });
}

void TDfxIBGECidades::SortByMunicipio() {
    SortOnce(FItems, FSortOrder, 2,
             [](const TDfxIBGECidade &a, const TDfxIBGECidade &b) { return a.MunicipioIdx < b.MunicipioIdx; });
}

void TDfxIBGECidades::Copy(const TDfxIBGECidade &ACidade) {
    Add(std::make_unique<TDfxIBGECidade>(ACidade));
}

void TDfxIBGECidades::AddFromJSonStr(std::string_view AJSonStr) {
    const bool fold = FIBGE && FIBGE->IgnorarCaixaEAcentos();
    const Json cities = ParseObjects(AJSonStr);
    std::vector<std::unique_ptr<TDfxIBGECidade>> read;
    for (const Json &city : cities) {
        auto c = std::make_unique<TDfxIBGECidade>();
        c->CodMunicipio = Int32Of(Member(city, "id"));
        c->Municipio = TextOf(Member(city, "nome"));
        c->MunicipioIdx = MunicipioIdxDe(c->Municipio, fold);
        const Json *state = nullptr;
        if (const Json *micro = Member(city, "microrregiao"))
            if (const Json *meso = Member(*micro, "mesorregiao"))
                state = Member(*meso, "UF");
        if (state) {
            c->CodUF = Int32Of(Member(*state, "id"));
            c->UF = TextOf(Member(*state, "sigla"));
        }
        read.push_back(std::move(c));
    }
    for (auto &c : read)
        Add(std::move(c));
}

void TDfxIBGECidades::ParseJSonStat(std::string_view AJSonStr) {
    ForEachStatistic(AJSonStr, [&](std::int64_t indicator, std::int64_t place, std::int64_t value) {
        if (place <= 0 || place > INT32_MAX / 10)
            return;
        const int i = Find(static_cast<int>(place * 10), false);
        if (i < 0 || i >= Count() || Items(i).CodMunicipio / 10 != place)
            return;
        if (indicator == 29167)
            Items(i).Area = static_cast<double>(value);
        else if (indicator == 29171)
            Items(i).Populacao = ClampInt(value);
    });
}

} // namespace lookups
