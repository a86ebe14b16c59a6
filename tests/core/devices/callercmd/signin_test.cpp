// Card sign-in: a card reader sends its card number; the card's patients
// waiting or not signed in are counted, the latter signed in now, and the
// reader hears each bill. With the HIS on the address server's "kestor"
// database, the card number is first looked up there.
#include <gtest/gtest.h>

#include <optional>

#include "SysCfg.h"
#include "cmd_fixture.h"
#include "platform/format.h"
#include "ss_opinion_db.h"
#include "support/mariadb.h"

namespace rx::test {
namespace {

// A swipe goes from a listed reader to the host, which finds the card's bills, signs in those that
// need it and replies to the reader. Tests set up patients and configuration first, then compare
// the reply with the patients' states and the notices sent.
class CardSignIn : public CallerCmdTest {
 protected:
  void SetUp() override {
    CallerCmdTest::SetUp();
    if (HasFatalFailure()) return;
    reader_ = std::make_unique<DeviceSim>(DeviceKind::Plain, ip(4));
    ASSERT_TRUE(reader_->ok());
    ListHandset(*reader_, "CR4", 4);  // the reader is a device of the address server's lists
    // An empty server address would leave each swipe unanswered.
    set_server_ip(ip(9));
  }
  // The derived fixture releases the database and then calls this, so the release has to stand a
  // second call, as well as a call when no database was opened.
  void TearDown() override {
    reader_.reset();
    zv_db_release();
    CallerCmdTest::TearDown();
  }

  // The reader's card and the host's reply (nullopt when none came).
  std::optional<SimMessage> Swipe(const std::string& card) {
    // The MsgId of 5 is not echoed: the reply takes a fresh number from the host's sequence.
    Deliver(*reader_, make_message("ZV_AUTO_SIGN_IN", {{"CardNO", card}, {"MsgId", "5"}}));
    return reader_->wait_for("ZV_DISPENSARY_AUTO_SIGN_IN_OK");
  }

  // [DBServer] naming the address server's MySQL database.
  void UseServerDb(const std::string& his_ip, const char* db_name = "kestor") {
    // The lookup by database is used when this address equals the server's and the database has
    // the expected name. Tests change one of the two to turn it off.
    ASSERT_EQ(CSysCfg::SetText("DBServer", "HisIP", his_ip.c_str()), 0);
    ASSERT_EQ(CSysCfg::SetDBType(2), 0);
    ASSERT_EQ(CSysCfg::SetText("DBServer", "DBName", db_name), 0);
  }

  std::unique_ptr<DeviceSim> reader_;
};

TEST_F(CardSignIn, WaitingAndNotSignedInBillsAreCountedAndTheLatterSignedIn) {
  held("A", PATIENT_WAITING, 0, "C1", "西药房", "1");
  held("X", PATIENT_WAITING, 0, "C2", "西药房", "9");  // another patient, ahead of the sign-in
  held("B", PATIENT_WAITING, 2, "C1", "中药房", "2");
  auto n = held("N", PATIENT_NOT_SIGNED, 0, "C1", "西药房", "3");
  auto passed = held("P", PATIENT_PASSED, 0, "C1", "西药房", "4");  // dispensary mode: left
  // With the sequence at 20 the reply carries MsgId 21.
  zv_action_set_sequence(20);
  auto reply = Swipe("C1");
  ASSERT_TRUE(reply);
  // Each bill gives ticket, window, number of patients ahead and dispensary, with "|" between
  // bills. N reads 3,0,2 because A and X wait ahead of it; B, in another dispensary and at window
  // 2, is not among those two.
  EXPECT_EQ(reply->text,
            "Action:ZV_DISPENSARY_AUTO_SIGN_IN_OK\r\nAutoSignInCode:0\r\nPatientCode:C1\r\n"
            "PatientName:张三\r\nBillCount:3\r\n"
            "BillDetails:1,0,0,西药房|2,2,0,中药房|3,0,2,西药房\r\nMsgId: 21\r\n");
  EXPECT_EQ(state_of(n), PATIENT_WAITING);
  // Signing in gives the patient a new register time, which places it behind those already
  // waiting.
  EXPECT_STREQ(n->register_time(), "2026-03-03 09:05:07");
  EXPECT_EQ(state_of(passed), PATIENT_PASSED);
  EXPECT_EQ(view_.count(WM_RX_PATIENT_UPDATED, "N"), 1);
  // Bills that were already waiting are counted without a notice, so the one sent is for N.
  ASSERT_EQ(fan_.infos().size(), 1u);
  EXPECT_EQ(fan_.infos()[0].notice.op, PATIENT_OP_AUTO_SIGN);
  EXPECT_EQ(fan_.infos()[0].flag, 1);
  EXPECT_TRUE(Logged("get auto sign in, card is: C1"));
}

TEST_F(CardSignIn, InfusionAndBloodModesAlsoSignPassedPatientsInWithShorterDetails) {
  ASSERT_EQ(CSysCfg::SetUseMode(1), 0);
  held("A", PATIENT_WAITING, 0, "C1", "西药房", "1");
  auto passed = held("P", PATIENT_PASSED, 5, "C1", "西药房", "4");
  auto reply = Swipe("C1");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->value("BillCount"), "2");
  // In this mode a bill ends after the number ahead and has no dispensary name. The passed patient
  // keeps window 5 while it goes back to waiting.
  EXPECT_EQ(reply->value("BillDetails"), "1,0,0|4,5,1");  // A waits ahead of it
  EXPECT_EQ(state_of(passed), PATIENT_WAITING);
}

TEST_F(CardSignIn, CardOfNobodyAnswersCodeOneWithEmptyFields) {
  // The code matches the card, but a finished patient is not counted, so the reply is the same as
  // for an unknown card.
  held("A", PATIENT_DONE, 0, "C1");
  auto reply = Swipe("C1");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->int_value("AutoSignInCode"), 1);
  EXPECT_EQ(reply->value("PatientCode"), "C1");
  EXPECT_EQ(reply->value("PatientName"), "");
  EXPECT_EQ(reply->value("BillCount"), "0");
  EXPECT_EQ(reply->value("BillDetails"), "");
}

