/*
 * Opens SQLite databases, prepares and steps statements, reads columns and guards transactions,
 * reporting failed opens, prepares, steps and execs as Error. A Connection owns the handle; a
 * Statement borrows it and goes through bind, step, column access and then reset or destruction. A
 * Transaction sends BEGIN, COMMIT and ROLLBACK through Connection::exec. An Error carries SQLite's
 * text and code, from which userReason makes the sentence a user sees.
 */
#include "core/database/sqlite.h"

namespace feldora::sql {

namespace {
// SQLite keeps the message and code of the handle's latest call, so this has to run before
// anything else uses the connection.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw Error(what + ": " + (db ? sqlite3_errmsg(db) : "SQLite"),
                db ? sqlite3_extended_errcode(db) : SQLITE_ERROR);
}
} // namespace

std::string germanReason(int resultCode) {
    // An extended code holds its primary code in the low byte: SQLITE_IOERR_WRITE is 778 = 3 * 256
    // + 10, and 778 & 0xff gives 10, SQLITE_IOERR. The default branch prints the full code, not
    // the masked one.
    switch (resultCode & 0xff) {
    case SQLITE_FULL:
        return "Der Speicherplatz ist voll: Die Datenbank kann nicht weiter wachsen. Bitte Platz auf dem "
               "Datenträger freigeben und es erneut versuchen.";
    case SQLITE_NOTADB:
        return "Die Datei ist keine Feldora-Datenbank (keine SQLite-Datenbank).";
    case SQLITE_CORRUPT:
        return "Die Datenbankdatei ist beschädigt.";
    case SQLITE_READONLY:
        return "Die Datenbank ist schreibgeschützt: Es kann nichts gespeichert werden.";
    case SQLITE_IOERR:
        return "Die Datenbankdatei konnte nicht gelesen oder geschrieben werden (Ein-/Ausgabefehler des "
               "Datenträgers).";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return "Die Datenbank ist gerade von einem anderen Programm gesperrt. Bitte es gleich noch einmal "
               "versuchen.";
    case SQLITE_CANTOPEN:
        return "Die Datenbankdatei kann nicht geöffnet werden.";
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return "Keine Berechtigung für die Datenbankdatei.";
    case SQLITE_NOMEM:
        return "Nicht genug Arbeitsspeicher für die Datenbank.";
    case SQLITE_TOOBIG:
        return "Der Eintrag ist zu groß für die Datenbank.";
    case SQLITE_CONSTRAINT:
        return "Die Datenbank hat den Eintrag abgelehnt (er verletzt eine ihrer Regeln).";
    case SQLITE_PROTOCOL:
        return "Die Datenbank konnte nicht gesperrt werden (Sperrprotokoll gestört).";
    case SQLITE_SCHEMA:
        return "Der Aufbau der Datenbank hat sich während des Schreibens geändert. Bitte es erneut "
               "versuchen.";
    default:
        return "Die Datenbank meldet einen Fehler (Code " + std::to_string(resultCode) + ").";
    }
}

// Rethrows to learn the error's type, so `error` must hold an exception. Error has to be caught
// before std::exception, its base, or the German translation would be bypassed.
std::string userReason(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.resultCode() == 0 ? std::string(e.what()) : germanReason(e.resultCode());
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unbekannter Fehler";
    }
}

Connection::Connection(const std::string& path) {
    // A connection is used by one thread only (its window's loop): no per-call locking.
    const int rc = sqlite3_open_v2(path.c_str(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite normally hands out a handle even when opening fails; it is null only when there was
    // no memory for one. The throw below leaves the constructor, so the destructor will not run:
    // the handle is closed here, after its message and code are copied.
    if (rc != SQLITE_OK) {
        std::string msg = db_ ? sqlite3_errmsg(db_) : "kein Speicher";
        const int code = db_ ? sqlite3_extended_errcode(db_) : rc;
        sqlite3_close(db_);
        db_ = nullptr;
        throw Error("Datenbank konnte nicht geöffnet werden (" + path + "): " + msg, code);
    }
    // Other windows hold their own connections to the same file: wait for their locks instead of
    // failing with "database is locked".
    sqlite3_busy_timeout(db_, 10000);
}

// Asking for read and write does not make the open fail on a write-protected file: SQLite falls
// back to reading only. This is how openDatabaseFile notices.
bool Connection::isReadOnly() const {
    return sqlite3_db_readonly(db_, "main") == 1;
}

Connection::~Connection() {
    // The v2 close tolerates statements that are still alive: SQLite frees the connection once the
    // last of them is finalised.
    sqlite3_close_v2(db_);
}

void Connection::exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errmsg(db_);
        // The message was allocated by SQLite and must go back through sqlite3_free, after the
        // copy into msg.
        sqlite3_free(err);
        throw Error(msg, sqlite3_extended_errcode(db_));
    }
}

