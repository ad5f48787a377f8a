#pragma once

namespace kivo::devservice {

class Router;

// GET /workspace/, GET /workspace/{ws}/quota and every .../file/path/... and .../file/id/...
// operation: listings, metadata, folder creation, rename, delete, view code, content
// download and upload.
void RegisterFileRoutes(Router& router);

}  // namespace kivo::devservice
