#pragma once

namespace ui {

// One switch for every transition of the toolkit: tests turn it off so that pages, sheets
// and theme changes take effect at once.
bool animationsEnabled();
void setAnimationsEnabled(bool enabled);

// Length of the standard page and theme transitions, in milliseconds.
inline constexpr int kTransitionMs = 200;

}  // namespace ui
