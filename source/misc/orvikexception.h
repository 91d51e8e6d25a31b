// The coded exception lives in common/utility/orvikexception.h, below everything that throws it; this
// header forwards there for code written against its former place.
#pragma once

#include "common/utility/orvikexception.h"
