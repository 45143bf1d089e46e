// The durable outbound queue on the store file.
#include "gateway/gatewayOutbox.h"

#include "gateway/gatewayKannel.h"
#include "gateway/gatewayStore.h"
#include "util/unSMSParts.h"

#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <map>

namespace quorvel::gateway {

namespace {

const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS delivery_upstream (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  kind TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS outbox (
  message_id INTEGER PRIMARY KEY REFERENCES messages(id),
  state TEXT NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  next_try INTEGER NOT NULL DEFAULT 0,
  unsure_since INTEGER,
  upstream_status TEXT NOT NULL DEFAULT '',
  status_time TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS outbox_parts (
  message_id INTEGER NOT NULL REFERENCES outbox(message_id),
  part INTEGER NOT NULL,
  state TEXT NOT NULL,
  PRIMARY KEY (message_id, part)
) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS queue_for_upstream AFTER INSERT ON messages
WHEN (SELECT kind FROM delivery_upstream WHERE id = 1) = 'kannel'
BEGIN
  INSERT INTO outbox (message_id, state) VALUES (NEW.id, 'queued');
END;
)sql";

// The queue's own schema version, kept in outbox_schema so that it moves
// independently of the store's. 2: each message's time of acceptance and
// concatenation reference, a reference counter per number, and which parts
// went out with the report URL of the one static key.
// 3: each queued message's account, so that due messages are taken in
// turns across accounts from an index.
constexpr int kOutboxVersion = 3;

const char* const kToVersion2 = R"sql(
ALTER TABLE outbox ADD COLUMN queued_at INTEGER;
ALTER TABLE outbox ADD COLUMN reference INTEGER;
ALTER TABLE outbox_parts ADD COLUMN static_key INTEGER NOT NULL DEFAULT 0;
UPDATE outbox SET queued_at = CAST(strftime('%s', (SELECT time FROM messages WHERE id = message_id)) AS INTEGER);
UPDATE outbox_parts SET static_key = 1 WHERE state <> 'queued';
CREATE INDEX outbox_by_age ON outbox (state, queued_at);
CREATE TABLE outbox_references (
  number TEXT PRIMARY KEY,
  last INTEGER NOT NULL
) WITHOUT ROWID;
DROP TRIGGER queue_for_upstream;
CREATE TRIGGER queue_for_upstream AFTER INSERT ON messages
WHEN (SELECT kind FROM delivery_upstream WHERE id = 1) = 'kannel'
BEGIN
  INSERT INTO outbox (message_id, state, queued_at)
  VALUES (NEW.id, 'queued', CAST(strftime('%s', NEW.time) AS INTEGER));
END;
)sql";

const char* const kToVersion3 = R"sql(
ALTER TABLE outbox ADD COLUMN account_id INTEGER;
UPDATE outbox SET account_id = (SELECT account_id FROM messages WHERE id = message_id);
DROP INDEX IF EXISTS outbox_by_state;
CREATE INDEX outbox_by_account ON outbox (state, account_id);
DROP TRIGGER queue_for_upstream;
CREATE TRIGGER queue_for_upstream AFTER INSERT ON messages
WHEN (SELECT kind FROM delivery_upstream WHERE id = 1) = 'kannel'
BEGIN
  INSERT INTO outbox (message_id, state, queued_at, account_id)
  VALUES (NEW.id, 'queued', CAST(strftime('%s', NEW.time) AS INTEGER), NEW.account_id);
END;
)sql";

constexpr int kBusyTimeoutMs = 10000;

// How far each part state has come; a report never moves a part back.
int rank(const std::string& state) {
  if (state == delivery::queued) return 0;
  if (state == delivery::unsure) return 1;
  if (state == delivery::handedOver) return 2;
  if (state == delivery::delivered) return 3;
  return 4; // failed
}

// The handset's word is the last: a part reported delivered or failed
// keeps it, whatever report follows.
bool lastWord(const std::string& state) { return state == delivery::delivered || state == delivery::failed; }

} // namespace

const char* outboxSchema() { return kSchema; }

