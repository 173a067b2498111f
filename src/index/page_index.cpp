/*
 * Keeps indexed pages in SQLite. OpenStore opens the database, refuses a schema newer than this
 * code knows, turns on WAL journaling and runs the schema steps up to the current version, then
 * hands the connection to a SqlitePageIndex that owns it. A page's fields live in the pages table,
 * and its title and text live in an FTS5 table whose rowid equals the page id. For that reason Add
 * and ForgetArchive change both tables inside one IMMEDIATE transaction. Search ranks ids in the
 * full-text table first and only then fetches rows and snippets for those ids, while Browse,
 * Groups and the lookups read the pages table alone.
 */
#include "index/page_index.h"

#include <sqlite3.h>

#include <string_view>
#include <utility>
#include <variant>

#include "index/page_index_store.h"
#include "index/sqlite_handles.h"

namespace {

// How long a writer waits for another (a save, a rebuild) before giving up.
constexpr int kBusyTimeoutMilliseconds = 15000;

// Each version's step from the one before; version N is reached by running steps 1..N in order.
// Pages and their text: the text lives only in the full-text table, whose row id is the page's.
constexpr const char* kSchemaSteps[] = {
    R"(CREATE TABLE pages(
           id INTEGER PRIMARY KEY,
           archive_path TEXT NOT NULL,
           entry_name TEXT NOT NULL,
           title TEXT NOT NULL,
           url TEXT NOT NULL,
           folder TEXT NOT NULL,
           subfolder TEXT NOT NULL,
           period INTEGER NOT NULL,
           saved TEXT NOT NULL,
           UNIQUE(archive_path, entry_name));
       CREATE INDEX pages_by_saved ON pages(saved DESC, id DESC);
       CREATE INDEX pages_by_group ON pages(folder, subfolder, period, saved DESC);
       CREATE VIRTUAL TABLE page_text USING fts5(title, text,
           tokenize = 'unicode61 remove_diacritics 2');)",
};
// Adding a step without raising kPageIndexSchemaVersion, or the reverse, fails to compile.
static_assert(std::size(kSchemaSteps) == kPageIndexSchemaVersion);

// The column order fixes the indices PageOfRow reads, 0 to 8. Matching appends the snippet as
// column 9.
constexpr const char* kPageColumns =
    "p.id, p.archive_path, p.entry_name, p.title, p.url, p.folder, p.subfolder, p.period, "
    "p.saved";

IndexedPage PageOfRow(const SqliteStatement& row) {
    IndexedPage page;
    page.id = row.Integer(0);
    page.archive_path = row.Text(1);
    page.entry_name = row.Text(2);
    page.title = row.Text(3);
    page.url = row.Text(4);
    page.folder = row.Text(5);
    page.subfolder = row.Text(6);
    const std::int64_t period = row.Integer(7);
    // A stored period below 0 or above kOther's value is read as kOther, rather than cast to a
    // value the enum does not name.
    page.period = period >= 0 && period <= static_cast<int>(ArchivePeriod::kOther)
                      ? static_cast<ArchivePeriod>(period)
                      : ArchivePeriod::kOther;
    page.saved = row.Text(8);
    return page;
}

