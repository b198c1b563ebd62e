#pragma once
// Draws laid-out pages on a paged device: the preview control's printer, a
// real printer or a PDF file. The device takes the report's paper with no
// margins of its own (the layout holds them), one device page per page.
#include <QtGlobal>

#include <memory>
#include <string>

#include "platform/ui/reports/report_pages.h"

class QPagedPaintDevice;
class QPrintPreviewWidget;

namespace ui::reports {

void PaintReport(const TLaidOutReport& report, QPagedPaintDevice& device);

// Writes the report as a PDF file; raises rtl::Exception when the file
// cannot be written.
void SaveReportPdf(const TLaidOutReport& report, const std::string& path);

// Makes `preview` show `report`: from now on its paint requests (showing,
// printing, saving) draw this report instead of the one before.
void ShowInPreview(QPrintPreviewWidget& preview, std::shared_ptr<const TLaidOutReport> report);

}  // namespace ui::reports
