#include "app/transitions.h"

#include "platform/ui/pictures/transition_image.h"

namespace panelvault {

const std::array<std::string_view, kTransitionCount>& TransitionNames() {
    // Sorted ignoring case. The stored index means the name at its position
    // here, "Skip - Diagonal Squares" at 70 before "Skip - Diagonals" at 71.
    static constexpr std::array<std::string_view, kTransitionCount> kNames = {
    "Blinds - Horizontal",
    "Blinds - Vertical",
    "Box In",
    "Box Out",
    "Cover - Centre Horizontal In",
    "Cover - Centre Horizontal Out",
    "Cover - Centre Vertical In",
    "Cover - Centre Vertical Out",
    "Cover - Down",
    "Cover - Left",
    "Cover - Left Down",
    "Cover - Left Up",
    "Cover - Right",
    "Cover - Right Down",
    "Cover - Right Up",
    "Cover - Up",
    "Crop - Left Down",
    "Crop - Left Up",
    "Crop - Right Down",
    "Crop - Right Up",
    "Cut",
    "Cut Through Black",
    "Dissolve",
    "Dissolve - Horizontal",
    "Dissolve - Vertical",
    "Expand - Centre",
    "Expand - Left Down",
    "Expand - Left Up",
    "Expand - Right Down",
    "Expand - Right Up",
    "Fade Through Black",
    "Fold - Centre Horizontal",
    "Fold - Centre Vertical",
    "Fold - Down",
    "Fold - Left",
    "Fold - Right",
    "Fold - Up",
    "None",
    "Pour - Down",
    "Pour - Left",
    "Pour - Right",
    "Pour - Up",
    "Push - Down",
    "Push - Left",
    "Push - Right",
    "Push - Up",
    "Quad - Cover",
    "Quad - Expand",
    "Quad - Fold",
    "Quad - Fold Copy",
    "Quad - Shrink",
    "Quad - Shrink Copy",
    "Quad - Uncover",
    "Quad - Unfold",
    "Quad - Wipe In",
    "Quad - Wipe Out",
    "Random",
    "Shape - Broad Star",
    "Shape - Lens",
    "Shape - Lens (Alt)",
    "Shape - Parallelogram",
    "Shape - Sawtooth",
    "Shape - Spiral (Anticlockwise)",
    "Shape - Spiral (Clockwise)",
    "Shape - Starburst",
    "Shrink - Centre",
    "Shrink - Left Down",
    "Shrink - Left Up",
    "Shrink - Right Down",
    "Shrink - Right Up",
    "Skip - Diagonal Squares",
    "Skip - Diagonals",
    "Skip - Horizontal",
    "Skip - Rectangles",
    "Skip - Vertical",
    "Squash - Centre Horizontal",
    "Squash - Centre Vertical",
    "Squash - Down",
    "Squash - Left",
    "Squash - Right",
    "Squash - Up",
    "Uncover - Centre Horizontal In",
    "Uncover - Centre Horizontal Out",
    "Uncover - Centre Vertical In",
    "Uncover - Centre Vertical Out",
    "Uncover - Down",
    "Uncover - Left",
    "Uncover - Left Down",
    "Uncover - Left Up",
    "Uncover - Right",
    "Uncover - Right Down",
    "Uncover - Right Up",
    "Uncover - Up",
    "Unfold - Centre Horizontal",
    "Unfold - Centre Vertical",
    "Unfold - Down",
    "Unfold - Left",
    "Unfold - Right",
    "Unfold - Up",
    "Unsquash - Centre Horizontal",
    "Unsquash - Centre Vertical",
    "Unsquash - Down",
    "Unsquash - Left",
    "Unsquash - Right",
    "Unsquash - Up",
    "Wind In",
    "Wind Out",
    "Wipe - Anticlockwise",
    "Wipe - Centre Horizontal In",
    "Wipe - Centre Horizontal Out",
    "Wipe - Centre Vertical In",
    "Wipe - Centre Vertical Out",
    "Wipe - Clockwise",
    "Wipe - Down",
    "Wipe - Left",
    "Wipe - Left Down",
    "Wipe - Left Up",
    "Wipe - Rect Left Down",
    "Wipe - Rect Left Up",
    "Wipe - Rect Right Down",
    "Wipe - Rect Right Up",
    "Wipe - Right",
    "Wipe - Right Down",
    "Wipe - Right Up",
    "Wipe - Up",
    "Zoom - Down",
    "Zoom - In",
    "Zoom - Left",
    "Zoom - Left Down",
    "Zoom - Left Up",
    "Zoom - Out",
    "Zoom - Right",
    "Zoom - Right Down",
    "Zoom - Right Up",
    "Zoom - Up",
    };
    return kNames;
}

std::optional<std::string_view> TransitionName(int index) {
    if (index < 0 || index >= kTransitionCount) return std::nullopt;
    return TransitionNames()[static_cast<std::size_t>(index)];
}

std::optional<std::string_view> TransitionEffect(int index) {
    if (index < 0 || index >= kTransitionCount) return std::nullopt;
    // Both lists are sorted, and they pair up by position except for the
    // two skip effects: the names sort "Diagonal Squares" first, the
    // effects atfSkipDiagonals first. Pairing by position would give the
    // user the other one of the two.
    static_assert(kTransitionCount == ui::kTransitionEffectCount);
    constexpr int kSkipDiagonalSquares = 70;
    constexpr int kSkipDiagonals = 71;
    if (index == kSkipDiagonalSquares) index = kSkipDiagonals;
    else if (index == kSkipDiagonals) index = kSkipDiagonalSquares;
    return ui::TransitionEffectNames()[static_cast<std::size_t>(index)];
}

}  // namespace panelvault
