#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/paths.h"
#include "platform/reboot.h"
#include "platform/registry.h"
#include "ss_ini_config.h"
#include "ss_log.h"
#include "support/reboot_recorder.h"
#include "support/temp_home.h"

namespace {

using Config = std::unique_ptr<ini_config, decltype(&ini_config_free)>;
using Argv = std::vector<std::string>;
using rx::test::RebootRecorder;

const char kMain[] = "talkmesh/config/ZV_CONFIG";
const char kBackup[] = "talkmesh/config/backup/ZV_CONFIG";

std::string md5(const std::string& s) {
  char hex[33];
  ini_config_md5_hex(s.data(), s.size(), hex);
  return hex;
}

std::string with_md5(const std::string& text) { return text + "[MD5:" + md5(text) + "]"; }

class IniConfig : public rx::test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    ASSERT_EQ(ss_log_init(path("log/test.log").c_str()), 0);
    ss_log_set_level(SS_LOG_LEVEL_DEBUG);
    // Contention in these tests is real; only the waiting step is short.
    ini_config_set_lock_wait(2, 2000);
  }
  void TearDown() override {
    ss_log_close();
    ini_config_set_lock_wait(0, 0);
    TempHome::TearDown();
  }

  static Config open(int reboot = 0, int* restored = nullptr) {
    return Config(ini_config_new_withreboot(reboot, restored), ini_config_free);
  }
  static const char* value(const Config& c, const char* section, const char* key) {
    const ini_config_item* it = ini_config_find(ini_config_find(c.get(), section), key);
    return it ? it->value : nullptr;
  }
  std::string log() { return read_file(path("log/test.log")); }
  bool logged(const std::string& text) { return log().find(text) != std::string::npos; }
  std::string main_text() { return read_file(path(kMain)); }
  std::string backup_text() { return read_file(path(kBackup)); }
  std::string lock_file() { return path("Work/system/kestor/temp/SS_LOCK_NAME_INICONFIG"); }
  static bool valid(const std::string& t) {
    size_t at = t.find("[MD5:");
    return at != std::string::npos && at > 0 && t.compare(at + 5, 32, md5(t.substr(0, at))) == 0;
  }
  static ino_t inode(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  }
};

TEST_F(IniConfig, Md5MatchesTheRfc1321Vectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"}};
  for (const auto& [text, hex] : vectors) EXPECT_EQ(md5(text), hex) << text;
}

TEST_F(IniConfig, SaveWritesTheExactLayoutWithADigestMd5sumAgreesWith) {
  int restored = -1;
  Config c = open(0, &restored);
  EXPECT_EQ(restored, 0);
  ASSERT_EQ(ini_config_set_string(c.get(), "SystemConfig", "UseMode", "2"), 0);
  ASSERT_EQ(ini_config_set_string(c.get(), "SystemConfig", "HospitalName", "人民医院"), 0);
  ASSERT_EQ(ini_config_set_string(c.get(), "Print", "Text", ""), 0);
  ASSERT_EQ(ini_config_sync_withregcheck(c.get(), 1), 0);

  const std::string body =
      "[SystemConfig]\r\nUseMode=2\r\nHospitalName=人民医院\r\n\r\n[Print]\r\nText=\r\n\r\n";
  const std::string text = main_text();
  EXPECT_EQ(text, with_md5(body));
  EXPECT_EQ(backup_text(), text);
  EXPECT_EQ(text.compare(text.size() - 1, 1, "]"), 0);  // no line end after the check line

  write_file(path("body"), body);
  FILE* p = popen(("md5sum " + path("body")).c_str(), "r");
  ASSERT_NE(p, nullptr);
  char out[64] = {0};
  ASSERT_NE(fgets(out, sizeof out, p), nullptr);
  pclose(p);
  EXPECT_EQ(std::string(out, 32), md5(body));

  // Written under the lock, which is gone again; the folder stays. Nothing
  // temporary is left beside the files.
  EXPECT_TRUE(std::filesystem::is_directory(path("Work/system/kestor/temp")));
  EXPECT_FALSE(std::filesystem::exists(lock_file()));
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(path("talkmesh/config")))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ZV_CONFIG", "backup"}));
  EXPECT_TRUE(logged(std::string(102, '>')));
  EXPECT_TRUE(logged(">>    ************   Writing config file talkmesh/config/ZV_CONFIG"));
  EXPECT_TRUE(logged(">>    ************   Calling from /"));
}

