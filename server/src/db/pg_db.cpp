/*
 * Backs the Database interface with PostgreSQL through libpq: PgDatabase lends PgConnection
 * objects from a Pool, and each connection prepares every distinct statement text once and then
 * reuses it by name. Parameters go to the server as text, except blobs, which go as binary. Every
 * result column comes back as text, and bytea columns are decoded from their hex form, so callers
 * get the same Row shape from both backends. Errors become DbError, flagged when they are unique
 * violations. A connection that is no longer usable after a failure is dropped from the pool
 * instead of being returned.
 */
#include <libpq-fe.h>

#include <cstring>
#include <string>
#include <unordered_map>

#include "db/pool.h"
#include "db/sql.h"
#include "time_split.h"

namespace velmaro::db {
namespace {

// PostgreSQL's type identifier for bytea; PQftype reports it per result column so query knows
// which text values to decode.
constexpr Oid kByteaOid = 17;

// Value of one hex digit in either case, or -1 so the caller can refuse the input.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// bytea arrives in its text form "\x0a1b..." because results are read as text.
std::string decodeByteaHex(const char* text, size_t len) {
  // Each pair of digits after the "\x" prefix gives one byte: "\x0a1b" (length 6) reserves 2 and
  // yields the bytes 0x0a and 0x1b.
  if (len < 2 || text[0] != '\\' || text[1] != 'x') throw DbError("unexpected bytea form");
  std::string out;
  out.reserve((len - 2) / 2);
  for (size_t i = 2; i + 1 < len; i += 2) {
    const int hi = hexValue(text[i]);
    const int lo = hexValue(text[i + 1]);
    if (hi < 0 || lo < 0) throw DbError("unexpected bytea form");
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

// Lets PgResult free a result with PQclear on every path, including when check throws.
struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, ResultDeleter>;

class PgConnection final : public Connection {
 public:
  explicit PgConnection(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
    // The handle is released with PQfinish before throwing, because the destructor does not run
    // when a constructor throws.
    if (PQstatus(conn_) != CONNECTION_OK) {
      // The message may name the host but never the password.
      const std::string msg = PQerrorMessage(conn_);
      PQfinish(conn_);
      conn_ = nullptr;
      throw DbError("cannot connect to PostgreSQL: " + msg);
    }
    // Notices (such as "already exists, skipping") are not errors; keep them off stderr.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
  }
  ~PgConnection() override { PQfinish(conn_); }

  bool healthy() const { return PQstatus(conn_) == CONNECTION_OK; }

  // Runs a statement without parameters or preparation; transaction uses it for BEGIN, COMMIT and
  // ROLLBACK.
  void exec(const char* sql) {
    const TimedPart timed(&RequestTimes::sql);
    PgResult r(PQexec(conn_, sql));
    check(r.get());
  }

  Result query(std::string_view sql, std::span<const SqlValue> params) override {
    const TimedPart timed(&RequestTimes::sql);
    const std::string& name = prepare(sql, params.size());
    std::vector<const char*> values(params.size());
    std::vector<int> lengths(params.size());
    std::vector<int> formats(params.size());
    // int64 values are written as decimal text into numbers, which is sized up front so no
    // reallocation moves the strings whose c_str pointers values holds until PQexecPrepared.
    std::vector<std::string> numbers(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
      const SqlValue& v = params[i];
      if (std::holds_alternative<std::nullptr_t>(v)) {
        values[i] = nullptr;
      } else if (auto* n = std::get_if<int64_t>(&v)) {
        numbers[i] = std::to_string(*n);
        values[i] = numbers[i].c_str();
      } else if (auto* s = std::get_if<std::string>(&v)) {
        values[i] = s->c_str();
      } else {
        const auto& b = std::get<Blob>(v).bytes;
        values[i] = b.data();
        lengths[i] = static_cast<int>(b.size());
        // Blobs are sent in binary format, the only case that needs an explicit length, so zero
        // bytes inside them survive.
        formats[i] = 1;
      }
    }
    // The final 0 asks for every result column in text form, which is why bytea needs decoding
    // below.
    PgResult r(PQexecPrepared(conn_, name.c_str(), static_cast<int>(params.size()), values.data(),
                              lengths.data(), formats.data(), 0));
    check(r.get());
    Result result;
    const int rows = PQntuples(r.get());
    const int cols = PQnfields(r.get());
    result.rows.reserve(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) {
      Row row;
      row.cols.reserve(static_cast<size_t>(cols));
      for (int c = 0; c < cols; ++c) {
        if (PQgetisnull(r.get(), i, c)) {
          // SQL NULL becomes an empty optional, which Row::text reads as "" and Row::integer as 0.
          row.cols.emplace_back();
          continue;
        }
        const char* text = PQgetvalue(r.get(), i, c);
        const size_t len = static_cast<size_t>(PQgetlength(r.get(), i, c));
        if (PQftype(r.get(), c) == kByteaOid) {
          row.cols.emplace_back(decodeByteaHex(text, len));
        } else {
          row.cols.emplace_back(std::string(text, len));
        }
      }
      result.rows.push_back(std::move(row));
    }
    const char* affected = PQcmdTuples(r.get());
    // PQcmdTuples gives an empty string for commands with no row count, so changes is 0 there;
    // after "UPDATE 3" it gives "3".
    result.changes = (affected && *affected) ? std::stoll(affected) : 0;
    return result;
  }

 private:
  const std::string& prepare(std::string_view sql, size_t paramCount) {
    // The lookup takes the string_view through SqlHash and equal_to<>, so no string is built for a
    // cached statement.
    if (auto it = statements_.find(sql); it != statements_.end()) return it->second;
    std::string key(sql);
    // Names follow the map's size: the first statement is "s0", the next "s1". The entry is added
    // only after PQprepare succeeds, so a failed prepare uses up no name. Passing nullptr for the
    // types lets the server infer each parameter's type.
    std::string name = "s" + std::to_string(statements_.size());
    PgResult r(PQprepare(conn_, name.c_str(), key.c_str(), static_cast<int>(paramCount), nullptr));
    check(r.get());
    return statements_.emplace(std::move(key), std::move(name)).first->second;
  }

  void check(PGresult* r) {
    // A null result is handled as a fatal error, and its message is taken from the connection.
    const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    // SQLSTATE 23505 is PostgreSQL's unique_violation; callers see it as DbError::uniqueViolation.
    const bool unique = state && std::strcmp(state, "23505") == 0;
    throw DbError(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_), unique);
  }

  PGconn* conn_;
  std::unordered_map<std::string, std::string, SqlHash, std::equal_to<>> statements_;
};

class PgDatabase final : public Database {
 public:
  PgDatabase(std::string conninfo, size_t poolSize)
      : pool_(poolSize, [conninfo] { return std::make_unique<PgConnection>(conninfo); }) {
    // Taking a lease opens the first connection now, so bad connection settings fail at
    // construction. The lease then returns that connection to the pool.
    auto lease = pool_.acquire();
  }
  Dialect dialect() const override { return Dialect::Postgres; }

  void withConnection(const std::function<void(Connection&)>& work) override {
    auto lease = pool_.acquire();
    try {
      work(*lease);
    } catch (...) {
      // A connection that is still healthy after work throws goes back to the pool through the
      // lease's destructor; only a broken one is discarded.
      if (!lease->healthy()) lease.discard();
      throw;
    }
  }

  void transaction(const std::function<void(Connection&)>& work) override {
    auto lease = pool_.acquire();
    try {
      // BEGIN is inside the try, so a failure there also passes through the rollback handling
      // below.
      lease->exec("BEGIN");
      work(*lease);
      lease->exec("COMMIT");
    } catch (...) {
      // ROLLBACK is tried only on a live connection. If the connection is broken, or ROLLBACK
      // fails as well, the connection is dropped so no later user inherits an open transaction.
      // The original exception is then rethrown.
      try {
        if (lease->healthy()) {
          lease->exec("ROLLBACK");
        } else {
          lease.discard();
        }
      } catch (...) {
        lease.discard();
      }
      throw;
    }
  }

 private:
  Pool<PgConnection> pool_;
};

}  // namespace

std::unique_ptr<Database> openPostgres(const std::string& conninfo, size_t poolSize) {
  return std::make_unique<PgDatabase>(conninfo, poolSize);
}

}  // namespace velmaro::db
