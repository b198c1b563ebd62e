#pragma once
// The cover-picture transition effects by name, in the order of the options
// dialog's list: the stored `Transition` setting is an index into it, and a
// window gives its picture the effect of the name at that index. An index
// outside the list leaves the picture's effect as it is.
#include <array>
#include <optional>
#include <string_view>

namespace panelvault {

inline constexpr int kTransitionCount = 135;
inline constexpr int kTransitionNone = 37;
inline constexpr int kTransitionRandom = 56;

const std::array<std::string_view, kTransitionCount>& TransitionNames();
// The effect's name for a stored index; nothing outside the list.
std::optional<std::string_view> TransitionName(int index);
// The picture control's effect (ui::TransitionEffectNames) for a stored
// index: the one the name at that index means; nothing outside the list.
std::optional<std::string_view> TransitionEffect(int index);

}  // namespace panelvault
