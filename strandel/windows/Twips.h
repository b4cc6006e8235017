// The windows' layouts are given in twips; the conversion is the shared one of the windows.
#pragma once

#include "platform/gui/Twips.h"

namespace strandel::windows {

using platform::gui::px;
using platform::gui::TahomaFont;

} // namespace strandel::windows