TEST_F(IniConfig, HandWrittenFileGetsItsCheckLineAndBackupAndIsThenValid) {
  struct Case {
    const char* text;
    const char* tail;  // what goes before the check line
  } cases[] = {
      {"[SystemConfig]\nUseMode=1\n\n[VoiceConfig]\r\nVolume=7\r\n", ""},
      {"[SystemConfig]\nUseMode=1\n\n[VoiceConfig]\r\nVolume=7", "\r\n"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.tail);
    std::filesystem::remove_all(path("talkmesh"));
    write_file(path(kMain), cs.text);
    int restored = -1;
    Config c = open(0, &restored);
    EXPECT_EQ(restored, 0);
    const std::string want = with_md5(std::string(cs.text) + cs.tail);
    EXPECT_EQ(main_text(), want);
    EXPECT_EQ(backup_text(), want);
    EXPECT_TRUE(valid(want));
    EXPECT_STREQ(value(c, "VoiceConfig", "Volume"), "7");
    EXPECT_EQ(ini_config_get_int(c.get(), "SystemConfig", "UseMode", -1), 1);
  }
  EXPECT_TRUE(logged("Backup [talkmesh/config/ZV_CONFIG] to [talkmesh/config/backup/ZV_CONFIG]!"));
  EXPECT_FALSE(logged("Invalid MD5 config file"));

  // A second open finds both copies in order and changes nothing.
  const std::string before = main_text();
  int restored = -1;
  Config again = open(0, &restored);
  EXPECT_EQ(restored, 0);
  EXPECT_EQ(main_text(), before);
}

TEST_F(IniConfig, OpeningRepairsOneCopyFromTheOther) {
  const std::string good = with_md5("[A]\r\nk=good\r\n\r\n");
  const std::string other = with_md5("[A]\r\nk=other\r\n\r\n");
  const std::string wrong = "[A]\r\nk=bad\r\n\r\n[MD5:00000000000000000000000000000000]";
  const std::string none = "<none>";
  struct Case {
    std::string main, backup;
    int restored;
    std::string main_after, backup_after, log;
  } cases[] = {
      {wrong, good, 1, good, good, "Restore [talkmesh/config/ZV_CONFIG] from [talkmesh/config/backup/ZV_CONFIG]!"},
      {none, good, 1, good, good, "Restore ["},
      {"", good, 1, good, good, "Restore ["},
      {good, other, 0, good, good, "Backup [talkmesh/config/ZV_CONFIG] to [talkmesh/config/backup/ZV_CONFIG]!"},
      {good, none, 0, good, good, "Backup ["},
      {"[MD5:" + md5("") + "]", good, 1, good, good, "Restore ["},  // starts with the check line
      {wrong, "[A]\r\nk=old\r\n", 1, "[A]\r\nk=old\r\n", "[A]\r\nk=old\r\n", "Restore ["},
      {wrong, "", 0, wrong, none, "Invalid MD5 config file"},
      {"", "", 0, none, none, "Invalid MD5 config file"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.main + " | " + cs.backup);
    std::filesystem::remove_all(path("talkmesh"));
    std::filesystem::remove(path("log/test.log"));
    ss_log_close();
    ss_log_init(path("log/test.log").c_str());
    ss_log_set_level(SS_LOG_LEVEL_DEBUG);
    if (cs.main != none) write_file(path(kMain), cs.main);
    if (cs.backup != none) write_file(path(kBackup), cs.backup);
    int restored = -1;
    Config c = open(0, &restored);
    EXPECT_EQ(restored, cs.restored);
    EXPECT_EQ(rx::file_exists(path(kMain)) ? main_text() : none, cs.main_after);
    EXPECT_EQ(rx::file_exists(path(kBackup)) ? backup_text() : none, cs.backup_after);
    EXPECT_TRUE(logged(cs.log)) << log();
  }
}