TEST_F(CardSignIn, MissingCardOrAddressServerGetsNoAnswer) {
  Deliver(*reader_, make_message("ZV_AUTO_SIGN_IN", {{"MsgId", "5"}}));
  // A card number of 129 characters is turned away like a missing one.
  Deliver(*reader_, make_message("ZV_AUTO_SIGN_IN", {{"CardNO", std::string(129, '7')}}));
  set_server_ip("");
  held("A", PATIENT_NOT_SIGNED, 0, "C1");
  // Card and patient are both good here, so the empty server address is what stops this one.
  Deliver(*reader_, make_message("ZV_AUTO_SIGN_IN", {{"CardNO", "C1"}}));
  EXPECT_TRUE(GotNo(*reader_, "ZV_DISPENSARY_AUTO_SIGN_IN_OK"));
  EXPECT_TRUE(Logged("Get Card no error"));
  EXPECT_TRUE(Logged("服务器IP为空:"));
  EXPECT_TRUE(fan_.infos().empty());
}

TEST_F(CardSignIn, ReplyKeepsToItsBufferAndStillCountsEveryBill) {
  // Forty tickets of 30 characters come to 1200 bytes before windows, counts and dispensary names
  // are added.
  for (int i = 0; i < 40; ++i)
    held(rx::format("S%02d", i).c_str(), PATIENT_WAITING, 0, "C1", "西药房",
         rx::format("T%029d", i).c_str());
  auto reply = Swipe("C1");
  ASSERT_TRUE(reply);
  // Strictly smaller than the buffer, which leaves a byte for the closing null.
  EXPECT_LT(reply->text.size(), kAutoSignInReplySize);
  // The count covers the forty bills however many of them the details have room for.
  EXPECT_EQ(reply->value("BillCount"), "40");
  std::string details = reply->value("BillDetails").value_or("");
  EXPECT_EQ(details.rfind(rx::format("T%029d,0,0,", 0), 0), 0u);
  // MsgId is the last line of the reply, so its presence shows that a long list does not push out
  // the end of the message.
  EXPECT_TRUE(reply->value("MsgId").has_value());
}

TEST_F(CardSignIn, PatientTextsStayWithinTheirLines) {
  auto p = held("A", PATIENT_WAITING, 0, "C1", "西药房", "1");
  p->SetName("Li\r\nAction:Forged");
  auto reply = Swipe("C1");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->value("PatientName"), "Li  Action:Forged");
  // The real Action line opens the message and has no line break before it, so a match here could
  // come just from the patient's name.
  EXPECT_EQ(reply->text.find("\r\nAction"), std::string::npos);
}

TEST_F(CardSignIn, ListSeparatorsInBillTextsBecomeBlanks) {
  // Each separator turns into one blank in both texts, so the reader still splits the bill into
  // four parts.
  held("A", PATIENT_WAITING, 0, "C1", "西|药,房", "1;2");
  auto reply = Swipe("C1");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->value("BillCount"), "1");
  EXPECT_EQ(reply->value("BillDetails"), "1 2,0,0,西 药 房");
}

