// Logins and logouts from many handsets at once, over UDP on the library's
// handler threads and by direct calls beside them, with readers of both
// managers: afterwards handsets, doctors and rows agree.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "login_fixture.h"

namespace {

using rx::test::DeviceKind;
using rx::test::DeviceSim;

class CallerLoginConcurrency : public rx::test::LoginTest {
 protected:
  // Every window and every doctor is held by at most one handset; a doctor
  // has a login window exactly when a logged-in handset holds it there; the
  // rows of the registry's handsets are theirs.
  void ExpectConsistent() {
    std::set<std::pair<int, int>> windows;
    std::map<std::string, int> doctor_at;
    std::map<std::string, std::string> known;
    for (const auto& c : devices_->GetCallerList()) {
      EXPECT_TRUE(windows.insert({c.group, c.window}).second)
          << "group " << c.group << " window " << c.window;
      if (c.login) {
        EXPECT_TRUE(doctor_at.emplace(c.doctor_code, c.window).second) << c.doctor_code;
      }
      known[c.sn] = std::to_string(c.window) + "|" + std::to_string(c.login) + "|" + c.doctor_code;
    }
    for (const auto& d : data_->GetDoctors()) {
      auto lock = data_->Lock();
      auto it = doctor_at.find(d->code);
      EXPECT_EQ(d->login_window, it == doctor_at.end() ? -1 : it->second) << d->code;
    }
    for (const auto& r : Rows("select SN, WindowNum, IsLogin, DoctorCode from zvqy_caller")) {
      auto it = known.find(r[0]);
      if (it != known.end()) {
        EXPECT_EQ(it->second, r[1] + "|" + r[2] + "|" + r[3]) << r[0];
      }
    }
  }
};

TEST_F(CallerLoginConcurrency, ManyHandsetsLoggingInAndOutAtOnceStayInStep) {
  for (int i = 4; i <= 8; ++i) {
    char code[8], user[8], pw[8];
    std::snprintf(code, sizeof code, "D%d", i);
    std::snprintf(user, sizeof user, "u%d", i);
    std::snprintf(pw, sizeof pw, "p%d", i);
    ASSERT_EQ(data_->SaveDoctor(code, user, code, pw), 1);
  }
  struct Doctor {
    std::string user, password, code;
  };
  const std::vector<Doctor> doctors = {
      {"zhang", "pw1", "D1"}, {"li", "pw2", "D2"}, {"wang", "pw3", "D3"}, {"u4", "p4", "D4"},
      {"u5", "p5", "D5"},     {"u6", "p6", "D6"},  {"u7", "p7", "D7"},    {"u8", "p8", "D8"}};
  StartHost();
  constexpr int kHandsets = 8, kRounds = 30;
  std::vector<std::unique_ptr<DeviceSim>> sims;
  for (int i = 0; i < kHandsets; ++i) {
    sims.push_back(std::make_unique<DeviceSim>(DeviceKind::CallerHandset, ip(10 + i)));
    ASSERT_TRUE(sims.back()->ok());
  }

  std::atomic<bool> stop{false};
  std::atomic<int> unanswered{0};
  std::thread reader([&] {
    while (!stop.load()) {
      for (const auto& c : devices_->GetCallerList()) (void)c.login;
      for (const auto& d : data_->GetDoctors()) {
        auto lock = data_->Lock();
        (void)d->login_window;
      }
    }
  });
  long long before = TriageCallHandledCount();
  std::vector<std::thread> senders;
  for (int i = 0; i < kHandsets; ++i) {
    senders.emplace_back([&, i] {
      DeviceSim& sim = *sims[i];
      const std::string sn = "SN" + std::to_string(i);
      for (int r = 0; r < kRounds; ++r) {
        const Doctor& d = doctors[(i + r) % doctors.size()];
        const int window = 1 + (i * 7 + r * 3) % 5;  // five windows for eight handsets
        const int group = 1 + r % 2;
        // A handset waits for its answer before it goes on.
        sim.send(Login(LoginFields(sim.ip(), sn, d.user, d.password, group, window)), ip(1), 5020);
        if (!sim.wait_for("PD_LoginOK", std::chrono::seconds(20))) ++unanswered;
        if (r % 4 == 3) sim.send(Cancel(sn, d.code, group, window), ip(1), 5020);
      }
    });
  }
  // Direct calls beside the library's threads.
  std::thread direct([&] {
    for (int r = 0; r < kRounds; ++r) {
      CallerLoginRequest req;
      std::snprintf(req.login_code, sizeof req.login_code, "%s", doctors[r % 8].user.c_str());
      std::snprintf(req.password, sizeof req.password, "%s", doctors[r % 8].password.c_str());
      std::snprintf(req.sn, sizeof req.sn, "SN%d", r % kHandsets);
      std::snprintf(req.ip, sizeof req.ip, "%s", ip(10 + r % kHandsets).c_str());
      req.master_num = 1;
      req.group = 1;
      req.window = 1 + r % 5;
      devices_->OnReceive_Login(&req);
      devices_->OnReceive_LoginCancel(1, 1, req.window, req.sn, "D1");
    }
  });
  for (auto& t : senders) t.join();
  direct.join();
  const long long sent = kHandsets * (kRounds + kRounds / 4);
  EXPECT_TRUE(rx::test::wait_until([&] { return TriageCallHandledCount() >= before + sent; }));
  for (auto& s : sims) EXPECT_TRUE(Settle(*s));
  stop.store(true);
  reader.join();

  EXPECT_EQ(unanswered.load(), 0);
  EXPECT_EQ(page_.stuck(), 0);
  EXPECT_GT(page_.got(), 0);
  ExpectConsistent();
}

// Two handsets logging the same doctor in at two windows at the same
// moment, over and over: whichever wins, the doctor's login window is the
// winner's, and the loser is logged out.
TEST_F(CallerLoginConcurrency, SameDoctorAtTwoHandsetsAtOnceEndsBoundToOne) {
  constexpr int kRounds = 100;
  auto request = [&](int n) {
    CallerLoginRequest req;
    std::snprintf(req.login_code, sizeof req.login_code, "zhang");
    std::snprintf(req.password, sizeof req.password, "pw1");
    std::snprintf(req.sn, sizeof req.sn, "SN%d", n);
    std::snprintf(req.ip, sizeof req.ip, "%s", ip(10 + n).c_str());
    req.master_num = 1;
    req.group = 1;
    req.window = 1 + n;
    return req;
  };
  for (int r = 0; r < kRounds; ++r) {
    std::atomic<int> ready{0};
    auto run = [&](int n) {
      CallerLoginRequest req = request(n);
      ready.fetch_add(1);
      while (ready.load() < 2) {
      }
      devices_->OnReceive_Login(&req);
    };
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    auto list = devices_->GetCallerList();
    ASSERT_EQ(list.size(), 1u) << "round " << r;
    ASSERT_EQ(DoctorWindow("D1"), list[0].window) << "round " << r;
  }
}

}  // namespace
