/*
 * Wraps the SQLite C handles so that each is released by a destructor. Open builds a
 * SqliteDatabase that owns the connection, and SqliteStatement::Prepare ties a statement to that
 * database by reference, so the database must outlive its statements. Errors become Status values
 * that carry the connection's current message, which Failure reads. A statement is run by binding
 * parameters, calling Step until it returns false, reading columns while a row is current, and
 * calling Reset before running it again.
 */
#include "index/sqlite_handles.h"

#include <sqlite3.h>

Result<std::unique_ptr<SqliteDatabase>> SqliteDatabase::Open(const std::string& path) {
    sqlite3* db = nullptr;
    // With SQLITE_OPEN_NOMUTEX the connection has no mutex of its own, so it must not be used from
    // two threads at once.
    const int code =
        sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // A handle comes back even when the open fails; it carries the reason and must be closed.
    std::unique_ptr<SqliteDatabase> owner(new SqliteDatabase(db));
    if (code != SQLITE_OK) {
        return Status(kGeneralFailure,
                      "Could not open the index " + path + ": " +
                          (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code)));
    }
    sqlite3_extended_result_codes(db, 1);
    return owner;
}

SqliteDatabase::~SqliteDatabase() { sqlite3_close_v2(db_); }

Status SqliteDatabase::Execute(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return Status();
    // The message from sqlite3_exec is used before sqlite3_free releases it, and sqlite3_free
    // accepts the null pointer left when there is no message.
    Status failure(kGeneralFailure, message != nullptr ? message : sqlite3_errmsg(db_));
    sqlite3_free(message);
    return failure;
}

Status SqliteDatabase::Failure(std::string_view what) const {
    return Status(kGeneralFailure, std::string(what) + ": " + sqlite3_errmsg(db_));
}

Result<std::unique_ptr<SqliteStatement>> SqliteStatement::Prepare(SqliteDatabase& db,
                                                                  const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db.handle(), sql.c_str(), static_cast<int>(sql.size()), &statement,
                           nullptr) != SQLITE_OK) {
        // On a failed prepare SQLite leaves the statement null, and finalizing null does nothing,
        // so this line is harmless on every path.
        sqlite3_finalize(statement);
        return db.Failure("Could not prepare a query of the index");
    }
    return std::unique_ptr<SqliteStatement>(new SqliteStatement(db, statement));
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(statement_); }

void SqliteStatement::Reset() { sqlite3_reset(statement_); }

namespace {

// `text` bound as it is or copied by SQLite, as `destructor` says.
void BindText(sqlite3_stmt* statement, int index, std::string_view text,
              sqlite3_destructor_type destructor) {
    // An empty view may have no data at all, which SQLite would take for NULL.
    sqlite3_bind_text64(statement, index, text.empty() ? "" : text.data(), text.size(), destructor,
                        SQLITE_UTF8);
}

}  // namespace

void SqliteStatement::Bind(int index, std::string_view text) {
    BindText(statement_, index, text, SQLITE_TRANSIENT);
}

void SqliteStatement::BindKept(int index, std::string_view text) {
    BindText(statement_, index, text, SQLITE_STATIC);
}

void SqliteStatement::Bind(int index, std::int64_t value) {
    sqlite3_bind_int64(statement_, index, value);
}

// Only a code other than SQLITE_ROW and SQLITE_DONE touches `failure`, so a caller must start it
// as success and check it after the loop.
bool SqliteStatement::Step(Status& failure) {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code != SQLITE_DONE) failure = db_.Failure("The index could not be read or written");
    return false;
}

// A NULL column gives a null pointer and so an empty string. The length is read after the text,
// which keeps zero bytes inside the value.
std::string SqliteStatement::Text(int column) const {
    const auto* text = sqlite3_column_text(statement_, column);
    if (text == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

std::int64_t SqliteStatement::Integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}