// A write transaction that rolls back unless committed. IMMEDIATE takes the write lock at once,
// so that two writers wait for each other (busy timeout) instead of failing at their first write.
class WriteTransaction {
  public:
    explicit WriteTransaction(SqliteDatabase& db) : db_(db) {
        // The BEGIN result is kept rather than acted on. Callers must check begun() before
        // writing, since a failed BEGIN leaves their writes outside any transaction.
        begun_ = db_.Execute("BEGIN IMMEDIATE");
    }
    ~WriteTransaction() {
        // Rolls back only a transaction that began and was never committed. A failed Commit leaves
        // committed_ false, so the destructor then rolls back.
        if (begun_.ok() && !committed_) db_.Execute("ROLLBACK");
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    const Status& begun() const { return begun_; }
    Status Commit() {
        Status status = db_.Execute("COMMIT");
        committed_ = status.ok();
        return status;
    }

  private:
    SqliteDatabase& db_;
    Status begun_;
    bool committed_ = false;
};

// Runs a statement that returns no rows, with its parameters bound in order. The texts outlive
// the statement, so SQLite need not copy them.
using SqlValue = std::variant<std::string_view, std::int64_t>;
// Parameters are numbered from 1 in list order: {title, id} binds ?1 to title and ?2 to id.
Status Run(SqliteDatabase& db, const std::string& sql, std::initializer_list<SqlValue> values) {
    Result<std::unique_ptr<SqliteStatement>> prepared = SqliteStatement::Prepare(db, sql);
    if (!prepared.ok()) return prepared.status();
    SqliteStatement& statement = *prepared.value();
    int index = 1;
    for (const SqlValue& value : values) {
        if (const auto* text = std::get_if<std::string_view>(&value)) {
            statement.BindKept(index, *text);
        } else {
            statement.Bind(index, std::get<std::int64_t>(value));
        }
        ++index;
    }
    Status failure;
    // Step returns true for each row and false at the end or on an error, which it leaves in
    // `failure`. Any rows are dropped, and an ok `failure` means the statement ran to its end.
    while (statement.Step(failure)) {
    }
    return failure;
}

// user_version is 0 in a new database, so a new file runs every schema step from the first.
Result<int> SchemaVersion(SqliteDatabase& db) {
    Result<std::unique_ptr<SqliteStatement>> prepared =
        SqliteStatement::Prepare(db, "PRAGMA user_version");
    if (!prepared.ok()) return prepared.status();
    Status failure;
    if (!prepared.value()->Step(failure)) {
        return failure.ok() ? Status(kGeneralFailure, "The index has no schema version") : failure;
    }
    return static_cast<int>(prepared.value()->Integer(0));
}

Status NewerSchema(const std::filesystem::path& database, int version) {
    return Status(kGeneralFailure,
                  "The index " + database.string() + " has schema version " +
                      std::to_string(version) + ", newer than this kestrune knows (" +
                      std::to_string(kPageIndexSchemaVersion) +
                      "); it was left as it is. Use the newer kestrune, or move the file "
                      "away and run \"kestrune index --rebuild\".");
}

// Words of `query` each taken literally: what a query that is not valid FTS5 stands for.
std::string PlainWords(std::string_view query) {
    std::string words;
    std::size_t i = 0;
    while (i < query.size()) {
        while (i < query.size() && static_cast<unsigned char>(query[i]) <= ' ') ++i;
        const std::size_t start = i;
        while (i < query.size() && static_cast<unsigned char>(query[i]) > ' ') ++i;
        // Reached only after trailing spaces, when no word is left.
        if (start == i) break;
        if (!words.empty()) words += ' ';
        words += '"';
        for (const char c : query.substr(start, i - start)) {
            if (c == '"') words += '"';
            words += c;
        }
        words += '"';
    }
    return words;
}

class SqlitePageIndex final : public PageIndexStore {
  public:
    explicit SqlitePageIndex(std::unique_ptr<SqliteDatabase> db) : db_(std::move(db)) {}

    Status Add(const IndexedPage& page) override {
        WriteTransaction transaction(*db_);
        if (!transaction.begun().ok()) return Failed(transaction.begun());
        Result<std::unique_ptr<SqliteStatement>> find = SqliteStatement::Prepare(
            *db_, "SELECT id FROM pages WHERE archive_path = ?1 AND entry_name = ?2");
        if (!find.ok()) return find.status();
        find.value()->Bind(1, page.archive_path);
        find.value()->Bind(2, page.entry_name);
        Status failure;
        // UNIQUE(archive_path, entry_name) allows at most one matching row, so one Step is enough.
        const bool known = find.value()->Step(failure);
        if (!failure.ok()) return Failed(failure);
        std::int64_t id = known ? find.value()->Integer(0) : 0;

        const std::int64_t period = static_cast<std::int64_t>(page.period);
        // A page already there keeps its id, which its text row's rowid must equal. Its old text
        // row is deleted and a new one is inserted below.
        if (known) {
            failure =
                Run(*db_,
                    "UPDATE pages SET title = ?1, url = ?2, folder = ?3, subfolder = ?4, "
                    "period = ?5, saved = ?6 WHERE id = ?7",
                    {page.title, page.url, page.folder, page.subfolder, period, page.saved, id});
            if (failure.ok()) {
                failure = Run(*db_, "DELETE FROM page_text WHERE rowid = ?1", {id});
            }
        } else {
            failure = Run(*db_,
                          "INSERT INTO pages(archive_path, entry_name, title, url, folder, "
                          "subfolder, period, saved) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                          {page.archive_path, page.entry_name, page.title, page.url, page.folder,
                           page.subfolder, period, page.saved});
            // Read on this connection right after the insert. If the insert failed, `failure`
            // stops every later step, so the id goes unused.
            id = sqlite3_last_insert_rowid(db_->handle());
        }
        if (failure.ok()) {
            failure = Run(*db_, "INSERT INTO page_text(rowid, title, text) VALUES(?1, ?2, ?3)",
                          {id, page.title, page.text});
        }
        // Any failed step skips Commit, and the transaction's destructor rolls back both tables
        // together.
        if (failure.ok()) failure = transaction.Commit();
        return Failed(failure);
    }

