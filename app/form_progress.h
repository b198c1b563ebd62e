#pragma once
// TFormProgress: the gauge window of backup, restore and export. Callers
// show it as the one instance (FormProgress()), set its caption and gauge,
// and close it; closing frees it.
#include <QWidget>

#include "platform/ui/windows/single_window.h"

class QProgressBar;

namespace panelvault {

class TFormProgress : public QWidget {
public:
    explicit TFormProgress(QWidget* parent = nullptr);

    // 0 to 100 per cent; the window repaints at once, as its callers work
    // outside the event loop.
    void SetGauge(int percent);

    QProgressBar* Gauge = nullptr;
};

// The single instance: shown (made first when there is none).
TFormProgress& ShowFormProgress();
// The open instance, or null.
TFormProgress* FormProgress();

}  // namespace panelvault
