// What the lists give a caller handset: its pages of patients.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "TriageCaller.h"
#include "ops_fixture.h"

namespace rx::test {
namespace {

using CallerPages = PatientOpsTest;

// Asks the manager for a handset's patient list and checks the pages it sends. The handset is
// described by this small caller object, whose window selects the patients and whose IP receives
// the pages. Patients without a window are listed too. Entries are joined by semicolons, ten to a
// page, and the pages of one request share an update number.
CTriageCaller caller_at(int window) {
  CTriageCaller c;
  c.window = window;
  c.SetIP("127.67.1.20");
  return c;
}

// Semicolons only separate entries, so there is one entry more than semicolons. An empty page is
// handled apart, as it would otherwise count as one.
int entries(const std::string& page) {
  return page.empty() ? 0 : 1 + static_cast<int>(std::count(page.begin(), page.end(), ';'));
}

TEST_F(CallerPages, TwentyThreePatientsGoInThreePagesOfOneUpdate) {
  for (int i = 0; i < 23; ++i) {
    std::string sn = rx::format("P%d", 100 + i);
    // Even numbers wait and odd ones are called. Every third patient has no window, the others
    // have window 4.
    held(sn.c_str(), i % 2, i % 3 == 0 ? 0 : 4);
  }
  held("OTHER", 0, 5);
  manager_->OnSend_PD_PatientUpdate(caller_at(4));
  auto pages = fan_.pages();
  ASSERT_EQ(pages.size(), 3u);
  const int n = pages[0].update;
  EXPECT_GE(n, 2);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pages[i].ip, "127.67.1.20");
    EXPECT_EQ(pages[i].page, i);
    EXPECT_EQ(pages[i].pages, 3);
    EXPECT_EQ(pages[i].update, n);
  }
  EXPECT_EQ(entries(pages[0].text), 10);
  EXPECT_EQ(entries(pages[1].text), 10);
  EXPECT_EQ(entries(pages[2].text), 3);
  EXPECT_EQ(pages[0].text.find("OTHER"), std::string::npos);
  // Waiting patients come before the called ones.
  EXPECT_EQ(pages[0].text.substr(0, 4), "P100");
  // The 12 waiting patients, P100 to P122, come first, then the 11 called ones, so the last entry
  // is P121 and not P122.
  EXPECT_EQ(pages[2].text.substr(pages[2].text.rfind(';') + 1, 4), "P121");

  // The next update carries the next number.
  fan_.clear();
  manager_->OnSend_PD_PatientUpdate(caller_at(4));
  EXPECT_EQ(fan_.pages().at(0).update, n + 1);
}

TEST_F(CallerPages, EachPatientIsWrittenWithItsStateTimeAndState) {
  held("W", 0, 0);
  held("C", 1, 2);
  manager_->OnSend_PD_PatientUpdate(caller_at(2));
  ASSERT_EQ(fan_.pages().size(), 1u);
  // The time depends on the state: 08:00:00 for the waiting patient, the call time 08:10:00 for
  // the called one.
  EXPECT_EQ(fan_.pages()[0].text,
            "W,5,C1,张三,2026-03-03 08:00:00,西药房,0;"
            "C,5,C1,张三,2026-03-03 08:10:00,西药房,1");
}

TEST_F(CallerPages, DonePatientsOfTheLastHourAndPassedOnesAreSentButNotTheUnsigned) {
  auto recent = held("RECENT", 2, 2);
  // These two end times lie one second apart on either side of the limit: 08:05:08 is still sent,
  // 08:05:07 is not.
  recent->PutText(PatientText::kEndTime, "2026-03-03 08:05:08");
  auto old = held("OLD", 2, 2);
  old->PutText(PatientText::kEndTime, "2026-03-03 08:05:07");
  held("PASSED", 3, 2);
  held("UNSIGNED", 4, 2);
  manager_->OnSend_PD_PatientUpdate(caller_at(2));
  auto pages = fan_.pages();
  ASSERT_EQ(pages.size(), 1u);
  const std::string& text = pages[0].text;
  EXPECT_EQ(entries(text), 2);
  EXPECT_EQ(text.find("RECENT"), 0u);
  EXPECT_NE(text.find(";PASSED,"), std::string::npos);
}

TEST_F(CallerPages, NoPatientSendsOnePageSayingNull) {
  held("ELSEWHERE", 0, 7);
  manager_->OnSend_PD_PatientUpdate(caller_at(2));
  ASSERT_EQ(fan_.pages().size(), 1u);
  EXPECT_EQ(fan_.pages()[0].page, 0);
  EXPECT_EQ(fan_.pages()[0].pages, 1);
  // An empty list still sends a page, so the handset gets an answer.
  EXPECT_EQ(fan_.pages()[0].text, "NULL");
}

}  // namespace
}  // namespace rx::test
