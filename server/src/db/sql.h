#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A deliberately small SQL surface shared by the SQLite and PostgreSQL backends:
// statements use $1..$n placeholders and a dialect-neutral subset of SQL, so the
// storage layer above is written once.
namespace velmaro::db {

struct Blob {
  std::string bytes;
};
using SqlValue = std::variant<std::nullptr_t, int64_t, std::string, Blob>;

class DbError : public std::runtime_error {
 public:
  DbError(const std::string& what, bool uniqueViolation = false)
      : std::runtime_error(what), uniqueViolation_(uniqueViolation) {}
  bool uniqueViolation() const { return uniqueViolation_; }

 private:
  bool uniqueViolation_;
};

struct Row {
  std::vector<std::optional<std::string>> cols;
  const std::string& text(size_t i) const;  // "" for NULL
  int64_t integer(size_t i) const;          // 0 for NULL
  bool isNull(size_t i) const { return !cols.at(i).has_value(); }
};

struct Result {
  std::vector<Row> rows;
  int64_t changes = 0;
  bool empty() const { return rows.empty(); }
};

class Connection {
 public:
  virtual ~Connection() = default;
  virtual Result query(std::string_view sql, std::span<const SqlValue> params) = 0;
  Result run(std::string_view sql, std::initializer_list<SqlValue> params = {}) {
    return query(sql, std::span<const SqlValue>(params.begin(), params.size()));
  }
};

// Hashes a statement's text as the key of a connection's prepared statements,
// found without copying the text for each call.
struct SqlHash {
  using is_transparent = void;
  size_t operator()(std::string_view sql) const { return std::hash<std::string_view>{}(sql); }
};

enum class Dialect { Sqlite, Postgres };

class Database {
 public:
  virtual ~Database() = default;
  virtual Dialect dialect() const = 0;
  // Runs `work` on a pooled connection, outside any transaction.
  virtual void withConnection(const std::function<void(Connection&)>& work) = 0;
  // Runs `work` in a write transaction: committed when it returns, rolled back
  // when it throws (the exception is passed on).
  virtual void transaction(const std::function<void(Connection&)>& work) = 0;
};

std::unique_ptr<Database> openSqlite(const std::string& path, size_t poolSize, bool fullSync);
std::unique_ptr<Database> openPostgres(const std::string& conninfo, size_t poolSize);

// Brings the schema to the newest version; safe when several processes start at once.
void migrate(Database& db);

}  // namespace velmaro::db
