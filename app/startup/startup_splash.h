#pragma once
// What start-up tells the user while it works: the splash window's label
// and its gauge (per cent). The splash window implements it; tests record
// the steps.
#include <QString>

namespace panelvault {

class TStartupSplash {
public:
    virtual ~TStartupSplash() = default;
    // Each call repaints at once: start-up runs before the event loop.
    virtual void SetLabel(const QString& text) = 0;
    virtual void SetGauge(int percent) = 0;
};

}  // namespace panelvault
