#pragma once
// ZULCore: the cloud service's REST client. Include this header only.

#include "ZULCore/account_imp.h"
#include "ZULCore/completion.h"
#include "ZULCore/critical_section_lock.h"
#include "ZULCore/http_client.h"
#include "ZULCore/sync_object.h"
#include "ZULCore/work_thread.h"
#include "ZULCore/zul_core.h"
#include "ZULCore/zulcore_export.h"
