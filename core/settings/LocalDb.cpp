/*
 * Gives the core one replaceable database pointer and runs its statements through it. LocalQuery
 * and LocalExecute load the pointer on each call and forward to the ILocalDb found there;
 * CTriageLocalDb is the one that passes calls straight to a ZV_TriageDB's function pointers. The
 * pointer and the generation counter are atomics shared by all threads. Transactions and
 * ReplaceRow both go through RunTransaction, which holds the database lock throughout.
 */
#include "LocalDb.h"

#include <atomic>
#include <string>

namespace {
std::atomic<ILocalDb*> g_local_db{nullptr};
std::atomic<unsigned long> g_generation{0};
}  // namespace

int CTriageLocalDb::Query(const char* sql, const ss_db_param* params, int count,
                          SS_DB_RESULT** out) {
  // Cleared before the null check, so the caller can free or test *out even when -1 comes back.
  if (out) *out = nullptr;
  if (!db_) return -1;
  return db_->query_params(db_, sql, params, count, out);
}

int CTriageLocalDb::Execute(const char* sql, const ss_db_param* params, int count) {
  if (!db_) return -1;
  return db_->execute_params(db_, sql, params, count);
}

bool RunTransaction(ZV_TriageDB* db, const std::function<bool()>& body) {
  db->lock(db);
  bool ok = db->begin(db) == 0;
  if (ok) {
    ok = body();
    if (ok) ok = db->commit(db) == 0;
    // Reached when body returned false and also when the commit failed, so the transaction is
    // closed before the lock is released.
    if (!ok) db->rollback(db);
  }
  db->unlock(db);
  return ok;
}

bool CTriageLocalDb::Transaction(const std::function<bool()>& body) {
  return db_ && RunTransaction(db_, body);
}

ILocalDb* GetLocalDb() { return g_local_db.load(std::memory_order_acquire); }

void SetLocalDb(ILocalDb* db) {
  // Counted up before the pointer is published: a thread that sees the new pointer also sees the
  // new generation.
  g_generation.fetch_add(1, std::memory_order_acq_rel);
  g_local_db.store(db, std::memory_order_release);
}

unsigned long LocalDbGeneration() { return g_generation.load(std::memory_order_acquire); }

int LocalQuery(const char* sql, const ss_db_param* params, int count, SS_DB_RESULT** out) {
  if (out) *out = nullptr;
  ILocalDb* db = GetLocalDb();
  return db ? db->Query(sql, params, count, out) : -1;
}

int LocalExecute(const char* sql, const ss_db_param* params, int count) {
  ILocalDb* db = GetLocalDb();
  return db ? db->Execute(sql, params, count) : -1;
}

int ReplaceRow(ZV_TriageDB* db, const char* table, const char* key_column, const char* key,
               const char* columns, const ss_db_param* row, int count) {
  if (!db) return 0;
  const std::string remove = std::string("delete from ") + table + " where " + key_column + " = ?";
  std::string insert = std::string("insert into ") + table + " (" + columns + ") values (";
  // One placeholder per bound value: count 3 gives "?,?,?".
  for (int i = 0; i < count; ++i) insert += i ? ",?" : "?";
  insert += ")";
  const ss_db_param key_param[] = {ss_db_text(key)};
  bool ok = RunTransaction(db, [&] {
    // A delete that finds no row returns 0 and passes, so a new key is simply inserted; -1 skips
    // the insert and rolls back.
    return db->execute_params(db, remove.c_str(), key_param, 1) >= 0 &&
           db->execute_params(db, insert.c_str(), row, count) >= 0;
  });
  return ok ? 1 : 0;
}
