// The JSON codec: parsed values with explicit reading modes, record decoding and writing.
#pragma once

#include "base/json_decode.h"
#include "base/json_encode.h"
#include "base/json_value.h"