    Result<std::vector<SearchHit>> Search(const std::string& query, int limit,
                                          int offset) override {
        const std::string plain = PlainWords(query);
        // A query with no words returns no hits without touching the database.
        if (plain.empty()) return std::vector<SearchHit>{};
        Result<std::vector<SearchHit>> hits = Matching(query, limit, offset);
        // Only a query that FTS5 cannot read is taken again as plain words.
        if (!hits.ok() && plain != query) hits = Matching(plain, limit, offset);
        return hits;
    }

    Result<std::vector<IndexedPage>> Browse(const BrowseFilter& filter) override {
        Result<std::unique_ptr<SqliteStatement>> prepared = SqliteStatement::Prepare(
            *db_, std::string("SELECT ") + kPageColumns +
                      " FROM pages p WHERE (?1 = '' OR p.folder = ?1) AND"
                      " (?2 = '' OR p.subfolder = ?2) AND (?3 < 0 OR p.period = ?3)"
                      " ORDER BY p.saved DESC, p.id DESC LIMIT ?4 OFFSET ?5");
        if (!prepared.ok()) return prepared.status();
        SqliteStatement& statement = *prepared.value();
        statement.Bind(1, filter.folder);
        statement.Bind(2, filter.subfolder);
        // An empty folder or subfolder and a period of -1 each match every row, through the "?1 =
        // ''" and "?3 < 0" tests. A default filter therefore lists all pages, newest first.
        statement.Bind(3, filter.period ? static_cast<std::int64_t>(*filter.period) : -1);
        statement.Bind(4, static_cast<std::int64_t>(filter.limit));
        statement.Bind(5, static_cast<std::int64_t>(filter.offset));
        std::vector<IndexedPage> pages;
        Status failure;
        while (statement.Step(failure)) pages.push_back(PageOfRow(statement));
        if (!failure.ok()) return failure;
        return pages;
    }

    Result<std::vector<IndexGroup>> Groups() override {
        Result<std::unique_ptr<SqliteStatement>> prepared = SqliteStatement::Prepare(
            *db_,
            "SELECT folder, subfolder, period, count(*) FROM pages "
            "GROUP BY folder, subfolder, period ORDER BY folder, subfolder, period");
        if (!prepared.ok()) return prepared.status();
        SqliteStatement& statement = *prepared.value();
        std::vector<IndexGroup> groups;
        Status failure;
        while (statement.Step(failure)) {
            groups.push_back(IndexGroup{.folder = statement.Text(0),
                                        .subfolder = statement.Text(1),
                                        .period = static_cast<ArchivePeriod>(statement.Integer(2)),
                                        .pages = statement.Integer(3)});
        }
        if (!failure.ok()) return failure;
        return groups;
    }

    Result<std::optional<IndexedPage>> Find(std::int64_t id) override {
        Result<std::unique_ptr<SqliteStatement>> prepared = SqliteStatement::Prepare(
            *db_, std::string("SELECT ") + kPageColumns + " FROM pages p WHERE p.id = ?1");
        if (!prepared.ok()) return prepared.status();
        prepared.value()->Bind(1, id);
        Status failure;
        if (prepared.value()->Step(failure)) {
            return std::optional<IndexedPage>(PageOfRow(*prepared.value()));
        }
        if (!failure.ok()) return failure;
        return std::optional<IndexedPage>();
    }

