#pragma once
// Runs one parse step and turns a reading failure into result 3 plus its log line.

#include <boost/property_tree/exceptions.hpp>

#include "parse/response_parsers.h"
#include "parse_log.h"

namespace kivo::parse {

template <typename Step>
unsigned long Guarded(unsigned long status, Step&& step) {
    try {
        return step();
    } catch (const boost::property_tree::ptree_error& e) {
        LogReadFailure(e.what(), status);
        return kParseUnreadable;
    }
}

}  // namespace kivo::parse
