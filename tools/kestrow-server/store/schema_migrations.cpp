#include "store/schema_migrations.h"

#include <algorithm>

namespace kestrow::server {

std::vector<SchemaMigration> migrationsFor(std::string_view database) {
    std::vector<SchemaMigration> chosen;
    for (const SchemaMigration& migration : embeddedMigrations())
        if (database == migration.database) chosen.push_back(migration);
    std::sort(chosen.begin(), chosen.end(), [](const SchemaMigration& a, const SchemaMigration& b) {
        return a.version < b.version;
    });
    return chosen;
}

}  // namespace kestrow::server
