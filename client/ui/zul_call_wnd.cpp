#include "zul_call_wnd.h"