std::string utcText(std::int64_t t) {
  const std::time_t time = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&time, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// One connection and the few statements the queue needs.
class Outbox::Db {
public:
  explicit Db(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
      const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw StoreError("cannot open the store " + path + ": " + why);
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    exec("PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL;");
    migrate();
  }
  ~Db() {
    for (auto& [sql, c] : cache_) sqlite3_finalize(c.stmt);
    sqlite3_close(db_);
  }

  void exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string why = message ? message : sqlite3_errmsg(db_);
      sqlite3_free(message);
      throw StoreError(why);
    }
  }

  // A statement with its values bound; step() walks the rows. Statements
  // are prepared once per connection and reset after each use, since a
  // claim runs the same few thousands of times.
  class Query {
  public:
    Query(sqlite3* db, sqlite3_stmt* stmt, bool* busy) : db_(db), stmt_(stmt), busy_(busy) {}
    ~Query() {
      if (!stmt_) return;
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
      if (busy_) *busy_ = false;
      else sqlite3_finalize(stmt_);
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    Query(Query&& o) noexcept : db_(o.db_), stmt_(o.stmt_), busy_(o.busy_) { o.stmt_ = nullptr; }
    Query& bind(int i, std::int64_t v) { return check(sqlite3_bind_int64(stmt_, i, v)); }
    Query& bind(int i, const std::string& v) {
      return check(sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    }
    bool step() {
      const int rc = sqlite3_step(stmt_);
      if (rc == SQLITE_ROW) return true;
      if (rc != SQLITE_DONE) throw StoreError(sqlite3_errmsg(db_));
      return false;
    }
    std::int64_t integer(int c) { return sqlite3_column_int64(stmt_, c); }
    bool null(int c) { return sqlite3_column_type(stmt_, c) == SQLITE_NULL; }
    std::string text(int c) {
      const auto* p = sqlite3_column_text(stmt_, c);
      return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, c)))
               : std::string();
    }

  private:
    Query& check(int rc) {
      if (rc != SQLITE_OK) throw StoreError(sqlite3_errmsg(db_));
      return *this;
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    bool* busy_;  // the cache's mark while borrowed; null for a statement of its own
  };

  // The cached statement for \p sql (a literal: its address is the key), or
  // one of its own while the cached one is in use further up.
  Query query(const char* sql) {
    Cached& c = cache_[sql];
    if (c.stmt && !c.busy) {
      c.busy = true;
      return Query(db_, c.stmt, &c.busy);
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) throw StoreError(sqlite3_errmsg(db_));
    if (c.stmt) return Query(db_, stmt, nullptr);
    c.stmt = stmt;
    c.busy = true;
    return Query(db_, stmt, &c.busy);
  }
  int changes() { return sqlite3_changes(db_); }

  // BEGIN IMMEDIATE ... COMMIT, rolled back when left by an exception.
  class Write {
  public:
    explicit Write(Db& db) : db_(db) { db_.exec("BEGIN IMMEDIATE"); }
    ~Write() {
      if (!done_) try {
          db_.exec("ROLLBACK");
        } catch (const StoreError&) {
        }
    }
    void commit() {
      db_.exec("COMMIT");
      done_ = true;
    }

  private:
    Db& db_;
    bool done_ = false;
  };

  std::string partState(std::int64_t id, int part) {
    Query q = query("SELECT state FROM outbox_parts WHERE message_id = ? AND part = ?");
    q.bind(1, id).bind(2, part);
    return q.step() ? q.text(0) : std::string();
  }

  void setPart(std::int64_t id, int part, const std::string& state) {
    query("UPDATE outbox_parts SET state = ? WHERE message_id = ? AND part = ?").bind(1, state).bind(2, id).bind(3, part).step();
  }

  // The message's state follows from its parts: any failed part fails it,
  // an unconfirmed part holds it, a queued part keeps it queued, all
  // delivered delivers it, and otherwise the upstream has all of it. A
  // message given up stays failed.
  // The upstream's last word recorded for message \p id.
  std::string said(std::int64_t id) {
    Query q = query("SELECT upstream_status FROM outbox WHERE message_id = ?");
    return q.bind(1, id).step() ? q.text(0) : std::string();
  }

  void settle(std::int64_t id, const std::string& status, const std::string& time, std::int64_t now) {
    Query current = query("SELECT state FROM outbox WHERE message_id = ?");
    if (!current.bind(1, id).step()) return;
    std::string state = current.text(0);
    if (state != delivery::failed) {
      int total = 0, worst = 4, failed = 0, unsure = 0;
      Query parts = query("SELECT state FROM outbox_parts WHERE message_id = ?");
      parts.bind(1, id);
      while (parts.step()) {
        const int r = rank(parts.text(0));
        ++total;
        failed += r == 4;
        unsure += r == 1;
        if (r < worst) worst = r;
      }
      if (total == 0) worst = 0;
      static const char* const byRank[] = {delivery::queued, delivery::unsure, delivery::handedOver,
                                           delivery::delivered, delivery::delivered};
      state = failed ? delivery::failed : unsure ? delivery::unsure : byRank[worst];
    }
    query("UPDATE outbox SET state = ?, upstream_status = ?, status_time = ?, "
          "unsure_since = CASE WHEN ? = 'unconfirmed' THEN coalesce(unsure_since, ?) ELSE NULL END "
          "WHERE message_id = ?")
        .bind(1, state).bind(2, status).bind(3, time).bind(4, state).bind(5, now).bind(6, id).step();
  }

  // Fails message \p id and returns what it cost to its account, which
  // never grows past kMaxCredits; false when it had failed already.
  bool giveUp(std::int64_t id, const std::string& status, std::int64_t now) {
    {
      Query q = query("SELECT state FROM outbox WHERE message_id = ?");
      if (!q.bind(1, id).step() || q.text(0) == delivery::failed) return false;
    }
    query("UPDATE outbox SET state = 'failed', upstream_status = ?, status_time = ? WHERE message_id = ?")
        .bind(1, status).bind(2, utcText(now)).bind(3, id).step();
    query("UPDATE accounts SET credits = min(credits + (SELECT cost FROM messages WHERE id = ?1), ?2) "
          "WHERE unlimited = 0 AND id = (SELECT account_id FROM messages WHERE id = ?1)")
        .bind(1, id).bind(2, kMaxCredits).step();
    return true;
  }

  // The state of each part of message \p id, \p count parts created queued
  // the first time.
  std::vector<std::string> partStates(std::int64_t id, std::size_t count) {
    bool has = false;
    {
      Query q = query("SELECT 1 FROM outbox_parts WHERE message_id = ? LIMIT 1");
      has = q.bind(1, id).step();
    }
    if (!has)
      for (std::size_t part = 1; part <= count; ++part)
        query("INSERT INTO outbox_parts (message_id, part, state) VALUES (?, ?, 'queued')")
            .bind(1, id).bind(2, static_cast<std::int64_t>(part)).step();
    std::vector<std::string> states;
    Query q = query("SELECT state FROM outbox_parts WHERE message_id = ? ORDER BY part");
    q.bind(1, id);
    while (q.step()) states.push_back(q.text(0));
    return states;
  }

  // See Outbox::reference; inside the caller's transaction.
  std::optional<std::uint16_t> reference(std::int64_t id, const std::string& number) {
    {
      Query given = query("SELECT reference, EXISTS (SELECT 1 FROM outbox_parts WHERE message_id = ?1) "
                          "FROM outbox WHERE message_id = ?1");
      if (!given.bind(1, id).step()) throw StoreError("message " + std::to_string(id) + " is not queued");
      if (!given.null(0)) return static_cast<std::uint16_t>(given.integer(0));
      // Parts filed by an earlier gateway went out with the 8-bit id & 0xFF;
      // the rest of them must carry the same.
      if (given.integer(1)) return std::nullopt;
    }
    // The number's counter starts anywhere, so a store made afresh does not
    // begin where a lost one began.
    std::int64_t reference = 0;
    {
      Query next = query("INSERT INTO outbox_references (number, last) VALUES (?, abs(random() % 65536)) "
                         "ON CONFLICT (number) DO UPDATE SET last = (last + 1) % 65536 RETURNING last");
      next.bind(1, number).step();
      reference = next.integer(0);
      while (next.step()) {
      }
    }
    query("UPDATE outbox SET reference = ? WHERE message_id = ?").bind(1, reference).bind(2, id).step();
    return static_cast<std::uint16_t>(reference);
  }

  // Due messages in turns across accounts, each account's oldest first,
  // until they hold \p mostParts parts; starts after \p afterAccount.
  std::vector<ClaimedMessage> takeInTurns(std::int64_t now, std::size_t mostParts, std::int64_t afterAccount) {
    std::vector<std::int64_t> accounts;
    {
      // One index seek per account rather than a walk over every queued message.
      Query q = query("WITH RECURSIVE a(id) AS ("
                      "SELECT min(account_id) FROM outbox WHERE state = 'queued' UNION ALL "
                      "SELECT (SELECT min(account_id) FROM outbox WHERE state = 'queued' AND account_id > a.id) "
                      "FROM a WHERE a.id IS NOT NULL) SELECT id FROM a WHERE id IS NOT NULL");
      while (q.step()) accounts.push_back(q.integer(0));
    }
    const auto next = std::upper_bound(accounts.begin(), accounts.end(), afterAccount);
    std::rotate(accounts.begin(), next, accounts.end());
    // Each account in a claim takes at least one part.
    if (accounts.size() > mostParts) accounts.resize(mostParts);
    std::vector<Query> cursors;
    cursors.reserve(accounts.size());
    for (std::int64_t account : accounts) {
      cursors.push_back(query("SELECT o.message_id, m.recipient, m.text, o.attempts FROM outbox o "
                              "JOIN messages m ON m.id = o.message_id WHERE o.state = 'queued' "
                              "AND o.account_id = ? AND o.next_try <= ? ORDER BY o.message_id"));
      cursors.back().bind(1, account).bind(2, now);
    }
    std::vector<ClaimedMessage> taken;
    std::vector<bool> drained(accounts.size(), false);
    std::size_t parts = 0, live = accounts.size();
    while (parts < mostParts && live > 0) {
      for (std::size_t i = 0; i < cursors.size() && parts < mostParts; ++i) {
        if (drained[i]) continue;
        Query& c = cursors[i];
        if (!c.step()) {
          drained[i] = true;
          --live;
          continue;
        }
        ClaimedMessage m;
        m.message = {c.integer(0), c.text(1), c.text(2), static_cast<int>(c.integer(3))};
        m.account = accounts[i];
        m.total = splitSmsParts(m.message.text).size();
        parts += std::max<std::size_t>(m.total, 1);
        taken.push_back(std::move(m));
      }
    }
    return taken;
  }

