// The printing form of a value text, as value on demand writes it: the text in single quotes
// with each quote doubled; a text holding bytes below 0x20 or 0x7F is written in hexadecimal
// as X'..' instead.
#pragma once

#include "analysis/engine/kernel/String.h"

namespace krnl {
String PrintCode(const String& value);
}
