// "PD_PatientRequest": a handset compares its counts with the host's, learns
// its group's voice box and gets its patient pages.
#include <gtest/gtest.h>

#include "cmd_fixture.h"

namespace rx::test {
namespace {

// Builds requests from the listed handset with counts chosen by the test. The host compares them
// with its own list, answers with a code and the voice box address, then sends the patient pages.
class PatientRequest : public CallerCmdTest {
 protected:
  // GroupNum must stay the last field, because the missing-group test removes it with pop_back.
  // MsgId 77 is expected back in the answer.
  Fields RequestFields(int uncalled, int called, int group = 1) const {
    return {{"CallerType", "2"},         {"DeviceNum", "3"},
            {"Ip", handset_->ip()},      {"MsgId", "77"},
            {"UncallCount", std::to_string(uncalled)},
            {"CalledCount", std::to_string(called)},
            {"GroupNum", std::to_string(group)}};
  }
  static std::string Request(const Fields& f) {
    return make_message("PD_PatientRequest", f, LineForm::Blank);
  }
};

TEST_F(PatientRequest, MatchingCountsAnswerOneWithTheGroupsVoiceBoxThenThePages) {
  // The voice box is registered at ip(5) before the request, and its address is what AudioIP must
  // then show for group 1.
  ASSERT_EQ(devices_->OnReceive_AudioReg(("AU1,1,1,0," + ip(5) + ",0").c_str()), 1);
  held("W1", PATIENT_WAITING, 0, "C1", "西药房", "7");
  held("W2", PATIENT_WAITING, 4);  // another window's: not counted, not sent
  held("K1", PATIENT_CALLED, 3, "C2", "中药房", "3");
  // The handset claims one uncalled and one called patient. At window 3 the host has W1 without a
  // window and K1 called there, so the counts match and the code is 1.
  Deliver(*handset_, Request(RequestFields(1, 1)));
  auto ok = handset_->wait_for("PD_PatientRequestOK");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->text, "Action: PD_PatientRequestOK\r\nCmdValue: 0\r\nReturnCode: 1\r\nAudioIP: " +
                          ip(5) + "\r\nMsgId: 77\r\n");
  auto page = handset_->wait_for("PD_PatientUpdate");
  ASSERT_TRUE(page);
  // The end of Num and the MsgId are not known beforehand. They are read from the page and put
  // back into the expected text, so the rest can be compared exactly.
  std::string num = page->value("Num").value_or("");
  EXPECT_EQ(num.rfind("0/1/", 0), 0u) << num;
  const std::string msg_id = page->value("MsgId").value_or("");
  // The waiting patient comes before the called one; the last part of each is its state, 0 for W1
  // and 1 for K1.
  EXPECT_EQ(page->text, "Action: PD_PatientUpdate\r\nNum: " + num +
                            "\r\nMsg: W1,7,C1,张三,2026-03-03 08:01:00,西药房,0;"
                            "K1,3,C2,张三,2026-03-03 08:03:30,中药房,1\r\nMsgId: " +
                            msg_id + "\r\n");
  EXPECT_TRUE(Logged("receive caller request sync patient"));
  EXPECT_TRUE(Logged("reply:\n"));
}

TEST_F(PatientRequest, CountsThatDifferAnswerTwoAndAnEmptyListIsOnePageOfNull) {
  held("W1", PATIENT_WAITING, 0);
  // The handset claims no patients while the host holds W1, hence code 2. The pages are sent all
  // the same, which lets the handset catch up.
  Deliver(*handset_, Request(RequestFields(0, 0)));
  auto ok = handset_->wait_for("PD_PatientRequestOK");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->int_value("ReturnCode"), 2);
  // No voice box is registered here. The AudioIP line is still present but empty, as a missing
  // line would give nullopt and fail the comparison.
  EXPECT_EQ(ok->value("AudioIP"), "");
  // The pages follow the answer: take them before clearing, or a late one
  // would be read as the second request's.
  auto first = handset_->wait_for("PD_PatientUpdate");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->value("Msg").value_or("").rfind("W1,", 0), 0u);

  handset_->clear();
  auto gone = patients_->FindPatientBySn("W1", 5);
  // With W1 out of the list, the same request of 0 and 0 now agrees with the host and gets code 1.
  patients_->RemoveFromList(gone);
  Deliver(*handset_, Request(RequestFields(0, 0)));
  EXPECT_EQ(handset_->wait_for("PD_PatientRequestOK")->int_value("ReturnCode"), 1);
  auto page = handset_->wait_for("PD_PatientUpdate");
  ASSERT_TRUE(page);
  // An empty list still goes out as page 0 of 1, with the word NULL in place of patients.
  EXPECT_EQ(page->value("Msg"), "NULL");
  EXPECT_EQ(page->value("Num").value_or("").rfind("0/1/", 0), 0u);
}

// One required key of the request and the text the host logs when that key is absent.
struct MissingKey {
  const char* key;
  const char* error;
};

class RequestKeys : public PatientRequest, public ::testing::WithParamInterface<MissingKey> {};

TEST_P(RequestKeys, EachMissingKeyLogsItsErrorAndGetsNoAnswer) {
  Fields f = RequestFields(0, 0);
  // The other fields stay valid, so the removed key is the one reason for the silence.
  std::erase_if(f, [&](const auto& kv) { return kv.first == GetParam().key; });
  Deliver(*handset_, Request(f));
  EXPECT_TRUE(GotNo(*handset_, "PD_PatientRequestOK"));
  EXPECT_EQ(handset_->count("PD_PatientUpdate"), 0u);
  EXPECT_TRUE(Logged(GetParam().error)) << LogText();
}

// GroupNum is not in this list because a request without it is still answered. The key also serves
// as the name of the test case.
INSTANTIATE_TEST_SUITE_P(Keys, RequestKeys,
                         ::testing::Values(MissingKey{"CallerType", "get caller type error"},
                                           MissingKey{"DeviceNum",
                                                      "get device num(window num) error"},
                                           MissingKey{"Ip", "get caller ip error"},
                                           MissingKey{"MsgId", "get msg id error"},
                                           MissingKey{"UncallCount", "get uncall count error"},
                                           MissingKey{"CalledCount", "get called count error"}),
                         [](const auto& info) { return std::string(info.param.key); });

TEST_F(PatientRequest, MissingGroupIsWarnedAndStillAnswered) {
  // A voice box for group 1 exists, so the empty AudioIP below is due to the missing group and not
  // to a missing box.
  ASSERT_EQ(devices_->OnReceive_AudioReg(("AU1,1,1,0," + ip(5) + ",0").c_str()), 1);
  Fields f = RequestFields(0, 0);
  // Drops GroupNum, which RequestFields puts last.
  f.pop_back();
  Deliver(*handset_, Request(f));
  auto ok = handset_->wait_for("PD_PatientRequestOK");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->value("AudioIP"), "");  // no group, no voice box
  EXPECT_TRUE(Logged("get group num error"));
}

TEST_F(PatientRequest, RequestNamingAnotherAddressIsRefused) {
  Fields f = RequestFields(0, 0);
  // The message still leaves from the listed handset; just the address written in it is another
  // one.
  for (auto& kv : f)
    if (kv.first == "Ip") kv.second = ip(9);
  Deliver(*handset_, Request(f));
  EXPECT_TRUE(GotNo(*handset_, "PD_PatientRequestOK"));
  EXPECT_EQ(handset_->count("PD_PatientUpdate"), 0u);
}

}  // namespace
}  // namespace rx::test