private:
  // Brings the queue's tables of an older gateway (or the store's first
  // form of them) up to kOutboxVersion, in one transaction.
  void migrate() {
    Write tx(*this);
    exec("CREATE TABLE IF NOT EXISTS outbox_schema (version INTEGER NOT NULL)");
    Query q = query("SELECT max(version) FROM outbox_schema");
    const std::int64_t found = q.step() && !q.null(0) ? q.integer(0) : 1;
    if (found > kOutboxVersion)
      throw StoreError("the queue was written by a newer gateway (version " + std::to_string(found) + ")");
    if (found < 2) exec(kToVersion2);
    if (found < 3) exec(kToVersion3);
    const std::string version = std::to_string(kOutboxVersion);
    exec(("DELETE FROM outbox_schema; INSERT INTO outbox_schema VALUES (" + version + ")").c_str());
    tx.commit();
  }

  struct Cached {
    sqlite3_stmt* stmt = nullptr;
    bool busy = false;
  };
  sqlite3* db_ = nullptr;
  std::map<const char*, Cached> cache_;
};

Outbox::Outbox(const std::string& storePath) : db_(std::make_unique<Db>(storePath)) {}

Outbox::~Outbox() = default;

void Outbox::setUpstream(const std::string& kind) {
  std::lock_guard lock(mutex_);
  db_->query("INSERT INTO delivery_upstream (id, kind) VALUES (1, ?) ON CONFLICT (id) DO UPDATE SET kind = excluded.kind")
      .bind(1, kind)
      .step();
}

