// The HIS option: defaults, setter slots, the URL of each database type and
// the ODBC data source it registers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ZV_HisOption.h"
#include "platform/paths.h"
#include "ss_log.h"
#include "ss_winapi.h"
#include "support/mariadb.h"
#include "support/odbc_ini.h"
#include "support/temp_home.h"

namespace {

class HisOption : public rx::test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    ASSERT_EQ(ss_log_init(path("log/his.log").c_str()), 0);
    ss_log_set_level(SS_LOG_LEVEL_DEBUG);
    odbc_.emplace();
    RX_NEED_SERVICE(odbc_->problem().empty(), odbc_->problem());
  }
  void TearDown() override {
    ZV_HisOption_free(opt_);
    ZV_HisOption_destroy();
    ss_log_close();
    odbc_.reset();
    TempHome::TearDown();
  }
  std::string log() { return read_file(path("log/his.log")); }
  bool logged(const std::string& line) { return log().find("| " + line) != std::string::npos; }
  std::string url() { return ZV_HisOption_url(opt_) ? ZV_HisOption_url(opt_) : "<none>"; }

  ZV_HisOption* opt_ = nullptr;
  std::optional<rx::test::PrivateOdbcIni> odbc_;
};

TEST_F(HisOption, NewOptionHasTheDefaultsInFieldOrder) {
  opt_ = ZV_HisOption_new();
  ASSERT_NE(opt_, nullptr);
  EXPECT_EQ(opt_->outpatient, 0);
  EXPECT_EQ(opt_->inpatient, 0);
  EXPECT_EQ(opt_->inspection, 0);
  EXPECT_EQ(opt_->dispensary, 0);
  EXPECT_EQ(opt_->dashboard, 0);
  EXPECT_EQ(opt_->sign_state, 0);
  EXPECT_EQ(opt_->his_variant, 0);
  EXPECT_EQ(opt_->charset, 1);
  EXPECT_EQ(opt_->source_kind, 0);
  EXPECT_EQ(opt_->source_param, nullptr);
  EXPECT_EQ(opt_->time_format_kind, 0);
  EXPECT_STREQ(opt_->time_format, "%Y-%m-%d %H:%M:%S");
  EXPECT_EQ(opt_->time_text_length, 19);
  EXPECT_EQ(opt_->date_length, 10);
  EXPECT_EQ(opt_->update_interval, 10);
  EXPECT_EQ(opt_->max_records, 3000);
  EXPECT_EQ(opt_->start_time, nullptr);
  for (int i = 0; i < ZV_HIS_SET_SLOTS; ++i) EXPECT_NE(opt_->set[i], nullptr) << i;
  // The fields lie in the order the record is shared in.
  EXPECT_LT(offsetof(ZV_HisOption, outpatient), offsetof(ZV_HisOption, sign_state));
  EXPECT_LT(offsetof(ZV_HisOption, dashboard), offsetof(ZV_HisOption, sign_state));
  EXPECT_LT(offsetof(ZV_HisOption, sign_state), offsetof(ZV_HisOption, his_variant));
  EXPECT_LT(offsetof(ZV_HisOption, source_param), offsetof(ZV_HisOption, time_format_kind));
  EXPECT_LT(offsetof(ZV_HisOption, max_records), offsetof(ZV_HisOption, start_time));
  EXPECT_LT(offsetof(ZV_HisOption, start_time), offsetof(ZV_HisOption, set));
}

struct SetterCase {
  int slot;
  int value;
  int rc;
  int ZV_HisOption::*field;
  int expect;        // field afterwards
  const char* line;  // ERROR line, or nullptr for none
};