TEST_F(IniConfig, RestoreRebootsOnlyWhenAllowedAndNotDisabled) {
  const std::string good = with_md5("[A]\r\nk=good\r\n\r\n");
  const std::string wrong = "[A]\r\nk=bad\r\n\r\n[MD5:00000000000000000000000000000000]";
  struct Case {
    int reboot_allowed;
    const char* env;  // nullptr: unset
    bool damaged;
    bool reboots;
    bool log_stopped;
  } cases[] = {
      {1, nullptr, true, true, true},  {1, "0", true, true, true},
      {1, "1", true, false, true},     {1, "yes", true, false, true},
      {0, nullptr, true, false, false}, {1, nullptr, false, false, false},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(std::to_string(cs.reboot_allowed) + (cs.env ? cs.env : "unset"));
    std::filesystem::remove(path("log/test.log"));
    ss_log_close();
    ss_log_init(path("log/test.log").c_str());
    ss_log_set_level(SS_LOG_LEVEL_DEBUG);
    if (cs.env)
      setenv("SS_REBOOT_DISABLED", cs.env, 1);
    else
      unsetenv("SS_REBOOT_DISABLED");
    write_file(path(kMain), cs.damaged ? wrong : good);
    write_file(path(kBackup), good);
    RebootRecorder rec;
    int restored = -1;
    Config c = open(cs.reboot_allowed, &restored);
    EXPECT_EQ(restored, cs.damaged ? 1 : 0);
    EXPECT_EQ(!rec.runs.empty(), cs.reboots);
    if (cs.reboots) {
      EXPECT_EQ(rec.runs.front(), (Argv{"shutdown", "-r", "now"}));
    }
    EXPECT_EQ(logged("The SS_REBOOT_DISABLED is set to 1, Reboot is disabled!"),
              cs.reboot_allowed && cs.damaged && !cs.reboots);
    SS_LOG_INFO("after the open");
    EXPECT_EQ(!logged("after the open"), cs.log_stopped);
    EXPECT_EQ(logged("Stop log system."), cs.log_stopped);
    EXPECT_FALSE(std::filesystem::exists(lock_file()));
  }
}

TEST_F(IniConfig, GetIntReadsWordsLeadingNumbersAndDefaults) {
  write_file(path(kMain),
             "[S]\r\nyes=yes\r\nNo=No\r\nt=True\r\nf=FALSE\r\nnum=12abc\r\nneg=-7\r\nword=abc\r\n"
             "empty=\r\nbare\r\n");
  Config c = open();
  struct Case {
    const char* section;
    const char* key;
    int want;
  } cases[] = {{"S", "yes", 1},    {"S", "No", 0},     {"S", "t", 1},     {"S", "f", 0},
               {"S", "num", 12},   {"S", "neg", -7},   {"S", "word", 0},  {"S", "empty", 0},
               {"S", "bare", 99},  {"S", "missing", 99}, {"T", "yes", 99}, {"S", "YES", 99}};
  for (const auto& cs : cases)
    EXPECT_EQ(ini_config_get_int(c.get(), cs.section, cs.key, 99), cs.want) << cs.key;
  EXPECT_EQ(ini_config_get_int(nullptr, "S", "yes", 5), 5);
}

TEST_F(IniConfig, ParseTrimsSplitsAtTheFirstEqualsAndSkipsWhatItCannotPlace) {
  write_file(path(kMain), "orphan=1\r\n  [ Spaced Name ]  \r[NoClose\n\tkey = a=b \r\n"
                          "bare\n[Spaced Name]\nlong=" + std::string(100000, 'x') + "\n");
  Config c = open();
  EXPECT_TRUE(logged("found key,item but no sections"));
  EXPECT_EQ(ini_config_find(c.get(), "NoClose"), nullptr);
  const ini_config_section* s = ini_config_find(c.get(), "Spaced Name");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(value(c, "Spaced Name", "key"), "a=b");
  const ini_config_item* bare = ini_config_find(s, "bare");
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->value, nullptr);
  EXPECT_EQ(std::string(value(c, "Spaced Name", "long")).size(), 100000u);
  EXPECT_EQ(c->sections->next, nullptr);  // "[Spaced Name]" again is the same section

  // A check line in the middle keeps the current section.
  std::filesystem::remove_all(path("talkmesh"));
  write_file(path(kMain), "[A]\r\n[MD5:whatever]\r\nafter=1\r\n");
  Config d = open();
  EXPECT_STREQ(value(d, "A", "after"), "1");
  EXPECT_EQ(ini_config_find(d.get(), "MD5:whatever"), nullptr);

  // Items without a value are not written.
  ASSERT_EQ(ini_config_sync_withregcheck(c.get(), 0), 0);
  EXPECT_EQ(main_text().find("bare"), std::string::npos);
}

