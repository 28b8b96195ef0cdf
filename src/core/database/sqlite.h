// Small owning wrappers over SQLite's C interface: a connection that closes itself, a prepared
// statement that finalises itself, bind(i, value) and typed column access, and a transaction guard
// that rolls back unless committed.
#pragma once

#include "platform/util/value.h"

#include <sqlite3.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace feldora::sql {

// A failed SQLite step: SQLite's own (English) text, with its result code. A code of 0 marks an
// error of ours whose text is German already.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& what, int resultCode = 0)
        : std::runtime_error(what), resultCode_(resultCode) {}
    // The extended result code (0 for errors of ours).
    int resultCode() const { return resultCode_; }

private:
    int resultCode_;
};

// What a failed SQLite step means for the user, in German, by its result code (primary or
// extended): the one place where SQLite's English texts become a reason a screen can show.
std::string germanReason(int resultCode);

// The reason a screen shows for a failed write: a SQLite error in German (its raw text goes to the
// log), any other error's own text (the program's errors are German).
std::string userReason(std::exception_ptr error);

class Statement;

class Connection {
public:
    explicit Connection(const std::string& path);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void exec(const char* sql);
    Statement prepare(const char* sql);
    // SQLite opened the file for reading only (it may not be written).
    bool isReadOnly() const;
    int userVersion();
    void setUserVersion(int version);
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(Statement&& o) noexcept : db_(o.db_), stmt_(o.stmt_) { o.stmt_ = nullptr; }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds 1-based parameters.
    Statement& bind(int index, const std::string& text);
    Statement& bind(int index, const char* text);
    Statement& bind(int index, const std::optional<std::string>& text);
    Statement& bind(int index, const std::optional<double>& real);
    Statement& bind(int index, long long integer);
    Statement& bindNull(int index);

    // Runs to completion (for statements without rows).
    void run();
    // Steps once; true while there is a row.
    bool step();
    void reset();

    int columnCount() const { return sqlite3_column_count(stmt_); }
    const char* columnName(int col) const { return sqlite3_column_name(stmt_, col); }
    int columnType(int col) const { return sqlite3_column_type(stmt_, col); }
    bool isNull(int col) const { return columnType(col) == SQLITE_NULL; }
    std::string text(int col) const;
    // The text without a copy; valid until the next step.
    std::string_view textView(int col) const;
    long long integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    double real(int col) const { return sqlite3_column_double(stmt_, col); }
    // The current row as a map from column name to value.
    Value rowAsMap() const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN … COMMIT; the destructor rolls back what was not committed.
class Transaction {
public:
    enum class Kind { Immediate, Exclusive };
    explicit Transaction(Connection& c, Kind kind = Kind::Immediate);
    ~Transaction();
    void commit();

private:
    Connection& c_;
    bool open_ = true;
};

} // namespace feldora::sql