    Result<std::optional<IndexedPage>> FindEntry(const std::string& archive_path,
                                                 const std::string& entry_name) override {
        Result<std::unique_ptr<SqliteStatement>> prepared = SqliteStatement::Prepare(
            *db_, std::string("SELECT ") + kPageColumns +
                      " FROM pages p WHERE p.archive_path = ?1 AND p.entry_name = ?2");
        if (!prepared.ok()) return prepared.status();
        prepared.value()->Bind(1, archive_path);
        prepared.value()->Bind(2, entry_name);
        Status failure;
        if (prepared.value()->Step(failure)) {
            return std::optional<IndexedPage>(PageOfRow(*prepared.value()));
        }
        if (!failure.ok()) return failure;
        return std::optional<IndexedPage>();
    }

    Result<bool> HoldsArchive(const std::string& archive_path) override {
        Result<std::unique_ptr<SqliteStatement>> prepared =
            SqliteStatement::Prepare(*db_, "SELECT 1 FROM pages WHERE archive_path = ?1 LIMIT 1");
        if (!prepared.ok()) return prepared.status();
        prepared.value()->Bind(1, archive_path);
        Status failure;
        const bool held = prepared.value()->Step(failure);
        if (!failure.ok()) return failure;
        return held;
    }

    Result<std::vector<std::string>> Archives() override {
        Result<std::unique_ptr<SqliteStatement>> prepared = SqliteStatement::Prepare(
            *db_, "SELECT DISTINCT archive_path FROM pages ORDER BY archive_path");
        if (!prepared.ok()) return prepared.status();
        std::vector<std::string> archives;
        Status failure;
        while (prepared.value()->Step(failure)) archives.push_back(prepared.value()->Text(0));
        if (!failure.ok()) return failure;
        return archives;
    }

    Status ForgetArchive(const std::string& archive_path) override {
        WriteTransaction transaction(*db_);
        if (!transaction.begun().ok()) return Failed(transaction.begun());
        // Text rows go first, while the pages rows still tell their ids. In the other order the
        // subquery would find nothing, and the text rows would stay behind.
        Status failure = Run(*db_,
                             "DELETE FROM page_text WHERE rowid IN "
                             "(SELECT id FROM pages WHERE archive_path = ?1)",
                             {archive_path});
        if (failure.ok()) {
            failure = Run(*db_, "DELETE FROM pages WHERE archive_path = ?1", {archive_path});
        }
        if (failure.ok()) failure = transaction.Commit();
        return Failed(failure);
    }

  private:
    // Passes success through and prefixes failures, keeping their code, so every write error names
    // the index.
    static Status Failed(const Status& status) {
        if (status.ok()) return status;
        return Status(status.code(), "Could not write the index: " + status.message());
    }

    // The best ranked pages first, then a snippet for each of them alone: a common word matches
    // most pages, and neither their rows nor their snippets are wanted beyond the few shown.
    Result<std::vector<SearchHit>> Matching(const std::string& query, int limit, int offset) {
        // The title weighs more than the body: a page is usually looked for by what it is about.
        Result<std::unique_ptr<SqliteStatement>> ranked =
            SqliteStatement::Prepare(*db_,
                                     "SELECT rowid FROM page_text WHERE page_text MATCH ?1"
                                     " ORDER BY bm25(page_text, 4.0, 1.0) LIMIT ?2 OFFSET ?3");
        if (!ranked.ok()) return ranked.status();
        ranked.value()->Bind(1, query);
        ranked.value()->Bind(2, static_cast<std::int64_t>(limit));
        ranked.value()->Bind(3, static_cast<std::int64_t>(offset));
        std::vector<std::int64_t> ids;
        Status failure;
        while (ranked.value()->Step(failure)) ids.push_back(ranked.value()->Integer(0));
        if (!failure.ok()) return failure;

        Result<std::unique_ptr<SqliteStatement>> shown = SqliteStatement::Prepare(
            *db_, std::string("SELECT ") + kPageColumns +
                      ", snippet(page_text, -1, char(2), char(3), '\u2026', 24)"
                      " FROM page_text JOIN pages p ON p.id = page_text.rowid"
                      " WHERE page_text MATCH ?1 AND page_text.rowid = ?2");
        if (!shown.ok()) return shown.status();
        SqliteStatement& statement = *shown.value();
        std::vector<SearchHit> hits;
        for (const std::int64_t id : ids) {
            // Reset lets one prepared statement serve every id, and both parameters are bound
            // again for it.
            statement.Reset();
            statement.Bind(1, query);
            statement.Bind(2, id);
            // An id with no joined pages row adds no hit instead of failing the search.
            if (statement.Step(failure)) {
                hits.push_back(
                    SearchHit{.page = PageOfRow(statement), .snippet = statement.Text(9)});
            }
            if (!failure.ok()) return failure;
        }
        return hits;
    }

