#pragma once
// TFormConvert: the converter's one window. It shows the run's status line
// (Panel1) and gauge and starts the run at its first activation; later
// activations (its own boxes closing) start nothing. When the run has
// nothing to do or completes, the window closes and the program ends; when
// it stops, the window stays at the step's status for the user to close.
#include <QWidget>

#include <filesystem>
#include <memory>

#include "converter/conversion.h"

class QLabel;
class QProgressBar;

namespace panelvault {

class TFormConvert : public QWidget, private TConversionView {
public:
    explicit TFormConvert(std::filesystem::path programDir, QWidget* parent = nullptr);
    ~TFormConvert() override;

    // The activation event's handler.
    void FormActivate();
    bool Started() const { return started_; }
    // Set once the run has ended (nothing while it runs).
    std::optional<TConversionOutcome> Outcome() const { return outcome_; }

    QLabel* Panel1() const { return panel1_; }
    QProgressBar* Gauge() const { return gauge_; }

protected:
    bool event(QEvent* event) override;

private:
    void SetStatus(const std::string& text, bool repaint) override;
    void ShowGauge() override;
    void SetGaugeMax(int maximum) override;
    void SetGauge(int position) override;

    TConversion conversion_;
    QLabel* panel1_;
    QProgressBar* gauge_;
    bool started_ = false;
    std::optional<TConversionOutcome> outcome_;
};

}  // namespace panelvault
