// The switches of constant propagation, one byte each, in the order the configuration declares
// them. What each switch changes:
//   CPSwitch1  read by statement gatherers that may skip statements of no interest
//   CPSwitch5  DOUNTIL loops are closed at their end command, where their condition is tested
//   CPSwitch7  the call-graph builder dumps the calls it finds
// The others are kept for the entries that set them.
#pragma once

#include <cstdint>

namespace krnl {

struct CPConfiguration {
  uint8_t CPSwitch1 = 0;
  uint8_t CPSwitch2 = 0;
  uint8_t CPSwitch3 = 0;
  uint8_t CPSwitch4 = 0;
  uint8_t CPSwitch5 = 0;
  uint8_t CPSwitch6 = 0;
  uint8_t CPSwitch7 = 0;
  // How many combinations of input constants one statement is interpreted for before its
  // results are taken as not constant.
  unsigned CombinationCap = 64;
};

extern CPConfiguration CPCfg;

} // namespace krnl
