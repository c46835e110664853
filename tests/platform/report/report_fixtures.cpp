/*
 * Helpers the report tests share: a measurer whose widths can be worked out by hand, lookups in
 * paged documents, a handler for modal windows and a runner for shell commands. A missing window
 * or a command that cannot start is reported through ADD_FAILURE, so the test goes on and ends as
 * failed.
 */
#include "report_fixtures.h"

#include <QApplication>
#include <QByteArray>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "qt_application.h"
#include "temp_folder.h"

namespace report::testing {

// Counts characters by skipping UTF-8 continuation bytes, those of the form 10xxxxxx: "São" has 4
// bytes but 3 characters, so at an advance of 10 it is 30 wide.
double FixedAdvanceMeasurer::TextWidth(const TFont &, const std::string &text) const {
    double characters = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++characters;
    return characters * FAdvance;
}

std::vector<std::vector<std::string>> BandIdsPerPage(const TPagedDocument &document) {
    std::vector<std::vector<std::string>> pages;
    for (const TPage &page : document.Pages) {
        pages.emplace_back();
        for (const TPlacedBand &band : page.Bands)
            pages.back().push_back(band.Id);
    }
    return pages;
}

std::vector<std::string> Repeat(const std::string &id, int count) {
    return std::vector<std::string>(count, id);
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Looks in the bands, then the edge panels, then the background, and returns the first match. The
// pointer goes into the page and lasts only as long as its elements stay in place.
const TPlacedElement *FindPlaced(const TPage &page, const std::string &id) {
    auto in = [&](const std::vector<TPlacedElement> &elements) -> const TPlacedElement * {
        for (const TPlacedElement &e : elements)
            if (e.Id == id)
                return &e;
        return nullptr;
    };
    for (const TPlacedBand &band : page.Bands)
        if (const auto *e = in(band.Elements))
            return e;
    for (const TPlacedGroup &group : page.EdgePanels)
        if (const auto *e = in(group.Elements))
            return e;
    return in(page.Background);
}

void EnsureQtApplication() {
    testsupport::EnsureQtApplication();
}

void WhenModal(std::function<void(QWidget *)> f) {
    // Zero delay fires once an event loop turns, normally the one the blocking call starts; f is
    // copied because the caller's function object may be gone by then.
    QTimer::singleShot(0, [f] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal == nullptr)
            ADD_FAILURE() << "no modal window";
        else
            f(modal);
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QDialog *>(w); dialog != nullptr && dialog->isVisible())
                dialog->reject();
    });
}

std::string RunCommand(const std::string &command, int *status) {
    std::string output;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), n);
    const int rc = ::pclose(pipe);
    // A command ended by a signal has no exit code and reports -1. When popen fails, status is
    // left as the caller set it.
    if (status != nullptr)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return output;
}

std::string TempPath(const std::string &name) {
    // One folder per test process, removed with everything in it at exit.
    static const testsupport::TempFolder folder;
    return folder.File(name);
}

} // namespace report::testing
