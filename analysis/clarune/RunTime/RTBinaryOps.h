// The CL operators on abstract values: arithmetic with the CL precision rules, relations, the
// logical operators on bit strings and the three concatenations. Operands come by value and the
// result is a new value. An unknown operand decides the result in a fixed order (a block value,
// then an undefined operand, then a not-a-constant one, left before right), and a result that
// cannot be computed, a division by zero or any other result that is not finite among them, is
// not a constant.
#pragma once

#include "analysis/clarune/RunTime/RTConst.h"

namespace cl {

CLRTConst operator+(CLRTConst x, CLRTConst y);
CLRTConst operator-(CLRTConst x, CLRTConst y);
CLRTConst operator*(CLRTConst x, CLRTConst y);
CLRTConst operator/(CLRTConst x, CLRTConst y);
CLRTConst pow(CLRTConst x, CLRTConst y);
CLRTConst fmod(CLRTConst x, CLRTConst y);
CLRTConst operator+(CLRTConst x);
CLRTConst operator-(CLRTConst x);

CLRTConst operator==(CLRTConst x, CLRTConst y);
CLRTConst operator!=(CLRTConst x, CLRTConst y);
CLRTConst operator<(CLRTConst x, CLRTConst y);
CLRTConst operator<=(CLRTConst x, CLRTConst y);
CLRTConst operator>(CLRTConst x, CLRTConst y);
CLRTConst operator>=(CLRTConst x, CLRTConst y);

// *AND, *OR, *NOT of logical values.
CLRTConst operator&(CLRTConst x, CLRTConst y);
CLRTConst operator|(CLRTConst x, CLRTConst y);
CLRTConst operator~(CLRTConst x);

// *CAT, *BCAT, *TCAT.
CLRTConst operator||(CLRTConst x, CLRTConst y);
CLRTConst CL_BCat(CLRTConst x, CLRTConst y);
CLRTConst CL_TCat(CLRTConst x, CLRTConst y);

CLRTConst& operator+=(CLRTConst& x, CLRTConst y);
CLRTConst& operator-=(CLRTConst& x, CLRTConst y);

} // namespace cl
