#include "platform/look/fit.hpp"

#include <algorithm>

namespace platform {

int ChildWidth(const ButtonPadding& p, int width) {
  return width - 2 * p.xthickness - p.inner_left - p.inner_right -
         2 * (p.focus_width + p.focus_padding);
}

int ChildHeight(const ButtonPadding& p, int height) {
  return height - 2 * p.ythickness - p.inner_top - p.inner_bottom -
         2 * (p.focus_width + p.focus_padding);
}

ButtonPadding PaddingToFit(ButtonPadding p, int width, int height, int need_width,
                           int need_height) {
  // One pixel at a time, the larger side of a pair first, so that the child
  // stays as near the middle as the theme had it.
  auto shrink_pair = [](int& a, int& b) {
    int& larger = a >= b ? a : b;
    if (larger == 0) return false;
    --larger;
    return true;
  };
  while (ChildHeight(p, height) < need_height && shrink_pair(p.inner_top, p.inner_bottom)) {
  }
  while (ChildWidth(p, width) < need_width && shrink_pair(p.inner_left, p.inner_right)) {
  }
  while ((ChildHeight(p, height) < need_height || ChildWidth(p, width) < need_width) &&
         p.focus_padding > 0) {
    --p.focus_padding;
  }
  while (ChildHeight(p, height) < need_height && p.ythickness > 0) --p.ythickness;
  while (ChildWidth(p, width) < need_width && p.xthickness > 0) --p.xthickness;
  p.min_width = std::min(p.min_width, std::max(0, ChildWidth(p, width)));
  p.min_height = std::min(p.min_height, std::max(0, ChildHeight(p, height)));
  return p;
}

FieldFrame FrameToFit(FieldFrame frame, int height, int need_height) {
  // The text window is the field less its frame; the text is centred in it
  // less the inner border.
  const int window = height - 2 * (frame.ythickness + frame.focus_outside);
  if (need_height > window - frame.inner_top - frame.inner_bottom &&
      frame.inner_top + frame.inner_bottom > 0) {
    frame.inner_top = frame.inner_bottom = 0;
  }
  if (need_height > window && frame.ythickness > 0) {
    frame.ythickness = std::max(0, (height - need_height) / 2 - frame.focus_outside);
  }
  const int room =
      height - 2 * (frame.ythickness + frame.focus_outside) - frame.inner_top - frame.inner_bottom;
  frame.min_height = std::min(frame.min_height, std::max(0, room));
  return frame;
}

}  // namespace platform
