# Writes OUTPUT, a C++ file that holds every migration below the folders of
# this one (<database>/<version>_<name>.sql) as text, for
# store/schema_migrations.cpp. Run by the build: cmake -DOUTPUT=... -P this.
get_filename_component(here ${CMAKE_CURRENT_LIST_FILE} DIRECTORY)
set(entries "")
foreach(database sqlite postgresql)
  file(GLOB files ${here}/${database}/*.sql)
  list(SORT files)
  foreach(file ${files})
    get_filename_component(name ${file} NAME_WE)
    string(REGEX MATCH "^[0-9]+" version ${name})
    if(NOT version)
      message(FATAL_ERROR "migration ${file} does not start with its version number")
    endif()
    math(EXPR version "${version}")
    file(READ ${file} sql)
    string(APPEND entries "    {\"${database}\", ${version}, \"${name}\", R\"kestrow_sql(${sql})kestrow_sql\"},\n")
  endforeach()
endforeach()
file(WRITE ${OUTPUT}.new "// Made by store/migrations/embed_migrations.cmake from store/migrations/.\n#include \"store/schema_migrations.h\"\n\nnamespace kestrow::server {\n\nconst std::vector<SchemaMigration>& embeddedMigrations() {\n    static const std::vector<SchemaMigration> all = {\n${entries}    };\n    return all;\n}\n\n}  // namespace kestrow::server\n")
# Rewritten only when it changed, so that nothing is rebuilt for nothing.
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
