#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ss_device_info.h"

namespace {

class DeviceRecord : public ::testing::Test {
 protected:
  void TearDown() override {
    FreeDeviceRecord();
    SetInstallSettingReader({});
  }
};

TEST_F(DeviceRecord, IsNotMadeWithoutALibraryContext) {
  EXPECT_EQ(CreateDeviceRecord(nullptr), 0);
  EXPECT_EQ(GetDeviceRecord(), nullptr);
}

TEST_F(DeviceRecord, TakesItsIdentityFromTheInstallationSettings) {
  std::map<std::string, std::string> settings = {
      {"SoftwareName", "取药排队"}, {"SerialNumber", "SN-0042"}, {"UserAccount", "pharmacy"}};
  SetInstallSettingReader([&settings](const char* key, const char* def) {
    auto it = settings.find(key);
    return it == settings.end() ? std::string(def) : it->second;
  });
  int ctx = 0;
  ASSERT_EQ(CreateDeviceRecord(&ctx), 1);
  const SS_DeviceInfo* r = GetDeviceRecord();
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->software_name, "取药排队");
  EXPECT_STREQ(r->software_model, "RXQ-100");  // default
  EXPECT_STREQ(r->serial_number, "SN-0042");
  EXPECT_STREQ(r->user_account, "pharmacy");
  // Made once: a second call keeps the record.
  EXPECT_EQ(CreateDeviceRecord(&ctx), 1);
  EXPECT_EQ(GetDeviceRecord(), r);
  FreeDeviceRecord();
  EXPECT_EQ(GetDeviceRecord(), nullptr);
}

TEST_F(DeviceRecord, DefaultsWithoutAReader) {
  int ctx = 0;
  ASSERT_EQ(CreateDeviceRecord(&ctx), 1);
  EXPECT_STREQ(GetDeviceRecord()->software_name, "rxqueue");
  EXPECT_STREQ(GetDeviceRecord()->serial_number, "00000000");
  EXPECT_STREQ(GetDeviceRecord()->user_account, "admin");
}

TEST_F(DeviceRecord, LongTextsAreCutAtACharacterBoundary) {
  std::string name(62, 'x');
  name += "药";  // would end at byte 64: cut before it
  SS_DeviceInfo* r = SS_DeviceInfo_new(name.c_str(), nullptr, "", "a");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r->software_name), std::string(62, 'x'));
  EXPECT_STREQ(r->software_model, "");
  SS_DeviceInfo_free(r);
}

TEST_F(DeviceRecord, TokenIsTheKeyedDigestOfActionAndAccount) {
  // Worked out independently: HMAC-SHA256 with key "rxqueue-auth" over
  // "GetAddressInfo:NULL,1,xx".
  char* t = ss_auth_token_new("GetAddressInfo", "NULL,1,xx");
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "e65cfff26c49f287fa9379ec4c1992277c50cb985cb0a4bfed1311451a8cc31e");
  ss_auth_token_free(t);

  char* a = ss_auth_token_new_withkey("GetAddressInfo", "NULL,1,xx", "rxqueue-auth");
  char* b = ss_auth_token_new("GetAddressInfo", "NULL,1,xx");  // default key
  char* c = ss_auth_token_new_withkey("GetAddressInfo", "NULL,2,xx", "rxqueue-auth");
  char* d = ss_auth_token_new_withkey("GetAddressInfo", "NULL,1,xx", "other");
  ASSERT_TRUE(a && b && c && d);
  EXPECT_STREQ(a, b);
  EXPECT_STRNE(a, c);
  EXPECT_STRNE(a, d);
  for (char* x : {a, b, c, d}) ss_auth_token_free(x);

  EXPECT_EQ(ss_auth_token_new(nullptr, "x"), nullptr);
  EXPECT_EQ(ss_auth_token_new("", "x"), nullptr);
  EXPECT_EQ(ss_auth_token_new("GetAddressInfo", nullptr), nullptr);
}

TEST_F(DeviceRecord, TokenKeyIsASetting) {
  SetInstallSettingReader([](const char* key, const char* def) {
    return std::string(key) == "AuthKey" ? std::string("site-secret") : std::string(def);
  });
  char* a = ss_auth_token_new("GetAddressInfo", "NULL,1,xx");
  char* b = ss_auth_token_new_withkey("GetAddressInfo", "NULL,1,xx", "site-secret");
  ASSERT_TRUE(a && b);
  EXPECT_STREQ(a, b);
  ss_auth_token_free(a);
  ss_auth_token_free(b);
}

}  // namespace
