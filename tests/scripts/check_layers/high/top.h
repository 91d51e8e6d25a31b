#pragma once
#include "low/base.h"
#include "base.h"
#include <vector>