Statement Connection::prepare(const char* sql) {
    return Statement(db_, sql);
}

int Connection::userVersion() {
    Statement s(db_, "PRAGMA user_version");
    s.step();
    return int(s.integer(0));
}

void Connection::setUserVersion(int version) {
    // PRAGMA takes no parameters; the value is our own integer.
    exec(("PRAGMA user_version = " + std::to_string(version)).c_str());
}

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        fail(db, std::string("SQL-Fehler in \"") + sql + "\"");
    }
}

Statement::~Statement() {
    // A statement that was moved from holds null here, which sqlite3_finalize accepts.
    sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once. The const char* overload depends on it,
    // since it binds a temporary string.
    sqlite3_bind_text(stmt_, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
    return *this;
}
Statement& Statement::bind(int index, const char* text) {
    return bind(index, std::string(text));
}
Statement& Statement::bind(int index, const std::optional<std::string>& text) {
    return text ? bind(index, *text) : bindNull(index);
}
Statement& Statement::bind(int index, const std::optional<double>& real) {
    if (real) {
        sqlite3_bind_double(stmt_, index, *real);
        return *this;
    }
    return bindNull(index);
}
Statement& Statement::bind(int index, long long integer) {
    sqlite3_bind_int64(stmt_, index, integer);
    return *this;
}
Statement& Statement::bindNull(int index) {
    sqlite3_bind_null(stmt_, index);
    return *this;
}

// Rows are discarded. The reset at the end also clears the bindings, so every parameter must be
// bound again before the next run.
void Statement::run() {
    while (step()) {
    }
    reset();
}

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    // The message and code are taken before the reset, while they still describe this step. The
    // reset then ends the failed statement; its bindings stay.
    std::string msg = sqlite3_errmsg(db_);
    const int code = sqlite3_extended_errcode(db_);
    sqlite3_reset(stmt_);
    throw Error(msg, code);
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

std::string Statement::text(int col) const {
    // The text is fetched before its length because fetching may convert the value, and the length
    // must be that of the converted text. NULL gives an empty string, the integer 5 gives "5".
    const unsigned char* t = sqlite3_column_text(stmt_, col);
    return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(stmt_, col)))
             : std::string();
}

std::string_view Statement::textView(int col) const {
    const unsigned char* t = sqlite3_column_text(stmt_, col);
    return t ? std::string_view(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(stmt_, col)))
             : std::string_view();
}

Value Statement::rowAsMap() const {
    Value m = Value::object();
    // Keys are column names, so of two columns with the same name the later one would win; joins
    // need aliases.
    for (int c = 0; c < columnCount(); ++c) {
        switch (columnType(c)) {
        case SQLITE_INTEGER:
            m[columnName(c)] = integer(c);
            break;
        case SQLITE_FLOAT:
            m[columnName(c)] = real(c);
            break;
        case SQLITE_TEXT:
            m[columnName(c)] = text(c);
            break;
        default: // NULL, and BLOBs, which no column of ours holds
            m[columnName(c)] = nullptr;
        }
    }
    return m;
}

Transaction::Transaction(Connection& c, Kind kind) : c_(c) {
    // Both kinds take the write lock now, so a wait for another window happens here and not
    // halfway through. If BEGIN throws, the object never exists and nothing is rolled back.
    c_.exec(kind == Kind::Exclusive ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (open_) {
        // ROLLBACK can fail when SQLite has already rolled back by itself, for example on a full
        // disk. An exception must not leave a destructor, so it is swallowed.
        try {
            c_.exec("ROLLBACK");
        } catch (...) {
        }
    }
}

void Transaction::commit() {
    // open_ is cleared only after COMMIT succeeded; when it throws, the destructor still rolls
    // back.
    c_.exec("COMMIT");
    open_ = false;
}

} // namespace feldora::sql
