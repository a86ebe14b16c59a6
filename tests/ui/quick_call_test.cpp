// The direct broadcast dialog over the device registry, the intercom
// library on this binary's loopback range and simulated voice boxes and
// screens.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DeviceManage.h"
#include "DlgQuickCall.h"
#include "ParamIni.h"
#include "TriageCall.h"
#include "TriageCallQueue.h"
#include "ZV_TriageDB.h"
#include "comm.h"
#include "qtext.h"
#include "support/sim/device_sim.h"
#include "support/talkmesh_host.h"
#include "support/test_net.h"
#include "support/wait.h"
#include "ui_fixture.h"

using namespace Qt::StringLiterals;

namespace rx::test {
namespace {

// Follows a broadcast from the text typed in CDlgQuickCall to the messages that simulated voice
// boxes and screens receive, and checks the dialog's timer, settings and window handling. The
// fixture builds in layers: the database in SetUp, the registry over it at the first Devices(),
// the dialog over the registry at the first Dlg(). StartHost adds the intercom library for tests
// that send to devices. Sent counts messages by their sequence numbers and Msg reads what one
// device got. Rows for OfflineBox have to be written before the registry exists.
constexpr char kBoardCast[] = "BoardCastConfig";
// Shown when voice boxes are known but none is on line. With no voice box at all there is no tip.
const QString kNoBoxTip = u"语音箱未注册，请检查语音箱状态！"_s;

class QuickCall : public UiHome {
 protected:
  // The settings, the call configuration, the sequence and the queues belong to the process, not
  // to the fixture, so they are reset here and again partly in TearDown; otherwise one test would
  // see what another left.
  void SetUp() override {
    UiHome::SetUp();
    MemorySettings::instance().reset();
    TriageCallConfig c;
    c.master_num = [] { return 1; };
    SetTriageCallConfig(c);
    GetParamIni() = ParamIniSettings{};
    // The sequence starts above 0 because Sent uses 0 to mean that it has no starting point yet.
    zv_action_set_sequence(1);
    zv_action_free_send_queue();
    zv_action_free_call_queues();
    db_ = ZV_TriageDB_new_at(path("talkmesh/database/zv_triagequeue.db").c_str(),
                             ZV_TRIAGEDB_LAYOUT_FULL);
    ASSERT_NE(db_, nullptr);
    // A temporary registry is enough to create the tables. The one the tests use comes later, so
    // that OfflineBox can still insert rows in between.
    CDeviceManage tables(db_);  // makes the empty device tables
    tables.LoadAudios();
    tables.LoadScreens();
  }

  // Goes from user to used: the dialog points to the registry and the registry to the database.
  // The library and its host stop before the registry goes, and the global pointer is cleared
  // before the object behind it is destroyed.
  void TearDown() override {
    dlg_.reset();
    zv_action_uninit();
    host_.reset();  // no handler runs after this
    SetTriageDeviceRegistry(nullptr);
    devices_.reset();
    ZV_TriageDB_free(db_);
    zv_action_free_call_queues();
    zv_action_free_send_queue();
    SetTriageCallConfig({});
    GetParamIni() = ParamIniSettings{};
    UiHome::TearDown();
  }

  static std::string ip(int host) { return test_ip(kUiNet, host); }

  // The library on ip(1):5020, answering the devices, with the event
  // thread sending the acknowledged messages.
  void StartHost() {
    // Calling this also creates the registry, through Devices() below, so a test's OfflineBox
    // calls have to come before it.
    host_ = std::make_unique<TalkmeshHost>(ip(1), 5020, 1);
    ASSERT_EQ(host_->start_result(), 0);
    SetTriageDeviceRegistry(&Devices());
    ASSERT_EQ(zv_action_init(), 0);
  }

  // The registry as the program starts it: the voice boxes of the table.
  CDeviceManage& Devices() {
    // Created at the first call and not in SetUp, because the voice boxes are loaded from the
    // table once, here. StartHost, OnlineBox, Screen and Dlg all end up in this function.
    if (!devices_) {
      devices_ = std::make_unique<CDeviceManage>(db_);
      devices_->LoadAudios();
    }
    return *devices_;
  }

