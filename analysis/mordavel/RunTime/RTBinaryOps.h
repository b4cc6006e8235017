// The RPG operators on abstract values: arithmetic with RPG's rules for the precision and scale
// of a fixed-point result, the relations (which give the indicator values '1' and '0'), and the
// fitting of a value to the variable that receives it. Operands come by value; every operator
// returns a new value. An unknown operand decides the result in a fixed order (a block value,
// then an undefined operand, then a not-a-constant one, left before right); a division by zero
// and any other result that is not finite is not a constant.
//
// Relations compare as RPG does: numbers by value whatever their scales, character data with the
// shorter operand padded with blanks. Texts are not ordered here (the machine's collating
// sequence is not this one), so <, <=, > and >= of texts are not constants.
#pragma once

#include "analysis/engine/dfa/Runtime.h"
#include "analysis/mordavel/RunTime/RTConst.h"

namespace rpg {

RPGRTConst operator+(RPGRTConst x, RPGRTConst y);
RPGRTConst operator-(RPGRTConst x, RPGRTConst y);
RPGRTConst operator*(RPGRTConst x, RPGRTConst y);
RPGRTConst operator/(RPGRTConst x, RPGRTConst y);
// The remainder of the integer parts, with the sign of the dividend.
RPGRTConst operator%(RPGRTConst x, RPGRTConst y);
RPGRTConst operator<(RPGRTConst x, RPGRTConst y);
RPGRTConst operator<=(RPGRTConst x, RPGRTConst y);
RPGRTConst operator>(RPGRTConst x, RPGRTConst y);
RPGRTConst operator>=(RPGRTConst x, RPGRTConst y);
RPGRTConst operator==(RPGRTConst x, RPGRTConst y);
RPGRTConst operator!=(RPGRTConst x, RPGRTConst y);
// Logical values are not computed: the result is not a constant.
RPGRTConst operator&(RPGRTConst x, RPGRTConst y);
RPGRTConst operator|(RPGRTConst x, RPGRTConst y);
RPGRTConst operator+(RPGRTConst x);
RPGRTConst operator-(RPGRTConst x);

// Fits a value to the variable `to` that receives it: a number into to's numeric form (cut to
// its scale; not a constant when it overflows), a text to to's length as MOVE (right_adjust)
// and MOVEL do, keeping to's other characters.
RPGRTConst Truncate(RPGRTConst to, RPGRTConst value, bool right_adjust);
RPGRTConst Crop(RPGRTConst to, RPGRTConst value);
// Writes each element of an array that value holds, in the form of area's element type, into
// the block *target (replaced by a new one); elements whose value is not known are left out.
void TruncateArray(RTConst** target, RPGRTConst value, CNode* first_node, CNode* node,
                   krnl::MemoryArea source_area, krnl::MemoryArea area);

// A new block of *target's image with size bits at bit offset replaced by the image of element;
// *target is released and replaced. Nothing changes when the range is not in the image or the
// element has no image of that size.
void ReplaceMemory(RTConst** target, long offset, long size, const RTConst& element);

} // namespace rpg
