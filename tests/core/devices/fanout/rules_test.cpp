// Which device gets which message for a notice: the selection rules of the
// handsets, voice boxes and screens, checked on the wire.
#include <algorithm>
#include <map>

#include "fanout_fixture.h"

namespace rx::test {
namespace {

using Kind = DeviceKind;

// Counts of the actions that matter, per simulator, after the wire is quiet.
using Counts = std::map<std::string, size_t>;

// An action that never arrived gets no entry, so an empty map means that none of the listed
// actions came, and whole maps can be compared. An unexpected message of a listed action adds a
// key and fails the comparison, but an action missing from the list goes unnoticed.
Counts counts_of(const DeviceSim& s, std::initializer_list<const char*> actions) {
  Counts c;
  for (const char* a : actions)
    if (size_t n = s.count(a)) c[a] = n;
  return c;
}

// The caller type (third argument of AddHandset) picks the filter. In these cases the type 1
// handsets are served by group, when the old or new window is 0 or their own. The type 3 handset
// at window 2 is served by window whatever the group: it gets group 2's call at window 2, but not
// that group's call from no window to window 5.
TEST_F(FanOutTest, HandsetsGetTheNoticesOfTheirGroupAndWindow) {
  DeviceSim any(Kind::CallerHandset, ip(10)), window2(Kind::CallerHandset, ip(11)),
      other_group(Kind::CallerHandset, ip(12)), logged_out(Kind::CallerHandset, ip(13));
  AddHandset(any, 1, 1, 1, 5);
  AddHandset(window2, 2, 3, 1, 2);
  AddHandset(other_group, 3, 1, 2, 5);
  AddHandset(logged_out, 4, 1, 1, 6);
  // This handset has the same type and group as `any`, so a notice from no window, such as the
  // first case, would suit it too. The logout is what keeps it silent.
  ASSERT_EQ(devices_->OnReceive_LoginCancel(1, 1, 6, ("CA" + logged_out.ip()).c_str(), "D4"), 1);
  // W1 and W2 wait at window 2 and W3 at no window, so the waiting count sent for window 2 has to
  // be 2, not 3.
  AddPatient({"W1", PATIENT_WAITING, 2});
  AddPatient({"W2", PATIENT_WAITING, 2});
  AddPatient({"W3", PATIENT_WAITING, 0});
  std::vector<DeviceSim*> sims = {&any, &window2, &other_group, &logged_out};

  const Counts send = {{"PD_SendPatient", 1}}, count = {{"PD_SendWaitCount", 1}}, none;
  struct Case {
    const char* what;
    PatientNotice notice;
    Counts any, window2, other_group;
  };
  const Case cases[] = {
      {"call from no window", Notice(3, 1, 0, 2, 0, 1), send, send, none},
      {"call at the handset's window", Notice(3, 1, 5, 5, 0, 1), send, none, none},
      {"done at another window", Notice(19, 1, 2, 2, 1, 2), none, none, none},
      {"update to no window", Notice(22, 1, 3, 0, 0, 0), send, none, none},
      {"keep state at window 2", Notice(0, 1, 2, 2, 1, 1), none, send, none},
      {"new patient at window 2", Notice(20, 1, 0, 2, 0, 0), send, count, none},
      {"pass at window 2", Notice(4, 1, 2, 2, 1, 3), none, none, none},
      {"call of group 2 at window 2", Notice(3, 2, 2, 2, 0, 1), none, send, none},
      {"call of group 2 from no window", Notice(3, 2, 0, 5, 0, 1), none, none, send},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (DeviceSim* s : sims) s->clear();
    devices_->OnSend_Caller_PatientInfo(c.notice);
    // Most expectations here are that nothing came, which holds trivially while messages are still
    // under way. Quiet covers both the acknowledged messages and those sent once, so the counts
    // are final when they are read.
    ASSERT_TRUE(Quiet(sims));
    auto of = [](const DeviceSim& s) { return counts_of(s, {"PD_SendPatient", "PD_SendWaitCount"}); };
    EXPECT_EQ(of(any), c.any);
    EXPECT_EQ(of(window2), c.window2);
    EXPECT_EQ(of(other_group), c.other_group);
    EXPECT_EQ(of(logged_out), none);
    // The count is that of the window's waiting patients.
    for (const SimMessage& m : window2.received("PD_SendWaitCount")) {
      EXPECT_EQ(m.value("DeviceNum"), "2");
      EXPECT_EQ(m.value("WaitCount"), "2");
    }
  }
}

// A box is served when its group matches, or the notice's group is -1, and its action state equals
// the patient's new state. The state must also have changed: the update from 1 to 1 reaches no
// box, although two boxes on line serve state 1.
TEST_F(FanOutTest, VoiceBoxesAnnounceOnlyTheStateTheyServeInTheirGroup) {
  DeviceSim called1(Kind::VoiceBox, ip(20)), passed2(Kind::VoiceBox, ip(21)),
      called3(Kind::VoiceBox, ip(22)), offline4(Kind::VoiceBox, ip(23));
  // Each entry is simulator, group, action state and the off-line flag. The last box has its row
  // loaded but never registers, so the manager knows it without having heard from it.
  AddBoxes({{&called1, 1, 1}, {&passed2, 2, 3}, {&called3, 3, 1}, {&offline4, 4, 1, true}});
  std::vector<DeviceSim*> sims = {&called1, &passed2, &called3, &offline4};

  struct Case {
    const char* what;
    PatientNotice notice;
    std::vector<const DeviceSim*> served;
  };
  const Case cases[] = {
      {"call in group 1", Notice(3, 1, 0, 2, 0, 1), {&called1}},
      {"call in every group", Notice(3, -1, 0, 2, 0, 1), {&called1, &called3, &offline4}},
      {"pass in every group", Notice(4, -1, 2, 2, 1, 3), {&passed2}},
      {"call in group 2, whose box serves passes", Notice(3, 2, 0, 2, 0, 1), {}},
      {"update without a state change", Notice(22, -1, 0, 2, 1, 1), {}},
      {"call in group 4, box off line", Notice(3, 4, 0, 2, 0, 1), {&offline4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (DeviceSim* s : sims) s->clear();
    // The return value counts the boxes served, the one off line included: the call for every
    // group gives 3, from groups 1, 3 and 4.
    EXPECT_EQ(devices_->OnSend_Audio_PatientInfo(c.notice), static_cast<int>(c.served.size()));
    ASSERT_TRUE(AllAcked());
    for (const DeviceSim* s : sims) {
      const bool served = std::find(c.served.begin(), c.served.end(), s) != c.served.end();
      EXPECT_EQ(s->count("Audio_spk"), served ? 1u : 0u) << s->ip();
      EXPECT_EQ(s->count("Audio_led"), served ? 1u : 0u) << s->ip();
    }
  }
  // Being off line does not exclude a voice box. It is sent the speech and the LED text like the
  // others, and the log line is the only difference.
  EXPECT_NE(LogText().find("Audio is not online : " + offline4.ip()), std::string::npos);
}

// Each screen takes a template number, a window (0 for the screens tied to none) and a group. The
// simulators differ in one respect or another, so that each reason for leaving a screen out is
// met: another window, another group, an unknown template, or being off line.
TEST_F(FanOutTest, ScreensGetTheirTemplatesContentForTheWindowsTheyShow) {
  // The simulators are held by pointer because the vector grows while raw pointers to them are
  // already in use; holding them by value would move them and leave those pointers dangling.
  std::vector<std::unique_ptr<DeviceSim>> own;
  auto sim = [&](int host) {
    own.push_back(std::make_unique<DeviceSim>(Kind::LcdScreen, ip(host)));
    return own.back().get();
  };
  DeviceSim *main5 = sim(30), *win2 = sim(31), *win3 = sim(32), *main18 = sim(33),
            *wait51 = sim(34), *group2 = sim(35), *wait30 = sim(36), *passed31 = sim(37),
            *bar37 = sim(38), *split_extra2 = sim(39), *split4 = sim(40), *unknown = sim(41),
            *offline = sim(42);
  AddScreen(*main5, 5, 0);
  AddScreen(*win2, 6, 2);
  AddScreen(*win3, 6, 3);
  AddScreen(*main18, 18, 0);
  AddScreen(*wait51, 51, 0);
  AddScreen(*group2, 5, 0, 2);
  AddScreen(*wait30, 30, 2);
  AddScreen(*passed31, 31, 0);
  AddScreen(*bar37, 37, 0);
  // Its own window is 3, but the extra text "2" makes it show window 2 as well, so the call at
  // window 2 reaches it. The call at window 4 goes to `split4` instead, by that screen's own
  // window.
  AddScreen(*split_extra2, 52, 3, 1, "2");
  AddScreen(*split4, 52, 4);
  AddScreen(*unknown, 99, 2);
  AddScreen(*offline, 5, 0);
  // The check-in has just put the screen on line, so this has to come after it. Unlike a voice
  // box, a screen off line gets no content at all.
  ASSERT_EQ(devices_->SetScreenOnline(offline->ip().c_str(), 0, rx::now_time_t()), 1);
  std::vector<DeviceSim*> sims;
  for (auto& s : own) sims.push_back(s.get());

  struct Case {
    const char* what;
    PatientNotice notice;
    std::vector<const DeviceSim*> zvinfo, erase;
  };
  // When the patient leaves the called state (1 to 2), templates 5, 6, 18 and 51 get an erase,
  // while 30, 31, 37 and the split screen get ordinary content. `wait30` stands at window 2 and
  // still gets the call at window 4 and the sign-in without a window: its content is not filtered
  // by window.
  const Case cases[] = {
      {"call at window 2",
       Notice(3, 1, 0, 2, 0, 1),
       {main5, win2, main18, wait51, wait30, passed31, bar37, split_extra2},
       {}},
      {"call at window 2 for every group",
       Notice(3, -1, 0, 2, 0, 1),
       {main5, win2, main18, wait51, group2, wait30, passed31, bar37, split_extra2},
       {}},
      {"done at window 2: the called patient goes",
       Notice(19, 1, 2, 2, 1, 2),
       {wait30, passed31, bar37, split_extra2},
       {main5, win2, main18, wait51}},
      {"sign-in without a window", Notice(23, 1, 0, 0, 4, 0), {wait30, passed31, bar37}, {}},
      {"call at window 4", Notice(3, 1, 0, 4, 0, 1),
       {main5, main18, wait51, wait30, passed31, bar37, split4}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (DeviceSim* s : sims) s->clear();
    devices_->OnSend_Screen_PatientInfo(c.notice, 1);
    ASSERT_TRUE(AllAcked());
    for (const DeviceSim* s : sims) {
      auto in = [s](const std::vector<const DeviceSim*>& v) {
        return std::find(v.begin(), v.end(), s) != v.end() ? 1u : 0u;
      };
      EXPECT_EQ(s->count("ZVINFO"), in(c.zvinfo)) << s->ip();
      EXPECT_EQ(s->count("ZVINFO_ERASE"), in(c.erase)) << s->ip();
    }
  }
}

TEST_F(FanOutTest, MainScreen3GetsTheNoticeAndACopyForEveryOtherCalledWindow) {
  DeviceSim screen(Kind::LcdScreen, ip(30));
  // The mask 1 | 256 leaves out field 2, so the lines keyed 1 and 256 follow each other directly,
  // which the text search at the end relies on.
  AddScreen(screen, 20, 0, 1, "", 1 | 256);
  PatientNotice n = Notice(3, 1, 0, 2, 0, 1);

  // No called patient anywhere: the notice alone.
  devices_->OnSend_Screen_PatientInfo(n, 1);
  ASSERT_TRUE(AllAcked());
  auto alone = screen.received("ZVINFO");
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(alone[0].value("DataType"), "2");

  // Called at windows 3, 2 and 1 (window 0 does not count).
  AddPatient({"C3", PATIENT_CALLED, 3, 1, "A003", "王五", 3});
  AddPatient({"C2", PATIENT_CALLED, 2, 1, "A002", "赵六", 2});
  AddPatient({"C1", PATIENT_CALLED, 1, 1, "A001", "钱七", 1});
  AddPatient({"C0", PATIENT_CALLED, 0, 1, "A000", "孙八", 9});
  screen.clear();
  devices_->OnSend_Screen_PatientInfo(n, 1);
  ASSERT_TRUE(AllAcked());
  auto got = screen.received("ZVINFO");
  ASSERT_EQ(got.size(), 3u);
  // The patients were added from window 3 down, but the messages come in window order. Window 2
  // gets the notice itself (type 2) and no copy for C2; windows 1 and 3 get copies of type -1. A
  // copy keeps the notice's ID 7 and ticket A012, and only its window line changes.
  const char* windows[] = {"256:1\r\n", "256:2\r\n", "256:3\r\n"};
  const char* types[] = {"-1", "2", "-1"};
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].value("DataType"), types[i]) << i;
    EXPECT_EQ(got[i].value("ID"), "7") << i;
    EXPECT_NE(got[i].text.find(std::string("1:A012\r\n") + windows[i]), std::string::npos)
        << got[i].text;
  }
}

TEST_F(FanOutTest, ScreensWithASpeakerAnnounceACallWhenScreenCallIsOn) {
  std::vector<std::unique_ptr<DeviceSim>> own;
  auto sim = [&](int host) {
    own.push_back(std::make_unique<DeviceSim>(Kind::LcdScreen, ip(host)));
    // Screens with a speaker answer the speech as voice boxes do.
    own.back()->set_reply("Audio_spk", [](const SimMessage& m) {
      return make_message("Audio_spk_OK", {{"MsgId", m.value("MsgId").value_or("")}});
    });
    return own.back().get();
  };
  DeviceSim *main5 = sim(30), *win2 = sim(31), *win3 = sim(32), *main20 = sim(33),
            *wait30_2 = sim(34), *wait30_3 = sim(35), *bar37 = sim(36), *offline = sim(37),
            *group2 = sim(38);
  AddScreen(*main5, 5, 0);
  AddScreen(*win2, 6, 2);
  AddScreen(*win3, 6, 3);
  AddScreen(*main20, 20, 0);
  AddScreen(*wait30_2, 30, 2);
  AddScreen(*wait30_3, 30, 3);
  AddScreen(*bar37, 37, 0);
  AddScreen(*offline, 18, 0);
  AddScreen(*group2, 5, 0, 2);
  ASSERT_EQ(devices_->SetScreenOnline(offline->ip().c_str(), 0, rx::now_time_t()), 1);
  std::vector<DeviceSim*> sims;
  for (auto& s : own) sims.push_back(s.get());
  // Speech is chosen more narrowly than content: template 30 speaks only for its own window, and
  // template 37 does not speak. It is also sent to a screen off line, as `offline` shows.
  const std::vector<const DeviceSim*> speakers = {main5, win2, main20, wait30_2, offline};

  struct Case {
    const char* what;
    bool screen_call;
    int speak;
    PatientNotice notice;
    bool spoken;
  };
  // Speech needs three things together: ScreenCall on, a nonzero speak argument and a call. Each
  // of the last three cases takes away just one of them.
  const Case cases[] = {
      {"a call", true, 1, Notice(3, 1, 0, 2, 0, 1), true},
      {"ScreenCall off", false, 1, Notice(3, 1, 0, 2, 0, 1), false},
      {"a redraw", true, 0, Notice(3, 1, 0, 2, 0, 1), false},
      {"a pass", true, 1, Notice(4, 1, 2, 2, 1, 3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(CSysCfg::SetScreenCall(c.screen_call ? 1 : 0), 0);
    for (DeviceSim* s : sims) s->clear();
    devices_->OnSend_Screen_PatientInfo(c.notice, c.speak);
    ASSERT_TRUE(AllAcked());
    for (const DeviceSim* s : sims) {
      const bool speaker = std::find(speakers.begin(), speakers.end(), s) != speakers.end();
      auto spk = s->received("Audio_spk");
      ASSERT_EQ(spk.size(), c.spoken && speaker ? 1u : 0u) << s->ip();
      if (!spk.empty()) {
        EXPECT_EQ(spk[0].value("Msg"), kGoldenSpeech);
      }
    }
  }
}

}  // namespace
}  // namespace rx::test
