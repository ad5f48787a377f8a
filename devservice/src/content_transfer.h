#pragma once

#include <httplib.h>

#include <string>

#include "records.h"

namespace kivo::devservice {

struct ServiceContext;

// GET ...?content&rev=N: streams one revision from disk, honouring a single byte range whose
// end may be the file size itself (it is clamped).
void ServeContent(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res,
                  const FileRecord& file);

// POST .../file/path/{folder}?file&size=N&name=REL: the body is the file, streamed to a
// temporary file and then committed as a new file or a new revision.
void ReceiveUpload(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader& reader, const Workspace& ws, const User& user,
                   const std::string& folder_path);

}  // namespace kivo::devservice