TEST_F(HisOption, SetterSlotsCheckTheirValues) {
  const SetterCase cases[] = {
      {0, 1, 0, &ZV_HisOption::outpatient, 1, nullptr},
      {1, 1, 0, &ZV_HisOption::inpatient, 1, nullptr},
      {2, 1, 0, &ZV_HisOption::inspection, 1, nullptr},
      {3, 3, 0, &ZV_HisOption::dispensary, 3, nullptr},
      {4, 1, 0, &ZV_HisOption::dashboard, 1, nullptr},
      {5, 10, 0, &ZV_HisOption::update_interval, 10, nullptr},
      {5, 120, 0, &ZV_HisOption::update_interval, 120, nullptr},
      {5, 9, -1, &ZV_HisOption::update_interval, 10, "HIS update interval must be in [10 ~ 120]\n"},
      {5, 121, -1, &ZV_HisOption::update_interval, 10, "HIS update interval must be in [10 ~ 120]\n"},
      {6, 0, 0, &ZV_HisOption::max_records, 0, nullptr},
      {6, 500, 0, &ZV_HisOption::max_records, 500, nullptr},
      {6, -1, -1, &ZV_HisOption::max_records, 3000, "HIS Max records must >= 0 \n"},
      {7, 0, 0, &ZV_HisOption::charset, 0, nullptr},
      {7, 3, 0, &ZV_HisOption::charset, 3, nullptr},
      {7, 4, -1, &ZV_HisOption::charset, 1, "Unknow charset[4]\n"},
      {7, -1, -1, &ZV_HisOption::charset, 1, "Unknow charset[-1]\n"},
      {9, 2, 0, &ZV_HisOption::his_variant, 2, nullptr},
      {10, 4, 0, &ZV_HisOption::sign_state, 4, nullptr},
  };
  for (const auto& c : cases) {
    ZV_HisOption* o = ZV_HisOption_new();
    ASSERT_NE(o, nullptr);
    size_t before = log().size();
    EXPECT_EQ(o->set[c.slot](o, &c.value), c.rc) << c.slot << " " << c.value;
    EXPECT_EQ(o->*c.field, c.expect) << c.slot << " " << c.value;
    std::string added = log().substr(before);
    if (c.line) {
      EXPECT_NE(added.find("|ERROR |"), std::string::npos) << added;
      EXPECT_NE(added.find(std::string("ZV_HisOption.cpp->") ), std::string::npos) << added;
      EXPECT_NE(added.find(std::string("| ") + c.line), std::string::npos) << added;
    } else {
      EXPECT_EQ(added, "") << c.slot;
    }
    ZV_HisOption_free(o);
  }
}

TEST_F(HisOption, StartTimeNeedsAFullTimeText) {
  opt_ = ZV_HisOption_new();
  size_t before = log().size();
  EXPECT_EQ(opt_->set[8](opt_, "2026-03-03 09:05"), -1);
  EXPECT_EQ(opt_->start_time, nullptr);
  EXPECT_EQ(opt_->set[8](opt_, nullptr), -1);
  EXPECT_EQ(opt_->set[8](nullptr, "2026-03-03 09:05:07"), -1);
  EXPECT_EQ(log().size(), before);
  EXPECT_EQ(opt_->set[8](opt_, "2026-03-03 09:05:07"), 0);
  ASSERT_NE(opt_->start_time, nullptr);
  EXPECT_STREQ(opt_->start_time, "2026-03-03 09:05:07");

  // Stored in the option's own time format, replacing the earlier text.
  std::strcpy(opt_->time_format, "%Y%m%d%H%M%S");
  EXPECT_EQ(opt_->set[8](opt_, "2026-03-04 10:00:01"), 0);
  EXPECT_STREQ(opt_->start_time, "20260304100001");
  EXPECT_EQ(opt_->set[8](opt_, "2026-02-30 10:00:01"), -1);
  EXPECT_STREQ(opt_->start_time, "20260304100001");
}

TEST_F(HisOption, SetIntRefusesSlotsOutsideTheTable) {
  opt_ = ZV_HisOption_new();
  EXPECT_EQ(ZV_HisOption_setInt(opt_, 5, 60), 0);
  EXPECT_EQ(opt_->update_interval, 60);
  EXPECT_EQ(ZV_HisOption_setInt(opt_, 11, 1), -1);
  EXPECT_EQ(ZV_HisOption_setInt(opt_, -1, 1), -1);
  EXPECT_EQ(ZV_HisOption_setInt(nullptr, 0, 1), -1);
}

struct UrlCase {
  int type;
  const char* driver;
  const char* server;
  const char* url;
};

