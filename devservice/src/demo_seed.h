#pragma once

namespace kivo::devservice {

struct ServiceContext;

// Creates the account demo / kivo-demo with three workspaces of nested folders and files of
// several types and sizes. Does nothing when the account exists already.
void SeedDemo(ServiceContext& ctx);

}  // namespace kivo::devservice