std::vector<QueuedMessage> Outbox::due(std::int64_t now, std::size_t limit) {
  std::lock_guard lock(mutex_);
  auto q = db_->query("SELECT o.message_id, m.recipient, m.text, o.attempts FROM outbox o "
                      "JOIN messages m ON m.id = o.message_id "
                      "WHERE o.state = 'queued' AND o.next_try <= ? ORDER BY o.message_id LIMIT ?");
  q.bind(1, now).bind(2, static_cast<std::int64_t>(limit));
  std::vector<QueuedMessage> out;
  while (q.step()) out.push_back({q.integer(0), q.text(1), q.text(2), static_cast<int>(q.integer(3))});
  return out;
}

std::vector<ClaimedMessage> Outbox::claim(std::int64_t now, std::size_t mostParts, std::int64_t afterAccount,
                                          std::size_t partLimit) {
  std::lock_guard lock(mutex_);
  Db::Write tx(*db_);
  const std::string time = utcText(now);
  std::vector<ClaimedMessage> claimed;
  for (ClaimedMessage& m : db_->takeInTurns(now, mostParts, afterAccount)) {
    const std::int64_t id = m.message.id;
    if (m.total > partLimit) {
      db_->giveUp(id, "too long for SMS: " + std::to_string(m.total) + " parts, at most " + std::to_string(partLimit),
                  now);
      continue;
    }
    // Before the parts exist: a message whose parts an earlier gateway
    // filed has none of this gateway's references.
    if (m.total > 1) m.reference = db_->reference(id, kannelNumber(m.message.recipient));
    const std::vector<std::string> states = db_->partStates(id, m.total);
    for (std::size_t i = 0; i < states.size() && i < m.total; ++i)
      if (states[i] == delivery::queued) {
        m.parts.push_back(static_cast<int>(i + 1));
        db_->setPart(id, static_cast<int>(i + 1), delivery::unsure);
      }
    if (m.parts.empty()) {
      // Queued with nothing left to send: its parts' state is the message's.
      db_->settle(id, db_->said(id), time, now);
      continue;
    }
    db_->settle(id, "sending part " + std::to_string(m.parts.front()), time, now);
    claimed.push_back(std::move(m));
  }
  tx.commit();
  return claimed;
}