TEST_F(HisOption, EachDatabaseTypeGetsItsUrl) {
  const UrlCase cases[] = {
      {0, "SQLite3", "10.64.0.5", "odbc://DSN=ZVHISdsn;UID=his;PWD=s3cret;database=hisdata"},
      {1, "SQLite3", "10.64.0.5",
       "odbc://DSN=ZVHISdsn;NetworkAddress=10.64.0.5;UID=his;PWD=s3cret;database=hisdata;"
       "charset=cp850"},
      {2, "MariaDB Unicode", "10.64.0.5:3307", "mysql://his:s3cret@10.64.0.5:3307/hisdata"},
      {2, "MariaDB Unicode", "10.64.0.5", "mysql://his:s3cret@10.64.0.5/hisdata"},
      {3, "SQLite3", "ORCL", "odbc://DSN=ZVHISdsn;UID=his;PWD=s3cret;OSAuthent=0"},
  };
  for (const auto& c : cases) {
    ZV_HisOption* o = ZV_HisOption_newDBOption(c.driver, c.server, c.type, "his", "s3cret",
                                               "hisdata");
    ASSERT_NE(o, nullptr) << c.type << "\n" << log();
    EXPECT_EQ(o->source_kind, ZV_HIS_SOURCE_DB);
    EXPECT_EQ(ZV_HisOption_dbType(o), c.type);
    EXPECT_STREQ(ZV_HisOption_url(o), c.url);
    EXPECT_EQ(o->update_interval, 10);
    ZV_HisOption_free(o);
  }
  EXPECT_EQ(log().find("s3cret"), std::string::npos);
}

