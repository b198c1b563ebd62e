#include "platform/ui/windows/window_conventions.h"

#include <QEvent>
#include <QFont>
#include <QPalette>
#include <QStackedWidget>
#include <QTabWidget>

#include <algorithm>

namespace ui {
namespace {

// Swaps the control's edit background (and its window colour, which check
// boxes and buttons paint with) for the tooltip background while it has
// the focus.
class TFocusColour : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* control = qobject_cast<QWidget*>(watched);
        if (control == nullptr) return false;
        if (event->type() == QEvent::FocusIn && !focused_) {
            focused_ = true;
            saved_ = control->palette();
            hadOwnPalette_ = control->testAttribute(Qt::WA_SetPalette);
            QPalette palette = saved_;
            const QColor tip = palette.color(QPalette::ToolTipBase);
            palette.setColor(QPalette::Base, tip);
            control->setPalette(palette);
        } else if (event->type() == QEvent::FocusOut && focused_) {
            focused_ = false;
            control->setPalette(hadOwnPalette_ ? saved_ : QPalette());
            if (!hadOwnPalette_) control->setAttribute(Qt::WA_SetPalette, false);
        }
        return false;
    }

private:
    bool focused_ = false;
    bool hadOwnPalette_ = false;
    QPalette saved_;
};

}  // namespace

bool MatchesClasses(const QWidget& widget, const TControlClasses& classes) {
    return std::any_of(classes.begin(), classes.end(), [&](const auto& matches) { return matches(widget); });
}

QFont TFontSettings::Apply(const QFont& base) const {
    QFont font = base;
    font.setFamilies({QString::fromStdString(Name)});
    if (Size > 0) font.setPointSize(Size);
    font.setBold(Bold);
    font.setItalic(Italic);
    font.setUnderline(Underline);
    font.setStrikeOut(Strikeout);
    return font;
}

void ApplyFontSettings(QWidget& window, const TFontSettings& settings, const TControlClasses& classes) {
    for (QWidget* control : window.findChildren<QWidget*>())
        if (MatchesClasses(*control, classes)) control->setFont(settings.Apply(control->font()));
}

void InstallFocusColour(QWidget& window, const TControlClasses& classes) {
    for (QWidget* control : window.findChildren<QWidget*>())
        if (MatchesClasses(*control, classes)) InstallFocusColour(*control);
}

void InstallFocusColour(QWidget& control) {
    // The filter has no meta-object of its own, so it is found by name.
    static const QString kName = "pvFocusColour";
    if (control.findChild<QObject*>(kName, Qt::FindDirectChildrenOnly) != nullptr) return;
    auto* filter = new TFocusColour(&control);
    filter->setObjectName(kName);
    control.installEventFilter(filter);
}

void FocusRefusedControl(QWidget& control) {
    for (QWidget* page = &control; QWidget* parent = page->parentWidget(); page = parent) {
        auto* stack = qobject_cast<QStackedWidget*>(parent);
        if (stack == nullptr) continue;
        // A tab widget's pages sit in its stack: its tab bar must follow.
        if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()))
            tabs->setCurrentWidget(page);
        else
            stack->setCurrentWidget(page);
    }
    control.setFocus(Qt::OtherFocusReason);
}

}  // namespace ui
