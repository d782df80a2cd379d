// MBTiles files made by the tests, with SQLite as any tool makes them.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>

namespace orvenna::testsupport {

// z, x and the row counted from the south, as the file keeps them.
using TmsTile = std::tuple<int, int64_t, int64_t>;

// Creates both tables in the file at path, then fills each through one prepared INSERT run once
// per map entry. Throws std::runtime_error with SQLite's message when a checked call fails, as
// CREATE TABLE does if the file already has these tables.
inline void WriteMbTiles(const std::string& path, const std::map<TmsTile, std::string>& tiles,
                         const std::map<std::string, std::string>& metadata) {
  sqlite3* db = nullptr;
  auto check = [&](int rc) {
    // An INSERT step ends in SQLITE_DONE, the other checked calls in SQLITE_OK.
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
      // Copied before the close, because the message's memory belongs to the connection.
      const std::string reason = db ? sqlite3_errmsg(db) : "out of memory";
      sqlite3_close(db);
      throw std::runtime_error(reason);
    }
  };
  check(sqlite3_open(path.c_str(), &db));
  check(sqlite3_exec(db,
                     "CREATE TABLE metadata (name TEXT, value TEXT);"
                     "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER,"
                     " tile_row INTEGER, tile_data BLOB);",
                     nullptr, nullptr, nullptr));
  sqlite3_stmt* statement = nullptr;
  check(sqlite3_prepare_v2(db, "INSERT INTO metadata VALUES (?, ?)", -1, &statement, nullptr));
  for (const auto& [name, value] : metadata) {
    sqlite3_bind_text(statement, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, value.c_str(), -1, SQLITE_TRANSIENT);
    check(sqlite3_step(statement));
    // A stepped statement must be reset before it takes new bindings.
    sqlite3_reset(statement);
  }
  sqlite3_finalize(statement);
  check(sqlite3_prepare_v2(db, "INSERT INTO tiles VALUES (?, ?, ?, ?)", -1, &statement, nullptr));
  for (const auto& [at, data] : tiles) {
    sqlite3_bind_int(statement, 1, std::get<0>(at));
    sqlite3_bind_int64(statement, 2, std::get<1>(at));
    // The row goes in unflipped: at zoom 1, row 1 is the northern one.
    sqlite3_bind_int64(statement, 3, std::get<2>(at));
    sqlite3_bind_blob(statement, 4, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    check(sqlite3_step(statement));
    sqlite3_reset(statement);
  }
  // sqlite3_close returns SQLITE_BUSY while a statement is still unfinalized.
  sqlite3_finalize(statement);
  check(sqlite3_close(db));
}

}  // namespace orvenna::testsupport
