#pragma once

#include <httplib.h>

#include "fault_rule.h"

namespace kivo::devservice {

class ShutdownLatch;

// Rewrites an answer that a handler has produced so that it misbehaves on the wire as the
// rule says (close-after, hang-after, overrun, corrupt). Works on plain bodies and on streamed
// ones.
void ApplyResponseFault(const FaultRule& rule, httplib::Response& res, ShutdownLatch& latch);

}  // namespace kivo::devservice
