// What a band, a panel or the page background holds: texts, rules, frames,
// pictures and barcodes, each named by the id the layout gives it.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/report/report_types.h"

namespace report {

enum class TElementKind {
    Label,
    RotatedLabel,
    Memo,
    Line,
    Frame,
    Strip,
    Image,
    SystemField,
    FieldLabel,
    Barcode,
    Panel,
};

// What a label's or a memo's text does when its box is too small for it.
enum class TTextOverflow {
    // The box cuts it: the layout must give the text room.
    Clip,
    // Left out where the box ends: the last line that has room ends with an
    // ellipsis ("…") in place of what does not show.
    Ellipsis,
    // The type gets smaller, down to MinFontHeight, until the text fits
    // (a memo's without breaking a word); what still does not fit is left
    // out as with Ellipsis.
    Shrink,
};

class TReportElement {
public:
    TReportElement(std::string name, TElementKind kind) : FName(std::move(name)), FKind(kind) {}
    virtual ~TReportElement() = default;
    TReportElement(const TReportElement &) = delete;
    TReportElement &operator=(const TReportElement &) = delete;

    const std::string &Name() const { return FName; }
    TElementKind Kind() const { return FKind; }

    int Tag = 0;
    // Position inside the band or panel that holds the element.
    double Left = 0;
    double Top = 0;
    double Width = 0;
    double Height = 0;
    bool Visible = true;
    TFont Font;
    // Texts (labels and memos) only.
    TTextOverflow Overflow = TTextOverflow::Clip;
    double MinFontHeight = 6;

    void SetBounds(double left, double top, double width, double height) {
        Left = left;
        Top = top;
        Width = width;
        Height = height;
    }

private:
    std::string FName;
    TElementKind FKind;
};

// One line of text per line break of its caption; nothing wraps.
class TLabel : public TReportElement {
public:
    explicit TLabel(std::string name) : TReportElement(std::move(name), TElementKind::Label) {}

    std::string Caption;
    TAlignment Alignment = TAlignment::taLeftJustify;
    TTextLayout Layout = TTextLayout::tlTop;

protected:
    TLabel(std::string name, TElementKind kind) : TReportElement(std::move(name), kind) {}
};

// A label turned 90 degrees: its text reads upwards, from the bottom of its
// rectangle; Alignment places it along the height.
class TRotatedLabel : public TLabel {
public:
    explicit TRotatedLabel(std::string name) : TLabel(std::move(name), TElementKind::RotatedLabel) {}
};

// Caption followed by the page number, "n/m" or the system date; a page
// number, filled in once every page is laid out, is not fitted to the box.
enum class TSystemInfo { PageNumber, LastPageNumber, PageNumberOfLast, SystemDate };
class TSystemField : public TLabel {
public:
    explicit TSystemField(std::string name) : TLabel(std::move(name), TElementKind::SystemField) {}
    TSystemInfo Info = TSystemInfo::PageNumberOfLast;
};

// Where a field label reads its value: the application's record at the time
// the band prints. A field that the source does not carry prints empty.
class TFieldSource {
public:
    virtual ~TFieldSource() = default;
    // The field's display text, or false when the source has no such field.
    virtual bool FieldText(const std::string &field, std::string &text) const = 0;
};

// A label whose caption is a field of a record source, read when its band
// prints. The source must outlive the pagination.
class TFieldLabel : public TLabel {
public:
    explicit TFieldLabel(std::string name) : TLabel(std::move(name), TElementKind::FieldLabel) {}
    const TFieldSource *DataSource = nullptr;
    std::string DataField;
};

// Wrapped text (at words, else anywhere). A memo that grows takes the height
// of all its lines (and its band grows with it); one that prints whole lines
// only leaves out a line that its height cuts; otherwise the text is clipped.
// Its Overflow applies to the height it does not grow past, and a memo that
// shrinks its type does so until no word breaks, growing or not.
class TMemo : public TReportElement {
public:
    explicit TMemo(std::string name) : TReportElement(std::move(name), TElementKind::Memo) {}

    std::string Lines;
    TAlignment Alignment = TAlignment::taLeftJustify;
    // Where lines fewer than the height has room for stand.
    TTextLayout Layout = TTextLayout::tlTop;
    bool Grows = false;
    bool WholeLinesOnly = false;
};

// A rule through the middle of its rectangle, across or down it.
enum class TLineOrientation { Horizontal, Vertical };
class TLine : public TReportElement {
public:
    explicit TLine(std::string name) : TReportElement(std::move(name), TElementKind::Line) {}
    TLineOrientation Orientation = TLineOrientation::Horizontal;
    bool Dotted = false;
    double PenWidth = 1;
    TColor Color = clBlack;
};

// The chosen sides of a rectangle, drawn inside it.
class TFrame : public TReportElement {
public:
    explicit TFrame(std::string name) : TReportElement(std::move(name), TElementKind::Frame) {}
    bool DrawLeft = true;
    bool DrawTop = true;
    bool DrawRight = true;
    bool DrawBottom = true;
    double PenWidth = 1;
    TColor Color = clBlack;
};

// A filled rectangle without an outline.
class TStrip : public TReportElement {
public:
    explicit TStrip(std::string name) : TReportElement(std::move(name), TElementKind::Strip) {}
    TColor Color = clGray;
};

// A picture as the bytes of an image file. Width and Height are its own size
// in pixels once a loader has accepted the bytes; an empty picture draws
// nothing.
struct TPicture {
    std::string Bytes;
    int Width = 0;
    int Height = 0;
    bool Empty() const { return Bytes.empty(); }
};

// Stretch fills the rectangle; Proportional fits the picture inside it,
// centred, keeping its shape; with neither it keeps its own size at the top
// left.
class TImage : public TReportElement {
public:
    explicit TImage(std::string name) : TReportElement(std::move(name), TElementKind::Image) {}
    std::shared_ptr<const TPicture> Picture;
    bool Stretch = false;
    bool Proportional = false;
};

// Code 128 subset C of the digits of Text, its bars spread over the width.
class TBarcode : public TReportElement {
public:
    explicit TBarcode(std::string name) : TReportElement(std::move(name), TElementKind::Barcode) {}
    std::string Text;
    TColor Color = clBlack;
};

class TPanel;

// Owns elements in drawing order (later ones on top) and finds them by id.
class TElementContainer {
public:
    TElementContainer() = default;
    virtual ~TElementContainer() = default;
    TElementContainer(const TElementContainer &) = delete;
    TElementContainer &operator=(const TElementContainer &) = delete;

    template <class T> T &Add(std::string name) {
        static_assert(std::is_base_of_v<TReportElement, T>);
        auto element = std::make_unique<T>(std::move(name));
        T &ref = *element;
        Adopt(std::move(element));
        return ref;
    }

    const std::vector<std::unique_ptr<TReportElement>> &Elements() const { return FElements; }

    // The element with this id here or inside a panel held here; nullptr when
    // there is none.
    TReportElement *FindElement(const std::string &name) const;
    // Draws the element after all its siblings.
    void BringToFront(const TReportElement &element);

protected:
    virtual void Adopt(std::unique_ptr<TReportElement> element);

private:
    std::vector<std::unique_ptr<TReportElement>> FElements;
};

// Groups elements one level deep; children are placed relative to the panel
// and hidden with it.
class TPanel : public TReportElement, public TElementContainer {
public:
    explicit TPanel(std::string name) : TReportElement(std::move(name), TElementKind::Panel) {}

protected:
    void Adopt(std::unique_ptr<TReportElement> element) override;
};

} // namespace report