    std::unique_ptr<SqliteDatabase> db_;
};

// Brings the schema from `version` to the current one inside a write transaction, reading the
// version again there: another process may have upgraded it meanwhile.
Status UpgradeSchema(SqliteDatabase& db, const std::filesystem::path& database) {
    WriteTransaction transaction(db);
    if (!transaction.begun().ok()) return transaction.begun();
    const Result<int> version = SchemaVersion(db);
    if (!version.ok()) return version.status();
    if (version.value() > kPageIndexSchemaVersion) return NewerSchema(database, version.value());
    // At the current version, the empty transaction is committed just to release the write lock.
    if (version.value() == kPageIndexSchemaVersion) return transaction.Commit();
    // Steps run from the stored version onward: stored 0 with current 1 runs only kSchemaSteps[0].
    for (int step = version.value(); step < kPageIndexSchemaVersion; ++step) {
        if (Status status = db.Execute(kSchemaSteps[step]); !status.ok()) return status;
    }
    // Set in the same transaction as the steps, so a failed step leaves the old version and none
    // of its changes.
    if (Status status =
            db.Execute("PRAGMA user_version = " + std::to_string(kPageIndexSchemaVersion));
        !status.ok()) {
        return status;
    }
    return transaction.Commit();
}

}  // namespace

Result<std::unique_ptr<PageIndexStore>> PageIndexStore::OpenStore(
    const std::filesystem::path& database) {
    Result<std::unique_ptr<SqliteDatabase>> opened = SqliteDatabase::Open(database.string());
    if (!opened.ok()) return opened.status();
    std::unique_ptr<SqliteDatabase> db = std::move(opened).value();
    // Set before the first statement, so even the schema check waits for a writer rather than
    // failing at once.
    sqlite3_busy_timeout(db->handle(), kBusyTimeoutMilliseconds);
    const auto unusable = [&database](const Status& status) {
        return Status(kGeneralFailure,
                      "The index " + database.string() + " cannot be used: " + status.message());
    };

    // A newer schema is refused before anything is written, the journal mode included.
    const Result<int> version = SchemaVersion(*db);
    if (!version.ok()) return unusable(version.status());
    if (version.value() > kPageIndexSchemaVersion) return NewerSchema(database, version.value());

    // Readers and one writer at a time never block each other, and a killed writer leaves the
    // database as it was before its transaction.
    if (Status status = db->Execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL");
        !status.ok()) {
        return unusable(status);
    }
    if (Status status = UpgradeSchema(*db, database); !status.ok()) {
        // Failures that already begin "The index " (from NewerSchema) are returned as they are;
        // any other failure is wrapped once, with the database path.
        return status.message().starts_with("The index ") ? status : unusable(status);
    }
    return std::unique_ptr<PageIndexStore>(new SqlitePageIndex(std::move(db)));
}

Result<std::unique_ptr<PageIndex>> PageIndex::Open(const std::filesystem::path& database) {
    Result<std::unique_ptr<PageIndexStore>> store = PageIndexStore::OpenStore(database);
    if (!store.ok()) return store.status();
    // Returns the same store, usable only through PageIndex.
    return std::unique_ptr<PageIndex>(std::move(store).value());
}
