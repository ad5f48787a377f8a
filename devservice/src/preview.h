#pragma once

#include <httplib.h>

#include "records.h"
#include "wire_json.h"

namespace kivo::devservice {

class Router;
struct ServiceContext;

bool IsPreviewable(const std::string& name);
// Format F for one file: a fresh view code and the URL of its preview page, or empty
// values for folders and types without a preview.
Json ViewCodeJson(ServiceContext& ctx, const FileRecord& file);
// GET /preview/{code} (a small HTML page) and GET /preview/{code}/raw (the content).
void RegisterPreviewRoutes(Router& router);

}  // namespace kivo::devservice
