// The portrait DANFE of invoices of 1, 50 and 990 items, and the landscape
// and the simplified strip of 990: the form built and
// paginated with Qt's fonts, then painted into a PDF file, beside the floor:
// the same texts, rules and bars, taken once from the laid-out pages into a
// flat list, drawn straight with QPainter into a QPdfWriter. After the side
// by side table each size prints its pages, the time of the layout alone
// and the peak memory of the process.
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document_fixtures.h"
#include "nfe/danfe/danfe_form.h"
#include "nfe/danfe/danfe_rl.h"
#include "platform/report/paginator.h"
#include "platform/report/pdf_export.h"
#include "platform/report/qt_text.h"
#include "side_by_side.h"

namespace {

using namespace nfe;

// Both sides call this before measuring text or painting, since Qt's fonts need a QGuiApplication.
// An instance that already exists is kept as it is.
void EnsureGui() {
    if (QCoreApplication::instance() != nullptr)
        return;
    // A platform set by the caller wins; only an empty or unset variable becomes offscreen, which
    // needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps a reference to argc and the pointer argv, so both have to live as long
    // as the application; locals would dangle.
    static int argc = 1;
    static char name[] = "danfe_bench";
    static char *argv[] = {name, nullptr};
    // Never deleted, so fonts stay usable until the process ends.
    static QGuiApplication *application = new QGuiApplication(argc, argv);
    (void)application;
}

// The static QTemporaryDir removes the folder and the PDFs in it when a normal exit destroys it,
// so no file is kept after the run.
const std::string &Folder() {
    static QTemporaryDir dir;
    static const std::string path = dir.path().toStdString();
    return path;
}

std::string LayoutName(TnfxTipoImpressao layout) {
    return layout == tiPaisagem ? "landscape" : layout == tiSimplificado ? "simplified" : "portrait";
}

// The form gets bare pointers to danfe, nfe and medidor, so all three must outlive it. Declaring
// danfe before form ensures that, as locals are destroyed in reverse order.
report::TPagedDocument LayOut(const TNFe &nfe, const report::TextMeasurer &medidor, TnfxTipoImpressao layout) {
    TDfxNFeDANFeRL danfe;
    danfe.ExibeInforAdicProduto = infSeparadamente;
    danfe.SetTipoDANFE(layout);
    // The first call yields a factory and the second makes the form. The layout reaches the form
    // through danfe alone, so it is set beforehand.
    const std::unique_ptr<TfrlDANFeRL> form = danfe.ClasseDoFormulario()();
    form->fpDANFe = &danfe;
    form->fpNFe = &nfe;
    form->Medidor = &medidor;
    return report::Paginate({&form->RLNFe}, medidor);
}

// What the floor draws: per page, texts in their boxes, lines and filled bars.
struct FlatText {
    QRectF Box;
    QFont Font;
    QString Text;
};
// Coordinates are the report's pixels; DrawFlat scales them to the PDF's resolution.
struct FlatPage {
    double Width = 0, Height = 0; // px
    std::vector<FlatText> Texts;
    std::vector<QLineF> Rules;
    std::vector<QRectF> Bars;
};

// Turns the paginated document into plain drawing data. Element rectangles are used as page
// coordinates, with no band offset added. The order between elements is kept only within each of
// the three lists, as DrawFlat paints all texts, then all rules, then all bars.
std::vector<FlatPage> Flatten(const report::TPagedDocument &doc) {
    std::vector<FlatPage> pages;
    for (const report::TPage &page : doc.Pages) {
        FlatPage flat;
        flat.Width = page.Width;
        flat.Height = page.Height;
        auto add = [&](const report::TPlacedElement &e) {
            if (!e.Visible)
                return;
            const QRectF box(e.Rect.Left, e.Rect.Top, e.Rect.Width, e.Rect.Height);
            // Each wrapped line gets the element's box moved down by its index: with a LineHeight
            // of 12, the third line starts 24 px below the top.
            for (size_t i = 0; i < e.Lines.size(); ++i)
                flat.Texts.push_back({box.translated(0, static_cast<double>(i) * e.LineHeight), report::ToQFont(e.Font),
                                      QString::fromStdString(e.Lines[i])});
            // Text without wrapped lines goes in as a single entry. An element with bars is left
            // out here, so its raw Text is not printed.
            if (e.Lines.empty() && !e.Text.empty() && e.Bars.empty())
                flat.Texts.push_back({box, report::ToQFont(e.Font), QString::fromStdString(e.Text)});
            // A bar's offset counts from the element's left edge, and its height is the element's.
            for (const report::TBar &b : e.Bars)
                flat.Bars.emplace_back(e.Rect.Left + b.Offset, e.Rect.Top, b.Width, e.Rect.Height);
            if (e.Kind == report::TElementKind::Line) {
                // A line element uses one edge of its box: at (10, 20) with size 100 by 4, a
                // horizontal one runs from (10, 20) to (110, 20).
                if (e.Orientation == report::TLineOrientation::Horizontal)
                    flat.Rules.emplace_back(box.topLeft(), box.topRight());
                else
                    flat.Rules.emplace_back(box.topLeft(), box.bottomLeft());
            } else if (e.Kind == report::TElementKind::Frame) {
                flat.Rules.emplace_back(box.topLeft(), box.topRight());
                flat.Rules.emplace_back(box.topRight(), box.bottomRight());
                flat.Rules.emplace_back(box.bottomRight(), box.bottomLeft());
                flat.Rules.emplace_back(box.bottomLeft(), box.topLeft());
            }
        };
        for (const auto &e : page.Background)
            add(e);
        for (const auto &band : page.Bands)
            for (const auto &e : band.Elements)
                add(e);
        for (const auto &panel : page.EdgePanels)
            for (const auto &e : panel.Elements)
                add(e);
        pages.push_back(std::move(flat));
    }
    return pages;
}

// Size, orientation and margins are set before the painter begins, because beginning opens the
// first page with them. Later pages keep the first page's sheet.
void DrawFlat(const std::vector<FlatPage> &pages, const std::string &file) {
    QPdfWriter writer(QString::fromStdString(file));
    // The sheet of the first page, as the export writes it.
    if (!pages.empty()) {
        // Pixels to millimetres through inches: at 96 px per inch, 960 px would be 254 mm.
        const double mm = 25.4 / report::PixelsPerInch;
        const FlatPage &p = pages.front();
        // QPageSize describes the sheet upright, so the shorter side goes first; the landscape
        // orientation below turns it.
        writer.setPageSize(QPageSize(QSizeF(std::min(p.Width, p.Height) * mm, std::max(p.Width, p.Height) * mm),
                                     QPageSize::Millimeter));
        if (p.Width > p.Height)
            writer.setPageOrientation(QPageLayout::Landscape);
    }
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    const double scale = writer.logicalDpiX() / report::PixelsPerInch;
    for (size_t i = 0; i < pages.size(); ++i) {
        // The painter has already opened the first page, so a document of three pages calls
        // newPage twice.
        if (i > 0)
            writer.newPage();
        // Scaling multiplies the current transform. Without the reset, a scale of 10 would become
        // 100 on the second page.
        painter.resetTransform();
        painter.scale(scale, scale);
        for (const FlatText &t : pages[i].Texts) {
            painter.setFont(t.Font);
            painter.drawText(t.Box, Qt::AlignLeft | Qt::AlignTop, t.Text);
        }
        // The pen is one unit wide before scaling, so a rule comes out one report pixel thick.
        painter.setPen(QPen(Qt::black, 1));
        painter.drawLines(pages[i].Rules.data(), static_cast<int>(pages[i].Rules.size()));
        for (const QRectF &bar : pages[i].Bars)
            painter.fillRect(bar, Qt::black);
    }
    // Ending the painter completes the PDF, so that work counts in the timed pass.
    painter.end();
}

// Form and Items choose the case; Ours fills in the other two. Pages stays 0 for a case that did
// not run, and Summary then omits it.
struct Size {
    TnfxTipoImpressao Form;
    int Items;
    size_t Pages = 0;
    double LayoutSeconds = 0;
};
// The benchmarks hold references to these elements, so the vector must not grow after
// registration.
std::vector<Size> &Sizes() {
    static std::vector<Size> sizes{
        {tiRetrato, 1}, {tiRetrato, 50}, {tiRetrato, 990}, {tiPaisagem, 990}, {tiSimplificado, 990}};
    return sizes;
}

// For example "portrait_danfe/50".
std::string Name(const Size &size) {
    return LayoutName(size.Form) + "_danfe/" + std::to_string(size.Items);
}

// Has no slash, because it becomes part of a file name: "landscape_990" gives
// ours_landscape_990.pdf and floor_landscape_990.pdf.
std::string FileName(const Size &size) {
    return LayoutName(size.Form) + "_" + std::to_string(size.Items);
}

// The invoice is generated before the loop, so a pass times layout and export. Each call
// overwrites the results in size, so Summary shows those of the last call.
void Ours(benchmark::State &state, Size &size) {
    EnsureGui();
    const TNFe nfe = testing::GeneratedInvoice(size.Items);
    const report::QtTextMeasurer medidor;
    const std::string file = Folder() + "/ours_" + FileName(size) + ".pdf";
    // Starts far above a real layout time, so the first pass replaces it and the minimum keeps the
    // fastest.
    double layout = 1e9;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const report::TPagedDocument doc = LayOut(nfe, medidor, size.Form);
        // Read before the export starts, to leave the PDF out of the layout time.
        layout = std::min(layout, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        report::ExportPdf(doc, file, {});
        size.Pages = doc.Pages.size();
    }
    size.LayoutSeconds = layout;
}

// Layout and flattening happen once before the loop, leaving only the drawing and writing of the
// PDF to be timed.
void Floor(benchmark::State &state, const Size &size) {
    EnsureGui();
    const TNFe nfe = testing::GeneratedInvoice(size.Items);
    const std::vector<FlatPage> pages = Flatten(LayOut(nfe, report::QtTextMeasurer(), size.Form));
    const std::string file = Folder() + "/floor_" + FileName(size) + ".pdf";
    for (auto _ : state)
        DrawFlat(pages, file);
}

// Runs before main. The lambdas refer to the vector's elements, not to the loop variable, so they
// stay valid after the loop.
const bool Registered = [] {
    for (Size &size : Sizes())
        bench::SideBySide(
            Name(size), [&size](benchmark::State &s) { Ours(s, size); },
            {{"qpainter_floor", [&size](benchmark::State &s) { Floor(s, size); }, size.Items == 990 ? 3.0 : 0.0}});
    return true;
}();

// Printed when the process ends, after the side by side table.
struct Summary {
    // Registered is initialised before summary and builds the vector of Sizes(), so that vector is
    // destroyed after this destructor has read it.
    ~Summary() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("\nDANFE: pages and fastest layout alone (form built and paginated)\n");
        for (const Size &size : Sizes())
            if (size.Pages > 0)
                std::printf("%-10s %4d items: %3zu pages, layout %.3f s\n", LayoutName(size.Form).c_str(), size.Items,
                            size.Pages, size.LayoutSeconds);
        // Linux gives ru_maxrss in kilobytes: 204800 prints as 200.0 MB. It covers every case run
        // in the process, not one size.
        std::printf("peak RSS of the process: %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
        std::fflush(stdout);
    }
} summary;

} // namespace
