// The DANFE's own option kinds, and the sets of specific item details it may
// print. Settings keep enumerators as ordinals and sets as bit masks (bit n
// for the enumerator of ordinal n), so the order below is fixed: new
// enumerators go last.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace nfe {

// How the approximate taxes are printed.
enum TnfxTributos : std::uint8_t { trbNenhum, trbNormal, trbSeparadamente };

// Where an item's additional information goes.
enum TinfAdcProd : std::uint8_t { infNenhum, infDescricao, infSeparadamente };

enum TDetVeiculo : std::uint8_t {
    dv_tpOp,
    dv_chassi,
    dv_cCor,
    dv_xCor,
    dv_pot,
    dv_cilin,
    dv_pesoL,
    dv_pesoB,
    dv_nSerie,
    dv_tpComb,
    dv_nMotor,
    dv_CMT,
    dv_dist,
    dv_anoMod,
    dv_anoFab,
    dv_tpPint,
    dv_tpVeic,
    dv_espVeic,
    dv_VIN,
    dv_condVeic,
    dv_cMod,
    dv_cCorDENATRAN,
    dv_lota,
    dv_tpRest,
};

enum TDetMedicamento : std::uint8_t { dm_nLote, dm_qLote, dm_dFab, dm_dVal, dm_vPMC };

enum TDetArmamento : std::uint8_t { da_tpArma, da_nSerie, da_nCano, da_descr };

enum TDetCombustivel : std::uint8_t {
    dc_cProdANP,
    dc_CODIF,
    dc_qTemp,
    dc_UFCons,
    dc_CIDE,
    dc_qBCProd,
    dc_vAliqProd,
    dc_vCIDE,
};

enum TDetRastro : std::uint8_t { dr_nLote, dr_qLote, dr_dFab, dr_dVal, dr_cAgreg };

// A set of enumerators of E, at most 32 of them.
template <class E> class EnumSet {
public:
    constexpr EnumSet() = default;
    constexpr EnumSet(std::initializer_list<E> Members) {
        for (E m : Members)
            FMask |= Bit(m);
    }

    // The set as stored: bit n for the enumerator of ordinal n.
    static constexpr EnumSet FromMask(std::uint32_t Mask) {
        EnumSet s;
        s.FMask = Mask;
        return s;
    }
    constexpr std::uint32_t Mask() const { return FMask; }

    constexpr bool Contains(E Member) const { return (FMask & Bit(Member)) != 0; }
    constexpr bool Empty() const { return FMask == 0; }
    constexpr void Include(E Member) { FMask |= Bit(Member); }
    constexpr void Exclude(E Member) { FMask &= ~Bit(Member); }

    friend constexpr bool operator==(EnumSet, EnumSet) = default;

private:
    static constexpr std::uint32_t Bit(E Member) { return std::uint32_t{1} << static_cast<unsigned>(Member); }

    std::uint32_t FMask = 0;
};

using TDetVeiculos = EnumSet<TDetVeiculo>;
using TDetMedicamentos = EnumSet<TDetMedicamento>;
using TDetArmamentos = EnumSet<TDetArmamento>;
using TDetCombustiveis = EnumSet<TDetCombustivel>;
using TDetRastros = EnumSet<TDetRastro>;

} // namespace nfe
