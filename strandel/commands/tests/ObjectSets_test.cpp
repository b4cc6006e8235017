#include "CommandFixture.h"
