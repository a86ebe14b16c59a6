// The comma records of address-server entries, voice-box and screen
// registrations: what is read, and what is refused.
#include <gtest/gtest.h>

#include <string>

#include "DeviceAccount.h"

namespace {

// Feeds comma-separated text straight to the three record parsers and checks the fields they fill
// and whether they report success. Two tests read well-formed records; the last runs a table of
// damaged or extreme ones, where a kind number picks the parser, and then passes null pointers.
// The tests share no state and need no manager, database or network, so they can run in any order.
TEST(DeviceAccount, AddressEntryReadsMasterDeviceIpAndSerial) {
  AddressEntry e;
  ASSERT_TRUE(ParseAddressEntry("1,5,127.0.0.5,0,SN05,x,y", &e));
  EXPECT_EQ(e.master_num, 1);
  EXPECT_EQ(e.device_num, 5);
  EXPECT_EQ(e.ip, "127.0.0.5");
  EXPECT_EQ(e.sn, "SN05");
  // Blanks before numbers and before the last word are skipped; what
  // follows the last word is not read.
  ASSERT_TRUE(ParseAddressEntry(" 2, -3,10.0.0.1, 7,AB,c, d tail", &e));
  EXPECT_EQ(e.master_num, 2);
  EXPECT_EQ(e.device_num, -3);
  EXPECT_EQ(e.sn, "AB");
}

TEST(DeviceAccount, VoiceBoxAndScreenAccountsReadTheirFields) {
  AudioRegAccount a;
  ASSERT_TRUE(ParseAudioRegAccount("AU09,1,2,0,127.0.0.9,0", &a));
  EXPECT_EQ(a.sn, "AU09");
  EXPECT_EQ(a.master_num, 1);
  EXPECT_EQ(a.group, 2);
  EXPECT_EQ(a.ip, "127.0.0.9");

  ScreenCheckInAccount s;
  // The ten fields are counted from the serial: template 51 is the fifth, mask 771 the sixth and
  // window 7 the eighth. The 8s stand beside the checked numbers so that a parser off by one field
  // gives a wrong window.
  ASSERT_TRUE(ParseScreenCheckInAccount("SC4,1,8,8,51,771,8,7,127.0.0.4,0", &s));
  EXPECT_EQ(s.sn, "SC4");
  EXPECT_EQ(s.master_num, 1);
  EXPECT_EQ(s.template_num, 51);
  EXPECT_EQ(s.field_mask, 771);
  EXPECT_EQ(s.window, 7);
  EXPECT_EQ(s.ip, "127.0.0.4");
}

TEST(DeviceAccount, RecordsWithAFieldMissingOrUnreadableAreRefused) {
  const std::string long_text(5000, 'A');  // kept whole: the records cut it
  struct Case {
    const char* what;
    int kind;  // 0 address entry, 1 voice box, 2 screen
    std::string text;
    bool taken;
  };
  const Case cases[] = {
      {"empty", 0, "", false},
      {"one field short", 0, "1,5,127.0.0.5,0,SN05,x", false},
      {"empty serial", 0, "1,5,127.0.0.5,0,,x,y", false},
      {"letters for the device", 0, "1,a,127.0.0.5,0,SN05,x,y", false},
      {"number beyond 32 bits", 0, "1,99999999999,127.0.0.5,0,SN05,x,y", false},
      {"lowest 32-bit number", 0, "1,-2147483648,127.0.0.5,0,SN05,x,y", true},
      {"blank before a comma", 0, "1 ,5,127.0.0.5,0,SN05,x,y", false},
      {"long serial", 0, "1,5,127.0.0.5,0," + long_text + ",x,y", true},
      {"box: no IP", 1, "AU09,1,2,0,", false},
      {"box: last number missing", 1, "AU09,1,2,0,127.0.0.9,", false},
      {"box: long IP", 1, "AU09,1,2,0," + long_text + ",0", true},
      {"screen: nine fields", 2, "SC4,1,8,8,51,771,8,7,127.0.0.4", false},
      {"screen: sign alone", 2, "SC4,1,8,8,-,771,8,7,127.0.0.4,0", false},
  };
  for (const Case& c : cases) {
    bool taken = false;
    if (c.kind == 0) {
      AddressEntry e;
      taken = ParseAddressEntry(c.text.c_str(), &e);
    } else if (c.kind == 1) {
      AudioRegAccount a;
      taken = ParseAudioRegAccount(c.text.c_str(), &a);
    } else {
      ScreenCheckInAccount s;
      taken = ParseScreenCheckInAccount(c.text.c_str(), &s);
    }
    // The text of the case is streamed into the message so that a failure names its row, and
    // EXPECT lets the remaining rows run.
    EXPECT_EQ(taken, c.taken) << c.what;
  }
  AddressEntry e;
  // A null text and a null target must both end in false instead of being dereferenced.
  EXPECT_FALSE(ParseAddressEntry(nullptr, &e));
  EXPECT_FALSE(ParseAudioRegAccount("AU09,1,2,0,127.0.0.9,0", nullptr));
}

}  // namespace
