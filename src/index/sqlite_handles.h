#pragma once

// Owners of an SQLite connection and of its prepared statements, so that every handle is
// finalised or closed on every path. Only for the index: nothing else of the program talks to
// SQLite.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"

struct sqlite3;
struct sqlite3_stmt;

// A connection to one database file.
class SqliteDatabase {
  public:
    // Opens (creating when missing) the database at `path` for reading and writing; a failure
    // says which file and why.
    static Result<std::unique_ptr<SqliteDatabase>> Open(const std::string& path);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    sqlite3* handle() const { return db_; }
    // Runs `sql` (one or more statements without results); a failure carries SQLite's message.
    Status Execute(const std::string& sql);
    // A failure status for the connection's last error, prefixed by `what`.
    Status Failure(std::string_view what) const;

  private:
    explicit SqliteDatabase(sqlite3* db) : db_(db) {}
    sqlite3* db_;
};

// One prepared statement of a connection that outlives it.
class SqliteStatement {
  public:
    // Prepares `sql`; a failure carries SQLite's message.
    static Result<std::unique_ptr<SqliteStatement>> Prepare(SqliteDatabase& db,
                                                            const std::string& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Makes the statement ready to run again; its parameters stay bound until bound anew.
    void Reset();
    // Parameters are numbered from 1. The text is copied.
    void Bind(int index, std::string_view text);
    // As Bind, without SQLite's own copy: `text` must stay as it is until the statement is
    // reset or finalized. A page's whole text is then held once less while it is indexed.
    void BindKept(int index, std::string_view text);
    void Bind(int index, std::int64_t value);
    // Steps once: true with a row to read, false when done; `failure` set (and false returned)
    // on an error.
    bool Step(Status& failure);
    // Columns are numbered from 0.
    std::string Text(int column) const;
    std::int64_t Integer(int column) const;

  private:
    SqliteStatement(SqliteDatabase& db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
    SqliteDatabase& db_;
    sqlite3_stmt* statement_;
};