  // A voice box that registered: on line.
  void OnlineBox(const std::string& sn, int group, int host) {
    // OnlineBox("B1", 1, 2) sends "B1,1,1,0,", then ip(2), then ",0". ASSERT_EQ needs a void
    // function, and when it fails it leaves this helper only; the test body goes on.
    ASSERT_EQ(Devices().OnReceive_AudioReg(
                  (sn + ",1," + std::to_string(group) + ",0," + ip(host) + ",0").c_str()),
              1);
  }
  // A voice box known from the table only: off line. Before the registry
  // starts.
  void OfflineBox(const std::string& sn, int group, int host) {
    // A row inserted after the registry has loaded the table would go unnoticed, so a wrong order
    // fails here and not later as a puzzling count.
    ASSERT_EQ(devices_, nullptr);
    ASSERT_GE(db_->execute(db_, ("insert into zvqy_audio(SerialNum,GroupNum,IP,ActState) values('" +
                                 sn + "'," + std::to_string(group) + ",'" + ip(host) + "',1)")
                                    .c_str()),
              0);
  }
  // The template number is the fifth field of the registration text. The tests rely on it to
  // decide who speaks: templates 5 and 51 get the text, template 1 does not.
  void Screen(const std::string& sn, int tmpl, int host, bool online = true) {
    ASSERT_EQ(Devices().OnReceive_ScreenReg(
                  "", "", 1, 1,
                  (sn + ",1,0,0," + std::to_string(tmpl) + ",0,0,1," + ip(host) + ",0").c_str()),
              1);
    // A screen that registers is on line, so an off-line one has to register first and be switched
    // off afterwards.
    if (!online) {
      ASSERT_EQ(Devices().SetScreenOnline(ip(host).c_str(), 0, std::time(nullptr)), 1);
    }
  }

  // Built on demand, so settings stored before the first call are the ones it starts with.
  // Resetting dlg_ and calling this again stands for a restart of the program.
  CDlgQuickCall& Dlg() {
    if (!dlg_) dlg_ = std::make_unique<CDlgQuickCall>(&Devices());
    return *dlg_;
  }

  // Messages the senders took since the last call (each takes one number
  // of the message sequence).
  int Sent() {
    // Asking takes a number as well, hence the minus 1. If the last call took 10 and four messages
    // took 11 to 14, this one takes 15 and 15 - 10 - 1 = 4. The first call returns 0 and just sets
    // the starting point, so tests call Sent() once before the action they measure.
    const int now = zv_action_next_sequence();
    const int sent = last_seq_ ? now - last_seq_ - 1 : 0;
    last_seq_ = now;
    return sent;
  }

  static std::string Msg(DeviceSim& dev) {
    // The two placeholders keep a message without Msg apart from no message at all in the failure
    // output.
    auto m = dev.wait_for("Audio_spk");
    return m ? m->value("Msg").value_or("<no Msg>") : "<nothing>";
  }

  // The date stays fixed; only the time of day matters to the daily window.
  void SetTime(int h, int m, int s) { clock_->set_local(2026, 3, 3, h, m, s); }

