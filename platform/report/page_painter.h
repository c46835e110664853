// Draws laid-out pages with QPainter: the one painter behind the PDF file,
// the printer, the preview and page images.
#pragma once

#include <QImage>
#include <QPagedPaintDevice>
#include <QPainter>

#include <functional>

#include "platform/report/paged_document.h"

namespace report {

// Draws the page in page pixels: the painter's transformation maps a 96-dpi
// pixel to the device.
void PaintPage(QPainter &painter, const TPage &page);

// The page as an image at `dpi`, on white.
QImage RenderPage(const TPage &page, double dpi = PixelsPerInch);

// Paints every page on a PDF writer or printer, each on its own paper and
// orientation, with the device's margins at zero. `proceed`, when given, is
// asked before each page (from 0) and may stop the job. False when the device
// cannot be opened or the job was stopped.
bool PaintDocument(QPagedPaintDevice &device, const TPagedDocument &document,
                   const std::function<bool(size_t page)> &proceed = {});

} // namespace report
