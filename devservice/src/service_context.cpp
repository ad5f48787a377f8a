/*
 * Builds the shared service state: the data directory is created and its database opened before
 * the stores that use it, and then the tables are ensured.
 */
#include "service_context.h"

#include "schema.h"

namespace kivo::devservice {

namespace {
std::string PrepareDatabase(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    return (dir / "service.db").string();
}
}  // namespace

// Members initialise in declaration order, so settings.data_dir is already set when db is built
// from it.
ServiceContext::ServiceContext(ServiceSettings s)
    : settings(std::move(s)),
      db(PrepareDatabase(settings.data_dir)),
      accounts(db),
      workspaces(db),
      files(db, settings.data_dir) {
    EnsureSchema(db);
}

}  // namespace kivo::devservice
