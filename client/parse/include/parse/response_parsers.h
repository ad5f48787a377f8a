#pragma once
// Turns the service's answers into the kernel's records.
//
// Every function returns 0 when the text was read and every required key was found, 3 when
// the text is not JSON, a required key is missing or a value does not convert (then one
// information line goes to the kernel log), or the status it was given when that was not 0.
// Outputs may be partly filled after a failure: act on them only for result 0.

#include <VQKernel/VQKernel.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "parse/parse_records.h"

// Result of an answer the client cannot read.
inline constexpr unsigned long kParseUnreadable = 3;

using WorkSpaceMap = std::map<std::string, std::shared_ptr<WorkSpaceElement>>;

// Workspace list: a JSON array; each element is added under its id (the first of equal ids
// stays). A status other than 0 is returned without reading the text.
unsigned long ParseWorkSpaceList(unsigned long status, WorkSpaceMap& workspaces, std::wstring text);

// User profile (status 0), or the service's "error"/"error_description" for any other status,
// which are logged and the status returned. The text is read as JSON in every case.
unsigned long ParseUserInfo(unsigned long status, const std::shared_ptr<BaseInfo>& profile,
                            std::wstring text);

// Token answer (status 0); otherwise the error and its description (for 4098 the "cannot
// reach the service" text) are logged and the status returned. The text is read as JSON in
// every case.
unsigned long ParseToken(unsigned long status, const std::shared_ptr<TokenInfo>& token,
                         std::wstring text);

// Folder listing: the "children" array, each appended in order.
unsigned long ParseFileList(unsigned long status, std::vector<std::shared_ptr<ZULFileInfo>>& files,
                            std::wstring text);

// File information: the "meta" object.
unsigned long ParseFileMeta(unsigned long status, const std::shared_ptr<ZULFileInfo>& file,
                            std::wstring text);

// Preview code: "fileId", "viewcode", "viewURL".
unsigned long ParseViewCode(unsigned long status, const std::shared_ptr<ZULFileViewCode>& code,
                            std::wstring text);

// Quota: "storageQuota", "storageUsed", "memberQuota", "currentMembers".
unsigned long ParseQuota(unsigned long status, const std::shared_ptr<stQuota>& quota,
                         std::wstring text);

// Delete result, read from the delete request's tag (not the answer body).
unsigned long ParseDeleteResult(unsigned long status, const std::shared_ptr<IDpair>& ids,
                                std::wstring tag);

// A failed upload's answer: "message" and "result". Always read; there is no status.
unsigned long ParseTransferMessage(const std::shared_ptr<TransferMessage>& message,
                                   std::wstring text);

// Whether a failed upload's answer is the service refusing the access token (the bearer
// token error "invalid_token": expired or revoked). Reads silently: any other text is false.
bool IsTokenRefusal(const std::wstring& text);
