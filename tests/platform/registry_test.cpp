#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include "platform/registry.h"
#include "support/temp_home.h"

namespace {

using Bytes = std::vector<unsigned char>;

class Registry : public rx::test::TempHome {};

TEST_F(Registry, ValueComesBackByteForByteFromOnePrivateFile) {
  const Bytes value = {0, 1, 2, 0xFF, '\r', '\n', 0, 'x'};
  ASSERT_TRUE(rx::registry_set("HKEY_CURRENT_USER\\Comm\\ZV_CONFIG", "", value));
  Bytes back;
  ASSERT_TRUE(rx::registry_get("HKEY_CURRENT_USER\\Comm\\ZV_CONFIG", "", back));
  EXPECT_EQ(back, value);

  const std::string file = path("config/rxqueue/registry/HKEY_CURRENT_USER/Comm/ZV_CONFIG/@");
  EXPECT_EQ(rx::registry_value_path("HKEY_CURRENT_USER/Comm/ZV_CONFIG", ""), file);
  EXPECT_EQ(read_file(file), std::string(value.begin(), value.end()));
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(path("config/rxqueue/registry/HKEY_CURRENT_USER").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Registry, OverwriteReplacesTheFileAndLeavesNoTemporaries) {
  ASSERT_TRUE(rx::registry_set("K\\Sub", "v", Bytes(5000, 'a')));
  const std::string file = rx::registry_value_path("K\\Sub", "v");
  struct stat before, after;
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  ASSERT_TRUE(rx::registry_set("K\\Sub", "v", Bytes{'b'}));
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);  // a new file took the name
  Bytes back;
  ASSERT_TRUE(rx::registry_get("K\\Sub", "v", back));
  EXPECT_EQ(back, Bytes{'b'});
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(path("config/rxqueue/registry/K/Sub"))) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
  ASSERT_TRUE(rx::registry_set("K\\Sub", "v", Bytes{}));
  ASSERT_TRUE(rx::registry_get("K\\Sub", "v", back));
  EXPECT_TRUE(back.empty());
}

TEST_F(Registry, MissingValuesAndDeletedValuesReadAsAbsent) {
  Bytes back = {9};
  EXPECT_FALSE(rx::registry_get("K", "nothing", back));
  EXPECT_EQ(back, Bytes{9});
  ASSERT_TRUE(rx::registry_set("K", "v", Bytes{1}));
  EXPECT_TRUE(rx::registry_delete("K", "v"));
  EXPECT_TRUE(rx::registry_delete("K", "v"));
  EXPECT_FALSE(rx::registry_get("K", "v", back));
}

TEST_F(Registry, KeyPathsThatLeaveTheStoreAreRefused) {
  struct Case {
    const char* key;
    const char* name;
  } cases[] = {{"..\\outside", "v"}, {"A\\..\\..\\x", "v"}, {"A\\\\B", "v"}, {"", "v"},
               {"A\\.", "v"},        {"A", ".."},          {"A", "x/y"},       {"A", "x\\y"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " | " + c.name);
    EXPECT_EQ(rx::registry_value_path(c.key, c.name), "");
    EXPECT_FALSE(rx::registry_set(c.key, c.name, Bytes{1}));
    Bytes back;
    EXPECT_FALSE(rx::registry_get(c.key, c.name, back));
  }
  EXPECT_FALSE(std::filesystem::exists(path("config/rxqueue/outside")));
}

TEST_F(Registry, WithoutXdgConfigHomeTheStoreIsUnderHomeDotConfig) {
  const char* old_home = std::getenv("HOME");
  std::string saved_home = old_home ? old_home : "";
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", path("home").c_str(), 1);
  EXPECT_EQ(rx::registry_root(), path("home/.config/rxqueue/registry/"));
  EXPECT_TRUE(rx::registry_set("K", "v", Bytes{7}));
  EXPECT_EQ(read_file(path("home/.config/rxqueue/registry/K/v")), "\x07");
  if (old_home)
    setenv("HOME", saved_home.c_str(), 1);
  else
    unsetenv("HOME");
}

}  // namespace
