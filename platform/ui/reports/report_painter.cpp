#include "platform/ui/reports/report_painter.h"

#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewWidget>
#include <QPrinter>

#include "platform/rtl/exception.h"
#include "platform/rtl/exception_handler.h"

namespace ui::reports {
namespace {

QPageSize::PageSizeId PageSizeId(TPaper paper) { return paper == TPaper::Letter ? QPageSize::Letter : QPageSize::A4; }

Qt::Alignment Alignment(TAlign align) {
    switch (align) {
        case TAlign::Centre:
            return Qt::AlignHCenter;
        case TAlign::Right:
            return Qt::AlignRight;
        case TAlign::Left:
            break;
    }
    return Qt::AlignLeft;
}

// Paints on a device already set to the report's paper. False when the
// device could not be painted on (a file that cannot be written).
bool Paint(const TLaidOutReport& report, QPagedPaintDevice& device) {
    QPainter painter;
    if (!painter.begin(&device)) return false;
    // The painter's origin is the paper's corner (no device margins); one
    // layout point is this many device dots.
    const double scale = device.logicalDpiX() / kPointsPerInch;
    for (std::size_t page = 0; page < report.Pages.size(); ++page) {
        if (page > 0) device.newPage();
        for (const TPlacedText& text : report.Pages[page].Texts) {
            QFont font(QString::fromStdString(report.FontFace));
            font.setPointSizeF(StyleSize(text.Style, report.FontSize));
            font.setBold(StyleBold(text.Style));
            painter.setFont(QFont(font, &device));
            const QRectF box(text.Box.Left * scale, text.Box.Top * scale, text.Box.Width * scale,
                             text.Box.Height * scale);
            painter.drawText(box, Alignment(text.Align) | Qt::AlignTop | Qt::TextDontClip,
                             QString::fromStdString(text.Text));
        }
    }
    return painter.end();
}

void SetPaper(const TLaidOutReport& report, QPagedPaintDevice& device) {
    if (auto* printer = dynamic_cast<QPrinter*>(&device)) printer->setFullPage(true);
    device.setPageLayout(QPageLayout(QPageSize(PageSizeId(report.Paper)), QPageLayout::Portrait, QMarginsF()));
}

}  // namespace

void PaintReport(const TLaidOutReport& report, QPagedPaintDevice& device) {
    SetPaper(report, device);
    if (!Paint(report, device)) throw rtl::Exception("The report could not be drawn.");
}

void SaveReportPdf(const TLaidOutReport& report, const std::string& path) {
    bool written = false;
    {
        QPdfWriter writer(QString::fromStdString(path));
        writer.setTitle(QString::fromStdString(report.Title));
        writer.setCreator("Panelvault");
        SetPaper(report, writer);
        written = Paint(report, writer);
    }
    if (!written) throw rtl::Exception("Cannot write the report to '" + path + "'.");
}

void ShowInPreview(QPrintPreviewWidget& preview, std::shared_ptr<const TLaidOutReport> report) {
    QObject::disconnect(&preview, &QPrintPreviewWidget::paintRequested, nullptr, nullptr);
    QObject::connect(&preview, &QPrintPreviewWidget::paintRequested, &preview,
                     [report](QPrinter* printer) {
                         // A slot cannot pass an exception on to Qt's event loop.
                         try {
                             PaintReport(*report, *printer);
                         } catch (...) {
                             rtl::HandleException(nullptr);
                         }
                     });
    preview.updatePreview();
}

}  // namespace ui::reports