TEST_F(IniConfig, FindIsExactAndCaseSensitive) {
  Config c = open();
  ini_config_set_string(c.get(), "Sec", "Key", "v");
  EXPECT_NE(ini_config_find(c.get(), "Sec"), nullptr);
  EXPECT_EQ(ini_config_find(c.get(), "sec"), nullptr);
  EXPECT_EQ(ini_config_find(c.get(), "Se"), nullptr);
  EXPECT_NE(ini_config_find(ini_config_find(c.get(), "Sec"), "Key"), nullptr);
  EXPECT_EQ(ini_config_find(ini_config_find(c.get(), "Sec"), "KEY"), nullptr);
  EXPECT_EQ(ini_config_find(static_cast<const ini_config_section*>(nullptr), "Key"), nullptr);
}

TEST_F(IniConfig, SetStringMarksItemsAndAnAbsentValueOnlyClears) {
  write_file(path(kMain), with_md5("[A]\r\nk=1\r\n\r\n"));
  Config c = open();
  ini_config_item* k = ini_config_find(ini_config_find(c.get(), "A"), "k");
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->modified, 0);  // read from the file, not set here
  EXPECT_EQ(ini_config_set_string(c.get(), "A", "k", "1"), 0);
  EXPECT_EQ(k->modified, 0);
  EXPECT_EQ(ini_config_set_string(c.get(), "A", "k", "2"), 0);
  EXPECT_EQ(k->changed, 1);
  EXPECT_EQ(k->modified, 1);

  EXPECT_EQ(ini_config_set_string(c.get(), "B", "new", nullptr), 0);
  EXPECT_EQ(ini_config_find(c.get(), "B"), nullptr);
  EXPECT_EQ(ini_config_set_string(c.get(), "B", "new", "x"), 0);
  ini_config_item* n = ini_config_find(ini_config_find(c.get(), "B"), "new");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->changed, 1);
  EXPECT_EQ(n->modified, 1);  // set here: a value from the file must not replace it

  EXPECT_EQ(ini_config_set_string(c.get(), "A", "k", nullptr), 0);
  EXPECT_EQ(k->value, nullptr);
  ASSERT_EQ(ini_config_sync_withregcheck(c.get(), 1), 0);
  EXPECT_EQ(main_text(), with_md5("[A]\r\n\r\n[B]\r\nnew=x\r\n\r\n"));
}

TEST_F(IniConfig, SetStringRefusesTextThatWouldBreakTheFile) {
  Config c = open();
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {{"S", "k\r\n[X]\r\ny", "1"}, {"S", "k\n", "1"},        {"S", "k=v", "1"},
               {"S", "[k", "1"},            {"S", "k", "1\r\n[X]"},   {"S", "k", "1\n"},
               {"S", "k", "a[MD5:x]"},      {"S\r\n", "k", "1"},      {"S]", "k", "1"},
               {"[S", "k", "1"},            {"MD5:0", "k", "1"},      {nullptr, "k", "1"},
               {"S", nullptr, "1"}};
  for (const auto& cs : cases) {
    EXPECT_EQ(ini_config_set_string(c.get(), cs.section, cs.key, cs.value), -1)
        << (cs.section ? cs.section : "null") << " " << (cs.key ? cs.key : "null");
  }
  EXPECT_EQ(c->sections, nullptr);
  EXPECT_EQ(ini_config_set_string(nullptr, "S", "k", "1"), -1);
  EXPECT_EQ(ini_config_set_string(c.get(), "S", "k", "[a] = b; 中文"), 0);
  ASSERT_EQ(ini_config_sync_withregcheck(c.get(), 1), 0);
  Config again = open();
  EXPECT_STREQ(value(again, "S", "k"), "[a] = b; 中文");
}

TEST_F(IniConfig, EqualValueMarksNothingAndTheNextSaveIsSkipped) {
  write_file(path(kMain), with_md5("[A]\r\nk=1\r\n\r\n"));
  Config c = open();
  const ino_t before = inode(path(kMain));
  ini_config_set_string(c.get(), "A", "k", "1");
  EXPECT_EQ(ini_config_sync_withregcheck(c.get(), 1), 0);
  EXPECT_TRUE(logged("Config file[talkmesh/config/ZV_CONFIG] is not changed, doesn't need save!"));
  EXPECT_EQ(inode(path(kMain)), before);

  // After a real save the marks are gone: the save after it is skipped too.
  ini_config_set_string(c.get(), "A", "k", "2");
  ASSERT_EQ(ini_config_sync_withregcheck(c.get(), 1), 0);
  const ino_t saved = inode(path(kMain));
  EXPECT_NE(saved, before);  // replaced by a new file, not rewritten in place
  EXPECT_EQ(ini_config_sync_withregcheck(c.get(), 1), 0);
  EXPECT_EQ(inode(path(kMain)), saved);
  // regcheck 0 always writes.
  EXPECT_EQ(ini_config_sync_withregcheck(c.get(), 0), 0);
  EXPECT_NE(inode(path(kMain)), saved);
}