void Outbox::record(const std::vector<HandOverRecord>& records, std::int64_t now) {
  std::lock_guard lock(mutex_);
  Db::Write tx(*db_);
  const std::string time = utcText(now);
  for (const HandOverRecord& r : records) {
    // Kannel's report can overtake its own answer to the hand-over: a part
    // already reported on keeps the report's word, and so does the message.
    bool overtaken = false;
    for (int part : r.handedOver) {
      const int was = rank(db_->partState(r.id, part));
      if (was < rank(delivery::handedOver)) db_->setPart(r.id, part, delivery::handedOver);
      overtaken = overtaken || was > rank(delivery::handedOver);
    }
    for (int part : r.unsent) db_->setPart(r.id, part, delivery::queued);
    if (r.refused) {
      db_->setPart(r.id, r.refused, delivery::queued);
      db_->query("UPDATE outbox SET attempts = attempts + 1, next_try = ? WHERE message_id = ?")
          .bind(1, r.nextTry).bind(2, r.id).step();
    }
    db_->settle(r.id, overtaken ? db_->said(r.id) : r.status, time, now);
    if (!r.refused || r.attemptCap <= 0) continue;
    std::int64_t attempts = 0;
    {
      auto q = db_->query("SELECT attempts FROM outbox WHERE message_id = ?");
      attempts = q.bind(1, r.id).step() ? q.integer(0) : 0;
    }
    if (attempts >= r.attemptCap)
      db_->giveUp(r.id, "given up after " + std::to_string(attempts) + " attempts: " + r.status, now);
  }
  tx.commit();
}

std::vector<std::string> Outbox::parts(std::int64_t id, std::size_t count) {
  std::lock_guard lock(mutex_);
  Db::Write tx(*db_);
  std::vector<std::string> states = db_->partStates(id, count);
  tx.commit();
  return states;
}

void Outbox::markSending(std::int64_t id, int part, std::int64_t now) {
  std::lock_guard lock(mutex_);
  Db::Write tx(*db_);
  db_->setPart(id, part, delivery::unsure);
  db_->settle(id, "sending part " + std::to_string(part), utcText(now), now);
  tx.commit();
}

void Outbox::markHandedOver(std::int64_t id, int part, const std::string& status, std::int64_t now) {
  std::lock_guard lock(mutex_);
  Db::Write tx(*db_);
  // Kannel's report can overtake its own answer to the hand-over: a part
  // already reported on keeps the report's word.
  if (rank(db_->partState(id, part)) >= rank(delivery::handedOver)) return;
  db_->setPart(id, part, delivery::handedOver);
  db_->settle(id, status, utcText(now), now);
  tx.commit();
}

