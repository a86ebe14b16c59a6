// The core's door to the local queue database. The patient, dispensary and
// doctor code reach zvqy_patient, zvqy_dispensary and zvqy_doctor only
// through the program's ILocalDb, so the HIS connection manager can stand
// behind it (its qy_query with the local-database lock) while tests and
// tools point it straight at a ZV_TriageDB.
//
// Every value goes in as a bound parameter.
#pragma once
#include <functional>

#include "ZV_TriageDB.h"
#include "ss_db.h"

class ILocalDb {
 public:
  virtual ~ILocalDb() = default;
  // A query under the local-database lock: the row count (0 with *out NULL
  // when no row came), or -1 with *out NULL. The caller frees *out.
  virtual int Query(const char* sql, const ss_db_param* params, int count,
                    SS_DB_RESULT** out) = 0;
  // A statement on the database's execute operation: the changed-row count,
  // or -1.
  virtual int Execute(const char* sql, const ss_db_param* params, int count) = 0;
  // Runs `body` as one transaction with the database held, so no other
  // thread's statement lands inside it: committed when body returns true,
  // rolled back otherwise. True when committed.
  virtual bool Transaction(const std::function<bool()>& body) = 0;
};

// ILocalDb straight on a ZV_TriageDB (not owned).
class CTriageLocalDb final : public ILocalDb {
 public:
  explicit CTriageLocalDb(ZV_TriageDB* db) : db_(db) {}
  int Query(const char* sql, const ss_db_param* params, int count, SS_DB_RESULT** out) override;
  int Execute(const char* sql, const ss_db_param* params, int count) override;
  bool Transaction(const std::function<bool()>& body) override;
  ZV_TriageDB* db() const { return db_; }

 private:
  ZV_TriageDB* db_;
};

// Runs `body` as one transaction on `db`, held (ZV_TriageDB lock) from
// begin to commit or rollback: committed when body returns true. True when
// committed; false, body not run, when the transaction could not begin.
bool RunTransaction(ZV_TriageDB* db, const std::function<bool()>& body);

// Replaces one row of `table` on `db`: deletes the rows whose `key_column`
// is `key`, then inserts `row` into `columns` ("A,B,C", as many as `count`),
// both in one transaction so that a failed insert keeps the old row. 1; 0
// on failure or for a null db. Table and column names are the program's
// own constants.
int ReplaceRow(ZV_TriageDB* db, const char* table, const char* key_column, const char* key,
               const char* columns, const ss_db_param* row, int count);

// The program's local database (null until set). Not owned; whoever sets it
// resets it to null before freeing it. Setting it (even to the same object)
// starts a new database generation: what the core remembers about handed
// out ids and tickets belongs to one generation.
ILocalDb* GetLocalDb();
void SetLocalDb(ILocalDb* db);
unsigned long LocalDbGeneration();

// Helpers over GetLocalDb(): -1 without a database.
int LocalQuery(const char* sql, const ss_db_param* params, int count, SS_DB_RESULT** out);
int LocalExecute(const char* sql, const ss_db_param* params, int count);