TEST_F(IniConfig, ValueSetInMemoryWinsOverAnotherWriterAndLaterChangesAreReadAgain) {
  write_file(path(kMain), with_md5("[A]\r\nk=0\r\nother=0\r\n\r\n"));
  Config mine = open();
  Config theirs = open();  // the ticket printer's instance
  ini_config_set_string(mine.get(), "A", "k", "mine");
  ini_config_set_string(theirs.get(), "A", "k", "theirs");
  ini_config_set_string(theirs.get(), "A", "added", "1");
  ini_config_set_string(mine.get(), "B", "fresh", "mine");  // a new key on both sides
  ini_config_set_string(theirs.get(), "B", "fresh", "theirs");
  ASSERT_EQ(ini_config_sync_withregcheck(theirs.get(), 1), 0);
  ASSERT_EQ(ini_config_sync_withregcheck(mine.get(), 1), 0);
  const std::string b = "[B]\r\nfresh=mine\r\n\r\n";
  EXPECT_EQ(main_text(), with_md5("[A]\r\nk=mine\r\nother=0\r\nadded=1\r\n\r\n" + b));
  EXPECT_STREQ(value(mine, "A", "added"), "1");

  // Once saved, a value is no longer held against the file.
  ini_config_set_string(theirs.get(), "A", "k", "later");
  ASSERT_EQ(ini_config_sync_withregcheck(theirs.get(), 1), 0);
  ini_config_set_string(mine.get(), "A", "other", "1");
  ASSERT_EQ(ini_config_sync_withregcheck(mine.get(), 1), 0);
  EXPECT_STREQ(value(mine, "A", "k"), "later");
  EXPECT_EQ(main_text(), with_md5("[A]\r\nk=later\r\nother=1\r\nadded=1\r\n\r\n" + b));
}

TEST_F(IniConfig, FailedWritesReturnMinusOneKeepTheMainFileAndTryAgainLater) {
  write_file(path(kMain), with_md5("[A]\r\nk=1\r\n\r\n"));
  Config c = open();
  const std::string before = main_text();

  struct Case {
    const char* name;
    void (*block)(const std::string& backup);
    const char* log;
  } cases[] = {
      {"backup cannot be opened",
       [](const std::string& b) { std::filesystem::remove(b), std::filesystem::create_directory(b); },
       "Could not write talkmesh/config/backup/ZV_CONFIG !"},
      {"short write",
       [](const std::string& b) { std::filesystem::remove(b), std::filesystem::create_symlink("/dev/full", b); },
       "fwrite error length"},
  };
  int n = 1;
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    const std::string v = std::to_string(++n);
    ini_config_set_string(c.get(), "A", "k", v.c_str());
    cs.block(path(kBackup));
    EXPECT_EQ(ini_config_sync_withregcheck(c.get(), 1), -1);
    EXPECT_TRUE(logged(cs.log));
    EXPECT_EQ(main_text(), before);
    std::filesystem::remove(path(kBackup));
    ASSERT_EQ(ini_config_sync_withregcheck(c.get(), 1), 0);  // still marked: written now
    EXPECT_EQ(main_text(), with_md5("[A]\r\nk=" + v + "\r\n\r\n"));
    write_file(path(kMain), before);
    ini_config_sync_withregcheck(c.get(), 1);  // takes "1" back in, unmarked
  }
  EXPECT_FALSE(std::filesystem::exists(lock_file()));
}

TEST_F(IniConfig, SyncWithoutConfigOrPathOrSections) {
  EXPECT_EQ(ini_config_sync_withregcheck(nullptr, 1), 0);
  Config c = open();
  char* p = c->path;
  c->path = nullptr;
  EXPECT_EQ(ini_config_sync_withregcheck(c.get(), 0), -1);
  c->path = p;
  EXPECT_EQ(ini_config_sync_withregcheck(c.get(), 0), 0);
  EXPECT_TRUE(logged("ini_config_to_string is NULL or length is 0!"));
  EXPECT_FALSE(rx::file_exists(path(kMain)));
}

