#pragma once
// Everything the kernel library offers.

#include "VQKernel/apppath.h"
#include "VQKernel/ivqkernel.h"
#include "VQKernel/log.h"
#include "VQKernel/records.h"
#include "VQKernel/workspaceelement.h"
#include "VQKernel/zulfileinfo.h"
#include "VQKernel/zulfilenode.h"
#include "VQKernel/zulfiles.h"
#include "VQKernel/zulusr.h"
#include "VQKernel/zulworkspace.h"