TEST_F(CardSignIn, CardNumberIsThePatientCodeUnlessTheHisIsTheServersKestorDatabase) {
  // The patient's code is the card number itself, so it is found just when the card is used
  // without a lookup.
  held("A", PATIENT_WAITING, 0, "CARD9");
  UseServerDb(ip(8));  // the HIS is elsewhere
  EXPECT_EQ(Swipe("CARD9")->value("BillCount"), "1");
  UseServerDb(ip(9), "his");  // another database on the server
  EXPECT_EQ(Swipe("CARD9")->value("BillCount"), "1");
  // A lookup logs how many records it found; the absence of that text shows that none was made in
  // either setup.
  EXPECT_FALSE(Logged("record"));
}

// Adds a real database to the card tests: a scratch one is created and filled, opened as the
// host's database and named in the configuration. The tests then show which table and which rows a
// card is matched against.
class ServerCardSignIn : public CardSignIn {
 protected:
  void SetUp() override {
    CardSignIn::SetUp();
    if (HasFatalFailure()) return;
    auto s = mariadb_from_env();
    RX_NEED_SERVICE(s.has_value(), "no MariaDB server: RX_MYSQL_* are not set (run scripts/test)");
    server_db_ = *s;
    scratch_.emplace(server_db_);
    ASSERT_TRUE(scratch_->ok());
    // Both tables have the same columns, so a test can tell by the code it gets back which of them
    // was read.
    for (const char* table : {"zvqy_patient", "zvcx_patient"})
      ASSERT_TRUE(mariadb_run(server_db_,
                              rx::format("create table %s (code varchar(32), card_number "
                                         "varchar(255), register_time datetime)",
                                         table),
                              nullptr, scratch_->name()));
    // P7 holds two cards in one comma-separated text, and P8 is registered a day earlier. Q1 has
    // the same card as P7 but in the other table.
    ASSERT_TRUE(mariadb_run(server_db_,
                            "insert into zvqy_patient values ('P7', 'X1,CARD9', "
                            "'2026-03-03 08:00:00'), ('P8', 'OLD1', '2026-03-02 10:00:00'); "
                            "insert into zvcx_patient values ('Q1', 'CARD9', "
                            "'2026-03-03 08:30:00')",
                            nullptr, scratch_->name()));
    ASSERT_EQ(zv_db_init(server_db_.url(scratch_->name()).c_str()), 1);
    UseServerDb(ip(9));
  }
  // The host's connection is closed before the scratch database under it goes away, and the base
  // fixture comes last.
  void TearDown() override {
    zv_db_release();
    scratch_.reset();
    CardSignIn::TearDown();
  }

  // Members are destroyed in reverse order, so scratch_ goes before the server settings it was
  // made from.
  MariaDbServer server_db_;
  std::optional<ScratchDatabase> scratch_;
};

TEST_F(ServerCardSignIn, CardInThePatientsCardListGivesItsCode) {
  auto n = held("N", PATIENT_NOT_SIGNED, 0, "P7");
  // CARD9 is the second entry of "X1,CARD9", so the match must look inside the list.
  auto reply = Swipe("CARD9");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->value("PatientCode"), "P7");
  EXPECT_EQ(reply->value("BillCount"), "1");
  EXPECT_EQ(state_of(n), PATIENT_WAITING);
  EXPECT_TRUE(Logged("query 1 record"));
  // The code itself is found too.
  EXPECT_EQ(Swipe("P7")->value("PatientCode"), "P7");
}

TEST_F(ServerCardSignIn, PatientsOfEarlierDaysAndCardsThatAreNotThereFindNobody) {
  held("OLD", PATIENT_WAITING, 0, "P8");
  // OLD1 belongs to a patient of the day before, and X is just a part of the entry X1. The two
  // with quotes must be compared as plain text: taken as SQL they could match rows that do not
  // hold such a card.
  for (const char* card : {"OLD1", "X", "' or '1'='1", "CARD9' -- "}) {
    SCOPED_TRACE(card);
    auto reply = Swipe(card);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->int_value("AutoSignInCode"), 1);
    // A lookup that finds nothing leaves the code empty, whereas without a lookup the card number
    // itself is returned.
    EXPECT_EQ(reply->value("PatientCode"), "");
    EXPECT_EQ(reply->value("BillCount"), "0");
  }
  EXPECT_TRUE(Logged("query 0 record"));
}

TEST_F(ServerCardSignIn, OtherModesLookTheCardUpInTheirOwnTable) {
  // Mode 2 reads zvcx_patient, so CARD9 leads to Q1 here and not to P7.
  ASSERT_EQ(CSysCfg::SetUseMode(2), 0);
  held("I", PATIENT_NOT_SIGNED, 3, "Q1", "西药房", "6");
  auto reply = Swipe("CARD9");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->value("PatientCode"), "Q1");
  // The short form again: ticket 6, window 3, nobody ahead.
  EXPECT_EQ(reply->value("BillDetails"), "6,3,0");
}

}  // namespace
}  // namespace rx::test