const char* const kKeyItems[] = {"MASTER_NUMBER", "SLAVE_NUMBER",   "ZV_AREA_NUMBER",
                                 "ZV_GROUP_NUMBER", "ZV_DEVICE_NUMBER", "HANDSETMICGAIN",
                                 "HANDSETVOLUME",  "ZV_PRIVATE",     "ZV_LANGUAGE",
                                 "ZV_HOST_NO",     "SERVERIP"};

TEST_F(IniConfig, DamagedFileWithoutValidBackupTakesKeySettingsFromTheRegistry) {
  {
    Config c = open();
    int i = 0;
    for (const char* k : kKeyItems) ini_config_set_string(c.get(), "ZV_CONFIG", k, std::to_string(++i).c_str());
    ini_config_set_string(c.get(), "ZV_CONFIG", "SERVERIP", "192.168.1.20");
    ini_config_set_string(c.get(), "SystemConfig", "UseMode", "1");
    ASSERT_EQ(ini_config_sync_withregcheck(c.get(), 1), 0);
  }
  const std::string reg = rx::registry_value_path("HKEY_CURRENT_USER\\Comm\\ZV_CONFIG", "");
  ASSERT_TRUE(rx::file_exists(reg));

  // Cut short in the middle of a line, with a check line that no longer fits.
  write_file(path(kMain), "[ZV_CONFIG]\r\nMASTER_NUMBER=77\r\nZV_LA[MD5:" + md5("x") + "]");
  std::filesystem::remove(path(kBackup));
  int restored = -1;
  Config c = open(0, &restored);
  EXPECT_EQ(restored, 1);
  EXPECT_TRUE(logged("Invalid MD5 config file, Try restote  key config from registory"));
  int i = 0;
  for (const char* k : kKeyItems) {
    if (++i == 11) break;
    EXPECT_STREQ(value(c, "ZV_CONFIG", k), std::to_string(i).c_str()) << k;
  }
  EXPECT_STREQ(value(c, "ZV_CONFIG", "SERVERIP"), "192.168.1.20");
  EXPECT_TRUE(valid(main_text()));
  EXPECT_NE(main_text().find("MASTER_NUMBER=1\r\n"), std::string::npos);
  EXPECT_EQ(backup_text(), main_text());

  int again = -1;
  Config d = open(0, &again);
  EXPECT_EQ(again, 0);
}

