#pragma once
// The response parsers of the desktop program.

#include "parse/parse_records.h"
#include "parse/response_parsers.h"
