// The schema of each report database as a sequence of migrations, kept as
// SQL files in store/migrations/<database>/<version>_<name>.sql and built
// into the program (embed_migrations.cmake). A store applies, in order, the
// versions its database has not seen yet, and notes each in the table
// schema_migrations, so that a database made by an older server is brought
// up to date at start and one made by a newer server is left alone.
#pragma once

#include <string_view>
#include <vector>

namespace kestrow::server {

struct SchemaMigration {
    const char* database;  // "sqlite" or "postgresql"
    int version;
    const char* name;  // the file name without ".sql"
    const char* sql;
};

// The migrations of one database, in ascending version.
std::vector<SchemaMigration> migrationsFor(std::string_view database);

// Every embedded migration (generated).
const std::vector<SchemaMigration>& embeddedMigrations();

}  // namespace kestrow::server
