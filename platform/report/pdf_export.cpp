/*
 * Builds a PDF by painting the laid-out pages through a QPdfWriter that writes into a QSaveFile,
 * so the target path changes only at the final commit. Title and creator go both to the writer and
 * to a hand-built XMP packet, which also carries the keywords.
 */
#include "platform/report/pdf_export.h"

#include <QPdfWriter>
#include <QSaveFile>
#include <QString>

#include "platform/report/page_painter.h"

namespace report {

namespace {

QString Utf8(const std::string &text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The writer has no field for keywords; they travel in the document's XMP
// packet, with the title and creator repeated there for readers of XMP.
QByteArray XmpPacket(const QString &title, const QString &creator, const QString &keywords) {
    QString xmp;
    // The U+FEFF in the begin attribute leaves toUtf8 as the bytes EF BB BF, which tell a reader
    // of the packet that it is UTF-8.
    xmp +=
        QStringLiteral("<?xpacket begin=\"") + QChar(0xFEFF) + QStringLiteral("\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n");
    xmp +=
        QStringLiteral("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                       "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                       "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" "
                       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n");
    // Values are escaped before they enter the XML; a bare & or < in them would make the whole
    // packet unreadable.
    xmp += QStringLiteral("<pdf:Keywords>") + keywords.toHtmlEscaped() + QStringLiteral("</pdf:Keywords>\n");
    xmp += QStringLiteral("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">") + title.toHtmlEscaped() +
           QStringLiteral("</rdf:li></rdf:Alt></dc:title>\n");
    xmp += QStringLiteral("<dc:creator><rdf:Seq><rdf:li>") + creator.toHtmlEscaped() +
           QStringLiteral("</rdf:li></rdf:Seq></dc:creator>\n");
    xmp += QStringLiteral("<xmp:CreatorTool>") + creator.toHtmlEscaped() + QStringLiteral("</xmp:CreatorTool>\n");
    xmp += QStringLiteral("</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>");
    return xmp.toUtf8();
}

} // namespace

void ExportPdf(const TPagedDocument &document, const std::string &fileName, const TPdfOptions &options) {
    if (document.Pages.empty())
        throw EReportError("There are no pages to write to " + fileName);
    QSaveFile file(Utf8(fileName));
    if (!file.open(QIODevice::WriteOnly))
        throw EReportError("Cannot write the PDF file " + fileName + ": " + file.errorString().toStdString());

    // With no title in the options and Titles holding Sales and Stock, the title is Sales; with no
    // titles either, it stays empty.
    const QString title =
        Utf8(options.Title.empty() && !document.Titles.empty() ? document.Titles.front() : options.Title);
    const QString creator = Utf8(options.Creator);
    QPdfWriter writer(&file);
    writer.setTitle(title);
    writer.setCreator(creator);
    // Qt does not keep this packet in step with setTitle and setCreator, so the same strings are
    // passed to both.
    writer.setDocumentXmpMetadata(XmpPacket(title, creator, Utf8(options.Keywords)));
    // The order matters: commit runs only after painting has succeeded. Otherwise the exception
    // destroys the uncommitted QSaveFile, which drops what was written and leaves an existing file
    // as it was.
    if (!PaintDocument(writer, document) || !file.commit())
        throw EReportError("Cannot write the PDF file " + fileName + ": " + file.errorString().toStdString());
}

} // namespace report
