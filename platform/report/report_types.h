// Plain types shared by the report model, the layout engine and the painter.
// Every length is a pixel of a 96-dpi page unless its name says millimetres;
// every text is UTF-8.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace report {

// Misuse of the report layer and failures of its outputs (a PDF that cannot be
// written, a printer that does not exist).
class EReportError : public std::runtime_error {
public:
    explicit EReportError(const std::string &message) : std::runtime_error(message) {}
};

constexpr double PixelsPerInch = 96.0;
constexpr double MillimetresPerInch = 25.4;

inline double MillimetresToPixels(double mm) {
    return mm * PixelsPerInch / MillimetresPerInch;
}

// 0xRRGGBB.
using TColor = std::uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clGray = 0x808080;

struct TRect {
    double Left = 0;
    double Top = 0;
    double Width = 0;
    double Height = 0;

    double Right() const { return Left + Width; }
    double Bottom() const { return Top + Height; }
    bool operator==(const TRect &) const = default;
};

struct TFont {
    std::string Name = "Arial";
    // Character height in pixels; sizes in points are converted at 96 dpi.
    double Height = 13;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    TColor Color = clBlack;

    double Size() const { return Height * 72.0 / PixelsPerInch; }
    void SetSize(double points) { Height = points * PixelsPerInch / 72.0; }
    bool operator==(const TFont &) const = default;
};

enum class TAlignment { taLeftJustify, taCenter, taRightJustify };
enum class TTextLayout { tlTop, tlCenter, tlBottom };

} // namespace report