  // A plain pointer owned by the fixture: SetUp creates it and TearDown frees it, after the
  // registry that uses it.
  ZV_TriageDB* db_ = nullptr;
  std::unique_ptr<CDeviceManage> devices_;
  std::unique_ptr<TalkmeshHost> host_;
  std::unique_ptr<CDlgQuickCall> dlg_;
  int last_seq_ = 0;
};

// ---------------------------------------------------------------- speech

TEST_F(QuickCall, SpeechTextPausesAtLineBreaksAndBlanksAndRepeatsForCantonese) {
  struct Case {
    QString typed;
    bool yueyu;
    std::string want;
  };
  // A blank and a line break each become one [p100], and \r\n counts as one break. Neighbouring
  // blanks are not merged, so two give two pauses. With yueyu the text is said twice with [m15]
  // between, which for an empty text leaves [m15] alone.
  const Case cases[] = {
      {u"ab cd\nef"_s, false, "ab[p100]cd[p100]ef"},
      {u"ab cd\nef"_s, true, "ab[p100]cd[p100]ef[m15]ab[p100]cd[p100]ef"},
      {u"ab\r\ncd"_s, false, "ab[p100]cd"},
      {u"请 张三\n到一号窗口"_s, false, "请[p100]张三[p100]到一号窗口"},
      {u"  "_s, false, "[p100][p100]"},
      {QString(), true, "[m15]"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CDlgQuickCall::SpeechText(c.typed, c.yueyu), c.want) << c.typed.toStdString();
}

TEST_F(QuickCall, OnceSpeaksToEveryOnlineBoxAndSpeakingScreen) {
  // Must precede StartHost, which creates the registry.
  OfflineBox("B3", 3, 4);
  StartHost();
  DeviceSim box1(DeviceKind::VoiceBox, ip(2)), box2(DeviceKind::VoiceBox, ip(3)),
      box_off(DeviceKind::VoiceBox, ip(4));
  DeviceSim main5(DeviceKind::LcdScreen, ip(5)), plain1(DeviceKind::LcdScreen, ip(6)),
      blue51(DeviceKind::LcdScreen, ip(7)), off18(DeviceKind::LcdScreen, ip(8));
  for (DeviceSim* d : {&box1, &box2, &box_off, &main5, &plain1, &blue51, &off18})
    ASSERT_TRUE(d->ok());
  OnlineBox("B1", 1, 2);
  OnlineBox("B2", 2, 3);
  Screen("L5", 5, 5);
  Screen("L1", 1, 6);
  Screen("L51", 51, 7);
  Screen("L18", 18, 8, false);
  Store("VoiceConfig", "AppendYueYu", "1");

  Dlg().TextEdit()->setPlainText(u"ab cd\nef"_s);
  // Sets the starting point for the count after the click.
  Sent();
  QTest::mouseClick(Dlg().BroadcastButton(), Qt::LeftButton);
  // B3 and L18 are off line, and L1 has a template that does not speak.
  EXPECT_EQ(Sent(), 4);  // B1, B2, L5 and L51, nobody else
  const std::string want = "ab[p100]cd[p100]ef[m15]ab[p100]cd[p100]ef";
  for (DeviceSim* d : {&box1, &box2, &main5, &blue51}) EXPECT_EQ(Msg(*d), want) << d->ip();
  EXPECT_TRUE(tip_.tips().empty());
  // The text was saved as well, its line break as a blank.
  EXPECT_EQ(Stored(kBoardCast, "BoardCastCallText"), "ab cd ef");
  // The voice boxes acknowledged; the screens' copies wait for theirs.
  EXPECT_TRUE(wait_until([] { return ResendCount() <= 2; }));
}

TEST_F(QuickCall, WithNoBoxOnlineTheTipShowsAndScreensStillSpeak) {
  OfflineBox("B1", 1, 3);
  StartHost();
  DeviceSim screen(DeviceKind::LcdScreen, ip(2));
  ASSERT_TRUE(screen.ok());
  Screen("L5", 5, 2);
  Dlg().TextEdit()->setPlainText(u"请注意"_s);
  // Broadcast(true) reports the missing box through its result and shows no tip itself. The button
  // handler in the next step does, which is why exactly one tip is expected after two broadcasts.
  EXPECT_FALSE(Dlg().Broadcast(true));
  Dlg().OnBnClickedBroadcast();
  EXPECT_EQ(tip_.tips(), std::vector<QString>{kNoBoxTip});
  // The text went out to the screen although the result was false: having no voice box on line
  // does not stop the screens.
  EXPECT_EQ(Msg(screen), "请注意");
}

TEST_F(QuickCall, WithoutAnyVoiceBoxNoTipShowsEvenWhenNoScreenSpeaks) {
  StartHost();
  // Template 1 does not speak, so there is neither a box nor a screen to send to.
  Screen("L1", 1, 2);
  Sent();
  Dlg().OnBnClickedBroadcast();
  EXPECT_TRUE(tip_.tips().empty());
  EXPECT_EQ(Sent(), 0);
  // A dialog without a registry behaves like one without voice boxes: there is nothing to complain
  // about, so the result is true.
  CDlgQuickCall no_devices(nullptr);
  EXPECT_TRUE(no_devices.Broadcast(true));
}

TEST_F(QuickCall, ATextTooLongForTheDeviceMessageIsSentToNobody) {
  StartHost();
  DeviceSim box(DeviceKind::VoiceBox, ip(2));
  OnlineBox("B1", 1, 2);
  // The repeat is what makes the text too long: the 600 characters said once would be below the
  // 965 that fit.
  Store("VoiceConfig", "AppendYueYu", "1");
  // 100 blanks are 600 characters of pauses, 1205 said twice: too many.
  Dlg().TextEdit()->setPlainText(QString(100, u' '));
  Sent();
  Dlg().OnBnClickedBroadcast();
  EXPECT_EQ(Sent(), 0);
  // 80 blanks fit (965 characters).
  Dlg().TextEdit()->setPlainText(QString(80, u' '));
  Dlg().OnBnClickedBroadcast();
  // The count includes both attempts since the last Sent(), which already returned 0, so the 1 is
  // the shorter text alone.
  EXPECT_EQ(Sent(), 1);
  EXPECT_EQ(Msg(box).size(), 965u);
}

// ----------------------------------------------------------- timed speech

TEST_F(QuickCall, TheTimerSpeaksOnlyStrictlyInsideTheDailyWindow) {
  CDlgQuickCall& dlg = Dlg();
  struct Case {
    int h, m, s;
    bool speaks;
  };
  // Defaults: both ends 00:00:00, so never.
  for (const Case& c : {Case{0, 0, 0, false}, Case{12, 0, 0, false}}) {
    // With equal ends and a strict comparison on both sides, no time can lie inside, not even
    // 00:00:00 itself.
    SetTime(c.h, c.m, c.s);
    EXPECT_EQ(dlg.Broadcast(false), c.speaks);
  }
  Store(kBoardCast, "CallStartTimeHour", "08");
  Store(kBoardCast, "CallStartTimeMinute", "00");
  Store(kBoardCast, "CallEndTimeHour", "17");
  Store(kBoardCast, "CallEndTimeMinute", "30");
  // Both ends are outside: 08:00:00 is refused and 08:00:01 accepted, 17:29:59 accepted and
  // 17:30:00 refused.
  const Case cases[] = {{7, 59, 59, false}, {8, 0, 0, false},   {8, 0, 1, true},  {12, 0, 0, true},
                        {17, 29, 59, true}, {17, 30, 0, false}, {23, 0, 0, false}};
  for (const Case& c : cases) {
    SetTime(c.h, c.m, c.s);
    // No voice box is known in this test, so the result depends on the window alone and not on who
    // is on line.
    EXPECT_EQ(dlg.Broadcast(false), c.speaks) << c.h << ":" << c.m << ":" << c.s;
    EXPECT_TRUE(dlg.Broadcast(true));  // once: no window
  }
  EXPECT_TRUE(CDlgQuickCall::InWindow("08:00:01", "08:00:00", "17:30:00"));
  // The arguments are now, start, end. 23:00 is after 22:00 but not before 06:00, so a window
  // whose end is earlier than its start never opens.
  EXPECT_FALSE(CDlgQuickCall::InWindow("23:00:00", "22:00:00", "06:00:00"));  // no midnight span
}

TEST_F(QuickCall, ATimerTickInsideTheWindowSpeaksToTheBoxes) {
  StartHost();
  DeviceSim box(DeviceKind::VoiceBox, ip(2));
  OnlineBox("B1", 1, 2);
  // Only the hours are stored; the minutes keep their default 00, which gives a window from 08:00
  // to 09:00.
  Store(kBoardCast, "CallStartTimeHour", "08");
  Store(kBoardCast, "CallEndTimeHour", "09");
  Dlg().TextEdit()->setPlainText(u"定时 广播"_s);
  Sent();
  SetTime(8, 0, 0);
  // The handler is called directly, so the test neither waits for minutes nor needs a running
  // timer. At 08:00:00 sharp the window is still closed.
  Dlg().OnTimer();
  EXPECT_EQ(Sent(), 0);
  SetTime(8, 30, 0);
  Dlg().OnTimer();
  EXPECT_EQ(Sent(), 1);
  EXPECT_EQ(Msg(box), "定时[p100]广播");
  EXPECT_TRUE(tip_.tips().empty());
}

TEST_F(QuickCall, TheTimerFollowsTheCheckBoxAndTheInterval) {
  CDlgQuickCall& dlg = Dlg();
  EXPECT_FALSE(dlg.TimerCheck()->isChecked());
  EXPECT_FALSE(dlg.Timer().isActive());
  // An empty interval and 0 are treated alike: the box can be checked and its flag is stored, but
  // the timer does not start.
  for (const QString& interval : {QString(), u"0"_s}) {
    dlg.IntervalEdit()->setText(interval);
    dlg.TimerCheck()->click();  // on
    EXPECT_FALSE(dlg.Timer().isActive()) << interval.toStdString();
    // The click alone has stored the values; SaveSettings was not called.
    EXPECT_EQ(Stored(kBoardCast, "BoardCastCheckTime"), "1");
    EXPECT_EQ(Stored(kBoardCast, "BoardCastTime"), "0");
    dlg.TimerCheck()->click();  // off
    EXPECT_EQ(Stored(kBoardCast, "BoardCastCheckTime"), "0");
  }
  dlg.IntervalEdit()->setText(u"5"_s);
  dlg.TimerCheck()->click();
  EXPECT_TRUE(dlg.Timer().isActive());
  // The field is in minutes and QTimer counts milliseconds: 5 becomes 300000.
  EXPECT_EQ(dlg.Timer().interval(), 5 * 60000);
  dlg.TimerCheck()->click();
  EXPECT_FALSE(dlg.Timer().isActive());
  dlg.TimerCheck()->click();
  // Only the interval changes, then "保存": the timer starts again with it.
  dlg.IntervalEdit()->setText(u"7"_s);
  // Typing a new interval does not touch the running timer; saving does.
  EXPECT_EQ(dlg.Timer().interval(), 5 * 60000);
  // Shown so that the isVisible check below proves that Save hides the dialog.
  dlg.show();
  QTest::mouseClick(dlg.SaveButton(), Qt::LeftButton);
  EXPECT_EQ(dlg.Timer().interval(), 7 * 60000);
  EXPECT_TRUE(dlg.Timer().isActive());
  EXPECT_FALSE(dlg.isVisible());

  // The next start runs the timed broadcast at once, shown or not.
  dlg_.reset();
  // This Dlg() builds a new dialog, which finds the stored flag 1 and interval 7 and starts its
  // timer while being constructed.
  EXPECT_TRUE(Dlg().Timer().isActive());
  EXPECT_EQ(Dlg().Timer().interval(), 7 * 60000);
  EXPECT_TRUE(Dlg().TimerCheck()->isChecked());
  EXPECT_FALSE(Dlg().isVisible());
}

// -------------------------------------------------------------- settings

TEST_F(QuickCall, StartsWithTheDefaultSettings) {
  CDlgQuickCall& dlg = Dlg();
  EXPECT_EQ(dlg.windowTitle(), u"直接广播"_s);
  EXPECT_FALSE(dlg.isModal());
  // The hint is real content of the field, not a Qt placeholder, since toPlainText returns it.
  EXPECT_EQ(dlg.TextEdit()->toPlainText(),
            u"在此处输入文本，点击‘保存’，语音箱将播报输入内容(150字以内)"_s);
  EXPECT_EQ(dlg.IntervalEdit()->text(), u"15"_s);
  for (QLineEdit* e :
       {dlg.StartHourEdit(), dlg.StartMinuteEdit(), dlg.EndHourEdit(), dlg.EndMinuteEdit()})
    EXPECT_EQ(e->text(), u"00"_s);
  EXPECT_EQ(dlg.BroadcastButton()->text(), u"单次广播"_s);
  EXPECT_TRUE(dlg.BroadcastButton()->isDefault());
  EXPECT_EQ(dlg.SaveButton()->text(), u"保存"_s);
  EXPECT_EQ(dlg.TimerCheck()->text(), u"开启定时广播：每"_s);
}

TEST_F(QuickCall, TheTextHoldsAtMost150Characters) {
  CDlgQuickCall& dlg = Dlg();
  QPlainTextEdit* text = dlg.TextEdit();
  text->clear();
  // The limit has to hold for typing as well as for setPlainText, which is tried next.
  QTest::keyClicks(text, QString(160, u'x'));
  EXPECT_EQ(text->toPlainText(), QString(150, u'x'));
  text->setPlainText(QString(151, u'药'));
  EXPECT_EQ(text->toPlainText(), QString(150, u'药'));
  // A character outside the basic plane is never cut in half.
  text->setPlainText(QString(149, u'a') + QString::fromUcs4(U"\U00020000") + u"b"_s);
  // U+20000 takes two UTF-16 units, so 149 + 2 is 151, over the limit. The character is dropped
  // whole, and the b behind it goes too, leaving 149.
  EXPECT_EQ(text->toPlainText(), QString(149, u'a'));
  // A longer stored text is cut as well.
  Store(kBoardCast, "BoardCastCallText", std::string(200, 'y'));
  dlg.LoadSettings();
  EXPECT_EQ(text->toPlainText(), QString(150, u'y'));
  // Number fields take two digits and nothing else.
  QLineEdit* hour = dlg.StartHourEdit();
  hour->clear();
  QTest::keyClicks(hour, u"1a23"_s);
  // The letter is refused, 1 and 2 fill the two places, and 3 finds no room.
  EXPECT_EQ(hour->text(), u"12"_s);
}

TEST_F(QuickCall, SaveStoresTwoDigitTimesAndRefusesOutOfRangeOnes) {
  // Four different values, so that a field left alone, or stored under another field's key, would
  // show up in the comparison.
  Store(kBoardCast, "CallStartTimeHour", "05");
  Store(kBoardCast, "CallStartTimeMinute", "06");
  Store(kBoardCast, "CallEndTimeHour", "07");
  Store(kBoardCast, "CallEndTimeMinute", "08");
  struct Case {
    QString sh, sm, eh, em;
    std::vector<std::string> stored;
    std::vector<QString> refusals;
  };
  // The cases build on each other, as the store is not reset between them. The first pads 7 and 5
  // to 07 and 05. The second is refused in all four fields and leaves those values. In the third,
  // 0 becomes 00, the empty minute is stored empty, and 99 is refused, so the end hour keeps 23
  // from the first case.
  const Case cases[] = {
      {u"7"_s, u"5"_s, u"23"_s, u"59"_s, {"07", "05", "23", "59"}, {}},
      {u"24"_s,
       u"60"_s,
       u"24"_s,
       u"60"_s,
       {"07", "05", "23", "59"},
       {u"小时数不能超过23"_s, u"分钟数不能超过60"_s, u"小时数不能超过24"_s,
        u"分钟数不能超过60"_s}},
      {u"0"_s, u""_s, u"99"_s, u"00"_s, {"00", "", "23", "00"}, {u"小时数不能超过24"_s}},
  };
  CDlgQuickCall& dlg = Dlg();
  for (const Case& c : cases) {
    // The message boxes are recorded across saves, so they are cleared to compare one case at a
    // time.
    boxes_.shown.clear();
    dlg.StartHourEdit()->setText(c.sh);
    dlg.StartMinuteEdit()->setText(c.sm);
    dlg.EndHourEdit()->setText(c.eh);
    dlg.EndMinuteEdit()->setText(c.em);
    dlg.SaveSettings();
    const std::vector<std::string> stored = {
        Stored(kBoardCast, "CallStartTimeHour"), Stored(kBoardCast, "CallStartTimeMinute"),
        Stored(kBoardCast, "CallEndTimeHour"), Stored(kBoardCast, "CallEndTimeMinute")};
    EXPECT_EQ(stored, c.stored) << c.sh.toStdString();
    std::vector<QString> texts;
    for (const auto& b : boxes_.shown) {
      EXPECT_EQ(b.title, u"提示"_s);
      texts.push_back(b.text);
    }
    EXPECT_EQ(texts, c.refusals) << c.sh.toStdString();
  }
  // The other values: the flag, the text as typed and the interval.
  dlg.IntervalEdit()->clear();
  dlg.TextEdit()->setPlainText(u"第一行\n第二行 末尾"_s);
  dlg.SaveSettings();
  EXPECT_EQ(Stored(kBoardCast, "BoardCastCheckTime"), "0");
  // The emptied interval is stored as 0, not as an empty text.
  EXPECT_EQ(Stored(kBoardCast, "BoardCastTime"), "0");
  EXPECT_EQ(Stored(kBoardCast, "BoardCastCallText"), "第一行 第二行 末尾");
}

TEST_F(QuickCall, EscSavesAndHidesWhileTheCloseBoxDropsTheEdits) {
  CDlgQuickCall& dlg = Dlg();
  dlg.show();
  dlg.TextEdit()->setPlainText(u"第一次"_s);
  QTest::keyClick(&dlg, Qt::Key_Escape);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(Stored(kBoardCast, "BoardCastCallText"), "第一次");

  dlg.show();
  dlg.TextEdit()->setPlainText(u"第二次"_s);
  dlg.IntervalEdit()->setText(u"9"_s);
  // Closing the window neither stores the edits nor keeps them: the checks below find the earlier
  // values in the store and back in the widgets, so the next showing starts from the saved state.
  dlg.close();
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(Stored(kBoardCast, "BoardCastCallText"), "第一次");
  EXPECT_EQ(Stored(kBoardCast, "BoardCastTime"), "15");
  EXPECT_EQ(dlg.TextEdit()->toPlainText(), u"第一次"_s);
  EXPECT_EQ(dlg.IntervalEdit()->text(), u"15"_s);
}

TEST_F(QuickCall, TheBroadcastWindowIsShownAndHiddenByTheButtonBarToggle) {
  CDlgQuickCall& dlg = Dlg();
  // Constructing the dialog has already published its view under this role, though it was never
  // shown; the toggle finds the window that way.
  EXPECT_EQ(GetWellKnownWindow(WindowRole::Broadcast), dlg.View());
  EXPECT_EQ(dlg.View()->SendMessage(WM_RX_WINDOW_STATE, 0, 0), RX_WINDOW_HIDDEN);
  ToggleBroadcastWindow();
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(dlg.View()->SendMessage(WM_RX_WINDOW_STATE, 0, 0), RX_WINDOW_SHOWN);
  ToggleBroadcastWindow();
  EXPECT_FALSE(dlg.isVisible());
  // From another thread the call waits for the UI thread.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    ToggleBroadcastWindow();
    done = true;
  });
  // qWaitFor keeps the event loop of this thread running, which the worker's call needs to finish.
  // Joining straight away would block both threads.
  EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 5000));
  worker.join();
  EXPECT_TRUE(dlg.isVisible());
  // PostMessage returns before the message is handled, so the hiding has to be waited for.
  dlg.View()->PostMessage(WM_RX_SHOW_WINDOW, RX_SW_HIDE, 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg.isVisible(); }, 5000));
  // A second dialog leaves the published one in place; the window goes
  // with its dialog.
  {
    CDlgQuickCall other(nullptr);
    // The first dialog keeps the role while both exist, and destroying the second must not clear
    // it.
    EXPECT_EQ(GetWellKnownWindow(WindowRole::Broadcast), dlg.View());
  }
  dlg_.reset();
  EXPECT_EQ(GetWellKnownWindow(WindowRole::Broadcast), nullptr);
}

}  // namespace
}  // namespace rx::test
