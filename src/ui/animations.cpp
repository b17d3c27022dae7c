/*
 * A process-wide switch, on by default, that transitions check before animating.
 */
#include "ui/animations.h"

namespace ui {

namespace {
bool g_enabled = true;
}

bool animationsEnabled()
{
    return g_enabled;
}

void setAnimationsEnabled(bool enabled)
{
    g_enabled = enabled;
}

}  // namespace ui