TEST_F(IniConfig, KeySettingsAreStoredOnlyWhenMissingOrDifferent) {
  const std::string reg = rx::registry_value_path("HKEY_CURRENT_USER\\Comm\\ZV_CONFIG", "");
  Config c = open();
  ini_config_set_string(c.get(), "SystemConfig", "UseMode", "1");
  ASSERT_EQ(ini_config_sync_withregcheck(c.get(), 1), 0);
  EXPECT_FALSE(rx::file_exists(reg));  // no key settings yet: nothing to keep

  ini_config_set_string(c.get(), "ZV_CONFIG", "MASTER_NUMBER", "5");
  ASSERT_EQ(ini_config_sync_withregcheck(c.get(), 0), 0);
  EXPECT_FALSE(rx::file_exists(reg));  // regcheck 0 leaves the registry alone
  ini_config_set_string(c.get(), "ZV_CONFIG", "MASTER_NUMBER", "6");
  ASSERT_EQ(ini_config_sync_withregcheck(c.get(), 1), 0);
  const ino_t first = inode(reg);
  ASSERT_NE(first, 0u);
  struct stat st;
  ASSERT_EQ(stat(reg.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ini_config_set_string(c.get(), "SystemConfig", "UseMode", "2");
  ASSERT_EQ(ini_config_sync_withregcheck(c.get(), 1), 0);
  EXPECT_EQ(inode(reg), first);  // same key settings: not rewritten
  ini_config_set_string(c.get(), "ZV_CONFIG", "SERVERIP", "10.0.0.1");
  ASSERT_EQ(ini_config_sync_withregcheck(c.get(), 1), 0);
  EXPECT_NE(inode(reg), first);

  // A damaged registry value restores nothing.
  write_file(reg, "junk");
  write_file(path(kMain), "[ZV_CONFIG]\r\nMASTER_NUMBER=1\r\n[MD5:0]");
  std::filesystem::remove(path(kBackup));
  int restored = -1;
  Config d = open(0, &restored);
  EXPECT_EQ(restored, 0);
  EXPECT_STREQ(value(d, "ZV_CONFIG", "MASTER_NUMBER"), "1");
}

TEST_F(IniConfig, TwoProcessesSavingDifferentKeysLoseNeither) {
  ss_log_set_level(SS_LOG_LEVEL_INFO);
  constexpr int kSaves = 200;
  auto worker = [](const char* section) {
    ini_config* c = ini_config_new_withreboot(0, nullptr);
    for (int i = 0; i < kSaves; ++i) {
      std::string k = "key" + std::to_string(i);
      ini_config_set_string(c, section, k.c_str(), std::to_string(i).c_str());
      if (ini_config_sync_withregcheck(c, 1) != 0) _exit(1);
    }
    ini_config_free(c);
    _exit(0);
  };
  pid_t a = fork();
  if (a == 0) worker("ProcessA");
  pid_t b = fork();
  if (b == 0) worker("ProcessB");
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  for (pid_t p : {a, b}) {
    int status = -1;
    ASSERT_EQ(waitpid(p, &status, 0), p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  int restored = -1;
  Config c = open(0, &restored);
  EXPECT_EQ(restored, 0);
  EXPECT_TRUE(valid(main_text()));
  for (const char* s : {"ProcessA", "ProcessB"})
    for (int i = 0; i < kSaves; ++i)
      EXPECT_EQ(ini_config_get_int(c.get(), s, ("key" + std::to_string(i)).c_str(), -1), i) << s << i;
  EXPECT_FALSE(std::filesystem::exists(lock_file()));
}

TEST_F(IniConfig, LockFileAsSymlinkIsNotFollowed) {
  ini_config_set_lock_wait(1, 5);
  write_file(path("victim"), "keep me");
  rx::make_parent_dirs(lock_file());
  std::filesystem::create_symlink(path("victim"), lock_file());
  Config c = open();
  ini_config_set_string(c.get(), "A", "k", "1");
  ASSERT_EQ(ini_config_sync_withregcheck(c.get(), 1), 0);
  EXPECT_EQ(read_file(path("victim")), "keep me");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(lock_file())));
}

// The lock's own timing: 100 ms x 20 before a left-behind file is taken over.
TEST_F(IniConfig, StaleLockFileDelaysAboutTwoSecondsThenIsTakenOver) {
  ini_config_set_lock_wait(0, 0);
  write_file(lock_file(), "");
  auto t0 = std::chrono::steady_clock::now();
  Config c = open();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  EXPECT_GE(ms.count(), 1900);
  EXPECT_LT(ms.count(), 8000);
  EXPECT_FALSE(std::filesystem::exists(lock_file()));

  t0 = std::chrono::steady_clock::now();
  ini_config_set_string(c.get(), "A", "k", "1");
  ASSERT_EQ(ini_config_sync_withregcheck(c.get(), 1), 0);
  ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  EXPECT_LT(ms.count(), 1000);
}

// ---------------------------------------------------------- sound files

mode_t mode_of(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST_F(IniConfig, FileAndBackupAreWrittenForTheOwnerOnly) {
  write_file(path(kMain), with_md5("[DBServer]\r\nPassword=x\r\n\r\n"));
  ASSERT_EQ(chmod(path(kMain).c_str(), 0644), 0);
  Config c = open();
  ASSERT_EQ(ini_config_set_string(c.get(), "DBServer", "Password", "y"), 0);
  ASSERT_EQ(ini_config_sync_withregcheck(c.get(), 1), 0);
  EXPECT_EQ(mode_of(path(kMain)), 0600u);
  EXPECT_EQ(mode_of(path(kBackup)), 0600u);
}

TEST_F(IniConfig, SaveIsRefusedAndLoggedWhenTheLockFileCannotBeMade) {
  Config c = open();
  const std::string temp = path("Work/system/kestor/temp");
  std::filesystem::remove_all(temp);
  write_file(temp, "not a folder");  // the lock file cannot go in it
  ASSERT_EQ(ini_config_set_string(c.get(), "A", "k", "1"), 0);
  EXPECT_EQ(ini_config_sync_withregcheck(c.get(), 1), -1);
  EXPECT_TRUE(logged("Could not make the config lock file"));
  EXPECT_FALSE(rx::file_exists(path(kMain)));
  // Opening then only reads: the hand-written file gets no check line.
  write_file(path(kMain), "[B]\r\nx=1\r\n");
  {
    Config other = open();
    EXPECT_STREQ(value(other, "B", "x"), "1");
  }
  EXPECT_EQ(main_text(), "[B]\r\nx=1\r\n");
  std::filesystem::remove(path(kMain));
  std::filesystem::remove(temp);
  EXPECT_EQ(ini_config_sync_withregcheck(c.get(), 1), 0);  // still marked
  EXPECT_TRUE(valid(main_text()));
}

TEST_F(IniConfig, TemporaryFilesOfDeadWritersAreRemovedAtOpen) {
  write_file(path(kMain), with_md5("[A]\r\nk=1\r\n\r\n"));
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  waitpid(child, nullptr, 0);
  const std::string dead = std::to_string(child), live = std::to_string(getppid());
  const std::string stale[] = {path(kMain) + ".tmp." + dead + ".0",
                               path(kBackup) + ".tmp." + dead + ".3"};
  const std::string kept = path(kMain) + ".tmp." + live + ".1";
  std::filesystem::create_directories(path("talkmesh/config/backup"));
  for (const auto& f : stale) write_file(f, "[A]\r\nk=");
  write_file(kept, "[A]\r\nk=");
  Config c = open();
  for (const auto& f : stale) EXPECT_FALSE(std::filesystem::exists(f)) << f;
  EXPECT_TRUE(std::filesystem::exists(kept));
  EXPECT_STREQ(value(c, "A", "k"), "1");
}

TEST_F(IniConfig, CheckMarkerInsideTheTextIsAClearErrorAndTheStoreStaysWritable) {
  write_file(path(kMain), "[A]\r\nk=[MD5:x\r\nok=1\r\n[B[MD5:y]\r\nz=2\r\n[C]\r\nw=3\r\n");
  int restored = -1;
  {
    Config c = open(0, &restored);
    EXPECT_EQ(restored, 0);
    EXPECT_TRUE(logged("holds \"[MD5:\""));
    EXPECT_EQ(value(c, "A", "k"), nullptr);
    EXPECT_STREQ(value(c, "A", "ok"), "1");
    EXPECT_STREQ(value(c, "C", "w"), "3");
    ASSERT_EQ(ini_config_set_string(c.get(), "A", "n", "2"), 0);
    ASSERT_EQ(ini_config_sync_withregcheck(c.get(), 1), 0);
    ASSERT_EQ(ini_config_set_string(c.get(), "A", "n", "3"), 0);
    ASSERT_EQ(ini_config_sync_withregcheck(c.get(), 1), 0);
  }
  EXPECT_TRUE(valid(main_text()));
  EXPECT_EQ(main_text().find("[MD5:x"), std::string::npos);
  Config again = open(0, &restored);
  EXPECT_EQ(restored, 0);
  EXPECT_STREQ(ini_config_error(again.get()), "");
  EXPECT_STREQ(value(again, "A", "n"), "3");
}

TEST_F(IniConfig, EmptyCutOrGarbageFileIsAnErrorAndTheBackupKeepsTheSettings) {
  const std::string good = with_md5("[SystemConfig]\r\nUseMode=2\r\n\r\n");
  struct Case {
    const char* name;
    std::string text;
    const char* says;
  } cases[] = {
      {"empty", "", "is empty"},
      {"cut short", good.substr(0, good.size() - 12), "is damaged"},
      {"garbage", std::string("\x7f" "ELF\0\0\x01\x02zz", 10), "is not a settings file"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    write_file(path(kMain), good);
    { Config c = open(); }
    write_file(path(kMain), cs.text);
    int restored = -1;
    Config c = open(0, &restored);
    EXPECT_EQ(restored, 1);
    EXPECT_NE(std::string(ini_config_error(c.get())).find(cs.says), std::string::npos)
        << ini_config_error(c.get());
    EXPECT_NE(std::string(ini_config_error(c.get())).find("restored from"), std::string::npos);
    EXPECT_TRUE(logged(std::string("| Config file talkmesh/config/ZV_CONFIG ") + cs.says));
    EXPECT_STREQ(value(c, "SystemConfig", "UseMode"), "2");
    EXPECT_EQ(main_text(), good);
  }
  // Garbage with no copy to come back from is kept for a look, not signed.
  const std::string junk("\x01\x02\0junk", 7);
  write_file(path(kMain), junk);
  std::filesystem::remove(path(kBackup));
  Config c = open();
  EXPECT_NE(std::string(ini_config_error(c.get())).find("defaults"), std::string::npos)
      << ini_config_error(c.get());
  EXPECT_EQ(main_text(), junk);
}

}  // namespace
