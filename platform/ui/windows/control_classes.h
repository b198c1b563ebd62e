#pragma once
// A window's list of control classes that a convention applies to (the
// font settings, the focus colour): a control matches when it is of one of
// the classes or derived from one.
#include <QWidget>

#include <functional>
#include <vector>

namespace ui {

using TControlClasses = std::vector<std::function<bool(const QWidget&)>>;

template <class... Classes>
TControlClasses ControlClasses() {
    return {[](const QWidget& widget) { return dynamic_cast<const Classes*>(&widget) != nullptr; }...};
}

bool MatchesClasses(const QWidget& widget, const TControlClasses& classes);

}  // namespace ui