TEST_F(HisOption, DemoTypeNeedsNothingElseAndMakesItsFolder) {
  opt_ = ZV_HisOption_newDBOption(nullptr, nullptr, ZV_HIS_DB_DEMO, nullptr, nullptr, nullptr);
  ASSERT_NE(opt_, nullptr);
  EXPECT_EQ(url(), "sqlite://" + root() + "talkmesh/database/_HIS_DEMO_");
  struct stat st{};
  EXPECT_EQ(stat(path("talkmesh/database").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(HisOption, TypeMinusOneGivesNothing) {
  opt_ = ZV_HisOption_newDBOption("SQLite3", "10.64.0.5", -1, "his", "pw", "hisdata");
  EXPECT_EQ(opt_, nullptr);
  EXPECT_TRUE(logged("Invalid database connect parameters\n")) << log();
  opt_ = ZV_HisOption_newDBOption("SQLite3", "10.64.0.5", 5, "his", "pw", "hisdata");
  EXPECT_EQ(opt_, nullptr);
}

TEST_F(HisOption, MissingConnectParametersGiveNothing) {
  const char* v[4] = {"10.64.0.5", "his", "pw", "hisdata"};
  for (int missing = 0; missing < 4; ++missing) {
    for (const char* blank : {static_cast<const char*>(nullptr), ""}) {
      const char* a[4] = {v[0], v[1], v[2], v[3]};
      a[missing] = blank;
      EXPECT_EQ(ZV_HisOption_newDBOption("SQLite3", a[0], 0, a[1], a[2], a[3]), nullptr)
          << missing;
    }
  }
  EXPECT_TRUE(logged("Invalid database connect parameters\n"));
  // Oracle's URL has no database name, so it needs none.
  opt_ = ZV_HisOption_newDBOption("SQLite3", "ORCL", ZV_HIS_DB_ORACLE, "his", "pw", "");
  EXPECT_NE(opt_, nullptr);
}

TEST_F(HisOption, MysqlWithoutDriverGivesNothingAndNoDataSourceError) {
  opt_ = ZV_HisOption_newDBOption(nullptr, "10.64.0.5", ZV_HIS_DB_MYSQL, "his", "pw", "hisdata");
  EXPECT_EQ(opt_, nullptr);
  EXPECT_TRUE(logged("Invalid database connect parameters\n"));
  EXPECT_EQ(log().find("data source"), std::string::npos) << log();
}

TEST_F(HisOption, OdbcTypesWithoutDataSourceLogWhichKindFailed) {
  const char* kinds[] = {"SQL Server", "Sybase", nullptr, "Oracle"};
  for (int type : {0, 1, 3}) {
    for (const char* driver : {static_cast<const char*>(nullptr), "No Such Driver"}) {
      EXPECT_EQ(ZV_HisOption_newDBOption(driver, "10.64.0.5", type, "his", "pw", "hisdata"),
                nullptr);
      EXPECT_TRUE(logged(std::string("Create ") + kinds[type] +
                         " ODBC data source [ZVHISdsn] failed!\n"))
          << type << log();
    }
  }
}

TEST_F(HisOption, OdbcValuesWithSeparatorsAreBracedAndBraceClosersRefused) {
  opt_ = ZV_HisOption_newDBOption("SQLite3", "10.64.0.5", 0, "his", "a;DSN=other", "hisdata");
  ASSERT_NE(opt_, nullptr);
  EXPECT_EQ(url(), "odbc://DSN=ZVHISdsn;UID=his;PWD={a;DSN=other};database=hisdata");
  ZV_HisOption_free(opt_);
  opt_ = ZV_HisOption_newDBOption("SQLite3", "10.64.0.5", 0, " his", "pw", "his{data");
  ASSERT_NE(opt_, nullptr);
  EXPECT_EQ(url(), "odbc://DSN=ZVHISdsn;UID={ his};PWD=pw;database={his{data}");
  ZV_HisOption_free(opt_);
  opt_ = nullptr;
  for (int type : {0, 1, 3}) {
    EXPECT_EQ(ZV_HisOption_newDBOption("SQLite3", "10.64.0.5", type, "his", "x};UID=root", "db"),
              nullptr);
  }
  EXPECT_TRUE(logged("A value for the ODBC connection string holds '}'\n"));
  EXPECT_EQ(log().find("UID=root"), std::string::npos);
}

TEST_F(HisOption, MysqlValuesThatWouldNotParseBackAreRefused) {
  EXPECT_EQ(ZV_HisOption_newDBOption("MariaDB Unicode", "10.64.0.5", 2, "a:b", "pw", "db"),
            nullptr);
  EXPECT_EQ(ZV_HisOption_newDBOption("MariaDB Unicode", "10.64.0.5/x", 2, "his", "pw", "db"),
            nullptr);
  EXPECT_TRUE(logged("Invalid database connect parameters\n"));
  EXPECT_EQ(log().find("pw@"), std::string::npos) << log();
}

TEST_F(HisOption, DataSourceIsRegisteredWithoutThePassword) {
  opt_ = ZV_HisOption_newDBOption("MariaDB Unicode", "10.64.0.5:3307", 0, "his", "s3cret",
                                  "hisdata");
  ASSERT_NE(opt_, nullptr);
  std::string ini = read_file(odbc_->system_ini());
  EXPECT_NE(ini.find("[ZVHISdsn]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Driver=MariaDB Unicode"), std::string::npos) << ini;
  EXPECT_NE(ini.find("SERVER=10.64.0.5"), std::string::npos) << ini;
  EXPECT_NE(ini.find("PORT=3307"), std::string::npos) << ini;
  EXPECT_NE(ini.find("DATABASE=hisdata"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("s3cret"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("PWD"), std::string::npos) << ini;

  // Registering again updates the same entry.
  ZV_HisOption_free(opt_);
  opt_ = ZV_HisOption_newDBOption("SQLite3", "10.64.0.6", 0, "his", "s3cret", "/data/his.db");
  ASSERT_NE(opt_, nullptr);
  ini = read_file(odbc_->system_ini());
  EXPECT_EQ(ini.find("[ZVHISdsn]"), ini.rfind("[ZVHISdsn]"));
  EXPECT_NE(ini.find("Driver=SQLite3"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Database=/data/his.db"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("MariaDB"), std::string::npos) << ini;
}

TEST_F(HisOption, CurrentOptionIsFreedAndCleared) {
  ZV_HisOption* o = ZV_HisOption_newDBOption(nullptr, nullptr, ZV_HIS_DB_DEMO, nullptr, nullptr,
                                             nullptr);
  ZV_HisOption_set_current(o);
  EXPECT_EQ(ZV_HisOption_current(), o);
  ZV_HisOption_destroy();
  EXPECT_EQ(ZV_HisOption_current(), nullptr);
  ZV_HisOption_destroy();  // nothing current: nothing to do
}

TEST_F(HisOption, CloneIsADeepCopy) {
  opt_ = ZV_HisOption_newDBOption("SQLite3", "10.64.0.5", 0, "his", "pw", "hisdata");
  ASSERT_NE(opt_, nullptr);
  ASSERT_EQ(opt_->set[8](opt_, "2026-03-03 09:05:07"), 0);
  ASSERT_EQ(ZV_HisOption_setInt(opt_, 3, 2), 0);
  ZV_HisOption* c = ZV_HisOption_clone(opt_);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(ZV_HisOption_url(c), ZV_HisOption_url(opt_));
  EXPECT_STREQ(ZV_HisOption_url(c), ZV_HisOption_url(opt_));
  EXPECT_NE(c->start_time, opt_->start_time);
  EXPECT_STREQ(c->start_time, "2026-03-03 09:05:07");
  EXPECT_EQ(c->dispensary, 2);
  ZV_HisOption_free(opt_);
  opt_ = nullptr;
  EXPECT_STREQ(ZV_HisOption_url(c), "odbc://DSN=ZVHISdsn;UID=his;PWD=pw;database=hisdata");
  ZV_HisOption_free(c);
}

TEST_F(HisOption, WebServiceOptionNeedsHostAndHighPort) {
  opt_ = ZV_HisOption_newWSOption("127.64.0.1", 8080);
  ASSERT_NE(opt_, nullptr);
  EXPECT_EQ(opt_->source_kind, ZV_HIS_SOURCE_WEBSERVICE);
  EXPECT_EQ(ZV_HisOption_url(opt_), nullptr);
  EXPECT_EQ(ZV_HisOption_dbType(opt_), -1);
  EXPECT_EQ(ZV_HisOption_newWSOption("", 8080), nullptr);
  EXPECT_EQ(ZV_HisOption_newWSOption("127.64.0.1", 1024), nullptr);
}

// The installer writes data sources where the driver manager looks.
class OdbcDataSource : public HisOption {};

TEST_F(OdbcDataSource, UnknownDriverOrLineBreaksAreRefused) {
  EXPECT_EQ(SS_Win_createOdbcDSN("No Such Driver", "h", "u", "p", "d"), -1);
  EXPECT_TRUE(logged("Can not create ODBC data source [ZVHISdsn]: driver [No Such Driver] is not "
                     "installed\n"))
      << log();
  EXPECT_EQ(SS_Win_createOdbcDSN("SQLite3", "h", "u", "p", "d\nPWD=x"), -1);
  EXPECT_EQ(SS_Win_createOdbcDSN(nullptr, "h", "u", "p", "d"), -1);
  EXPECT_EQ(SS_Win_createOdbcDSN("", "h", "u", "p", "d"), -1);
}

TEST_F(OdbcDataSource, UserFileTakesItWhenTheSystemFileCannotBeWritten) {
  ASSERT_EQ(rx::make_dirs(odbc_->system_ini()), 0);  // a folder in the file's place
  EXPECT_EQ(SS_Win_createOdbcDSN("SQLite3", "h", "u", "p", "/data/his.db"), 0) << log();
  std::string ini = read_file(odbc_->user_ini());
  EXPECT_NE(ini.find("[ZVHISdsn]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Database=/data/his.db"), std::string::npos) << ini;
}

TEST_F(OdbcDataSource, InstalledDriversAreListed) {
  char buf[4096];
  int n = SS_Win_getOdbcDrivers(buf, sizeof buf);
  ASSERT_GE(n, 2);
  bool maria = false, lite = false;
  for (const char* p = buf; *p; p += std::strlen(p) + 1) {
    maria = maria || std::string(p) == "MariaDB Unicode";
    lite = lite || std::string(p) == "SQLite3";
  }
  EXPECT_TRUE(maria);
  EXPECT_TRUE(lite);
  char tiny[4];
  EXPECT_EQ(SS_Win_getOdbcDrivers(tiny, sizeof tiny), -1);
  odbc_->set_drivers({});
  EXPECT_EQ(SS_Win_getOdbcDrivers(buf, sizeof buf), 0);
  EXPECT_EQ(buf[0], '\0');
}

}  // namespace