int Outbox::markRetry(std::int64_t id, int part, const std::string& status, std::int64_t nextTry, std::int64_t now) {
  std::lock_guard lock(mutex_);
  Db::Write tx(*db_);
  db_->setPart(id, part, delivery::queued);
  db_->query("UPDATE outbox SET attempts = attempts + 1, next_try = ? WHERE message_id = ?").bind(1, nextTry).bind(2, id).step();
  db_->settle(id, status, utcText(now), now);
  auto q = db_->query("SELECT attempts FROM outbox WHERE message_id = ?");
  const int attempts = q.bind(1, id).step() ? static_cast<int>(q.integer(0)) : 0;
  tx.commit();
  return attempts;
}

void Outbox::markNotSent(std::int64_t id, int part, const std::string& status, std::int64_t now) {
  std::lock_guard lock(mutex_);
  Db::Write tx(*db_);
  db_->setPart(id, part, delivery::queued);
  db_->settle(id, status, utcText(now), now);
  tx.commit();
}

std::vector<std::int64_t> Outbox::expired(std::int64_t acceptedBefore, std::size_t limit) {
  std::lock_guard lock(mutex_);
  auto q = db_->query("SELECT message_id FROM outbox WHERE state = 'queued' AND queued_at < ? "
                      "ORDER BY queued_at LIMIT ?");
  q.bind(1, acceptedBefore).bind(2, static_cast<std::int64_t>(limit));
  std::vector<std::int64_t> ids;
  while (q.step()) ids.push_back(q.integer(0));
  return ids;
}

std::optional<std::uint16_t> Outbox::reference(std::int64_t id, const std::string& number) {
  std::lock_guard lock(mutex_);
  Db::Write tx(*db_);
  const std::optional<std::uint16_t> reference = db_->reference(id, number);
  tx.commit();
  return reference;
}

bool Outbox::takesStaticKey(std::int64_t id, int part) {
  std::lock_guard lock(mutex_);
  auto q = db_->query("SELECT static_key FROM outbox_parts WHERE message_id = ? AND part = ?");
  return q.bind(1, id).bind(2, part).step() && q.integer(0) == 1;
}

void Outbox::note(std::int64_t id, const std::string& status, std::int64_t now) {
  std::lock_guard lock(mutex_);
  Db::Write tx(*db_);
  db_->settle(id, status, utcText(now), now);
  tx.commit();
}

void Outbox::giveUp(std::int64_t id, const std::string& status, std::int64_t now) {
  std::lock_guard lock(mutex_);
  Db::Write tx(*db_);
  if (db_->giveUp(id, status, now)) tx.commit();
}

int Outbox::expireUnconfirmed(std::int64_t before, std::int64_t now) {
  std::lock_guard lock(mutex_);
  auto q = db_->query("UPDATE outbox SET state = 'failed', status_time = ?, upstream_status = "
                      "'no answer from Kannel and no report: not sent again' "
                      "WHERE state = 'unconfirmed' AND unsure_since < ?");
  q.bind(1, utcText(now)).bind(2, before).step();
  return db_->changes();
}

bool Outbox::report(std::int64_t id, int part, int type, const std::string& status, const std::string& time) {
  std::lock_guard lock(mutex_);
  Db::Write tx(*db_);
  const std::string current = db_->partState(id, part);
  if (current.empty()) return false;
  if (lastWord(current)) return true;
  std::string next = current;
  if (type & 1) next = delivery::delivered;
  else if (type & (2 | 16)) next = delivery::failed;
  else if (type & (4 | 8)) next = delivery::handedOver;
  // A report that moves nothing on (a late "taken by the SMSC" after
  // "delivered") keeps the more telling word already recorded.
  if (rank(next) <= rank(current)) return true;
  db_->setPart(id, part, next);
  db_->settle(id, status, time, std::time(nullptr));
  tx.commit();
  return true;
}

std::string Outbox::state(std::int64_t id) {
  std::lock_guard lock(mutex_);
  auto q = db_->query("SELECT state FROM outbox WHERE message_id = ?");
  return q.bind(1, id).step() ? q.text(0) : std::string();
}

} // namespace quorvel::gateway
