// The calling page over a real patient manager on a fresh queue database,
// the fake clock, the event thread's one-pass step, message boxes answered
// by the test and the tip window's texts kept.
#pragma once
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QString>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "DispensaryDlg.h"
#include "DlgSelectRet.h"
#include "MessageBox.h"
#include "ParamIni.h"
#include "ReportCtrl.h"
#include "RestartFlag.h"
#include "core/patients/patientops/ops_fixture.h"
#include "qtext.h"
#include "ui_fixture.h"

namespace rx::test {

// The page's names (columns, lists) and lists of SNs, as its tests write them.
using C = CDispensaryDlg;
using Sns = std::vector<std::string>;

class PageTest : public PatientOpsTest {
 protected:
  void SetUp() override {
    PatientOpsTest::SetUp();
    SetRestartFlag(0);
    GetParamIni().auto_call_max_per_window = 0;
    SetMessageBoxes(&boxes_);
    SetWellKnownWindow(WindowRole::Tip, &tip_);
  }

  void TearDown() override {
    page_.reset();
    QCoreApplication::processEvents();
    SetWellKnownWindow(WindowRole::Tip, nullptr);
    SetMessageBoxes(nullptr);
    GetParamIni().auto_call_max_per_window = 0;
    SetRestartFlag(0);
    PatientOpsTest::TearDown();
  }

  CDispensaryDlg* Open() {
    page_ = std::make_unique<CDispensaryDlg>(manager_.get());
    return page_.get();
  }

  struct P {
    const char* sn;
    int state = PATIENT_WAITING;
    int window = 2;
    const char* ticket = "5";
    const char* name = "李四";
    const char* code = "C1";
    int act = 0;
    const char* call_time = "2026-03-03 08:10:00";
    const char* dispensary = "西药房";
  };
  // A patient in the manager's lists (nothing is sent to the views).
  CPatientPtr Add(const P& p) {
    auto rec = std::make_shared<CPatient>();
    rec->SetSn(p.sn);
    rec->SetDispensary(p.dispensary);
    rec->SetCode(p.code);
    rec->SetName(p.name);
    rec->SetTicketNumber(p.ticket);
    rec->PutText(PatientText::kRegisterTime, "2026-03-03 08:00:00");
    if (p.state == PATIENT_CALLED || p.state == PATIENT_PASSED)
      rec->PutText(PatientText::kCallTime, p.call_time);
    if (p.state == PATIENT_DONE) rec->PutText(PatientText::kEndTime, "2026-03-03 08:20:00");
    rec->id = ++ids_;
    rec->state = p.state;
    rec->SetWindow(p.window);
    rec->act = p.act;
    manager_->InsertPatient(rec);
    return rec;
  }

  void Send(UINT msg, const CPatientPtr& p, LPARAM lparam = 0) {
    page_->View()->SendMessage(msg, reinterpret_cast<WPARAM>(p.get()), lparam);
  }

  // The SNs of a list's rows, in row order.
  std::vector<std::string> Rows(int state) const {
    std::vector<std::string> out;
    CReportCtrl* list = page_->List(state);
    for (int r = 0; r < list->GetItemCount(); ++r)
      out.push_back(rx::qt_to_gbk(list->GetItemText(r, CDispensaryDlg::COL_SN)));
    return out;
  }
  QString Cell(int state, int row, int column) const {
    return page_->List(state)->GetItemText(row, column);
  }
  QString Header(int state, int column) const {
    return page_->List(state)->model()->headerData(column, Qt::Horizontal).toString();
  }
  QString Button(int state, int row, int column) const {
    CItemButton* b = page_->List(state)->GetItemButton(row, column);
    return b ? b->text() : QString();
  }

  int State(const CPatientPtr& p) const {
    std::lock_guard<std::recursive_mutex> g(PatientLock());
    return p->state;
  }
  int Pending(const CPatientPtr& p) const {
    std::lock_guard<std::recursive_mutex> g(PatientLock());
    return p->pending_window;
  }

  // A doctor logged in at that window.
  void LogIn(int window) {
    ASSERT_EQ(exec("insert into zvqy_doctor(code, name, username, password) "
                   "values('D1', '王医生', 'wang', 'pw')"),
              1);
    ASSERT_EQ(data_->LoadDoctors(), 1);
    ASSERT_TRUE(data_->SetDoctorLoginWindow("D1", window));
  }

  std::unique_ptr<CDispensaryDlg> page_;
  MessageBoxRecorder boxes_;
  TipRecorder tip_;

 private:
  int ids_ = 0;
};

}  // namespace rx::test
