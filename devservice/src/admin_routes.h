#pragma once

namespace kivo::devservice {

class Router;

// Test helpers under /admin/, answered to loopback peers only and never subject to faults:
//   POST   /admin/users       {"username","password","fullname"?}
//   POST   /admin/workspaces  {"owner","name","storageQuota"?,"memberQuota"?,"members"?:[...]}
//   POST   /admin/tokens      {"username","expiresIn"?: seconds}
//   GET    /admin/faults      list of {"id","rule"}
//   POST   /admin/faults      body: one rule as text (or {"rule": "..."}) -> {"id"}
//   DELETE /admin/faults      remove all rules;  DELETE /admin/faults/{id}: one rule
//   POST   /admin/names       {"workspaceId","fileId","name"}: any name, unchecked -> {"meta"}
//   GET    /admin/requests    list of {"method","path","query","range"} received since start
//                             or clear ("range": the Range header as sent, or "")
//   DELETE /admin/requests    empty that list
void RegisterAdminRoutes(Router& router);

}  // namespace kivo::devservice
