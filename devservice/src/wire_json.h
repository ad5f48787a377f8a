#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "records.h"

namespace kivo::devservice {

struct Quota;
using Json = nlohmann::ordered_json;

Json FileJson(const FileRecord& file);
Json WorkspaceJson(const Workspace& ws);
Json UserInfoJson(const User& user);
Json QuotaJson(const Quota& quota);
// Every refusal carries both the OAuth-style and the message/result members.
Json ErrorJson(const std::string& code, const std::string& description);
// The upload answer, laid out one member per line: it starts with "{\n\"meta\" :\n{\n".
std::string UploadAnswer(const FileRecord& file);

}  // namespace kivo::devservice
