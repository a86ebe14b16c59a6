// The patient dialogs over the real managers: a local queue database file,
// the dispensary manager and the patient manager, with recorders for the
// patient views, the state reports and the ticket printer.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DataManage.h"
#include "HisManage.h"
#include "PatientManage.h"
#include "support/patient_recorders.h"
#include "support/recording_view.h"
#include "ui_fixture.h"

namespace rx::test {

class PatientHome : public UiHome {
 protected:
  void SetUp() override {
    UiHome::SetUp();
    CPatient::ResetSnCount();
    his_ = std::make_unique<CHisManage>();
    data_ = std::make_unique<CDataManage>();
    SetDataManage(data_.get());
    patients_ = std::make_unique<CPatientManage>();
    patients_->RegisterView(&view_);
    patients_->SetStateReporter(&reporter_);
    patients_->SetTicketPrinter(&printer_);
    SetPatientManage(patients_.get());
  }

  void TearDown() override {
    SetPatientManage(nullptr);
    patients_.reset();
    SetDataManage(nullptr);
    data_.reset();
    his_.reset();
    UiHome::TearDown();
  }

  void AddDispensary(const char* name, int group) {
    ss_db_param p[] = {ss_db_text(name), ss_db_text(name), ss_db_int(group)};
    ASSERT_EQ(CHisManage::qy_exec("insert into zvqy_dispensary(code, name, abbr, group_number) "
                                  "values(?, ?, '', ?)",
                                  p, 3),
              1);
    ASSERT_EQ(data_->LoadDispensaries(), 1);
  }

  struct P {
    const char* sn;
    const char* code;
    const char* name;
    const char* ticket = "";
    const char* dispensary = "西药房";
    int state = PATIENT_WAITING;
    int window = 0;
    bool in_memory = true;  // false: the saved row only, not in the lists
  };

  // A saved row of zvqy_patient and, unless told otherwise, its record in the lists.
  CPatientPtr Add(const P& p) {
    auto rec = std::make_shared<CPatient>();
    rec->SetSn(p.sn);
    rec->id = ++ids_;
    rec->SetCode(p.code);
    rec->SetName(p.name);
    rec->SetTicketNumber(p.ticket);
    rec->SetDispensary(p.dispensary);
    rec->PutText(PatientText::kRegisterTime, "2026-03-03 08:00:00");
    rec->state = p.state;
    rec->SetWindow(p.window);
    EXPECT_EQ(rec->SaveToDatabase(), 1) << p.sn;
    if (p.in_memory) {
      EXPECT_EQ(patients_->InsertPatient(rec), 1);
    }
    return rec;
  }

  // The stored row of an SN (GBK texts), or nullopt-like empty sn.
  struct Row {
    std::string sn, code, name, dispensary, ticket, register_time;
    int window = -1, state = -1;
  };
  static std::vector<Row> Rows() {
    SS_DB_RESULT* r = nullptr;
    std::vector<Row> rows;
    const int n = CHisManage::qy_query(
        "select sn, code, name, dispensary_name, ticket_number, register_time, window, state "
        "from zvqy_patient order by id",
        &r);
    for (int i = 0; i < n; ++i) {
      auto text = [&](int c) {
        const char* s = ss_db_value_as_string(ss_db_result_cell(r, i, c));
        return std::string(s ? s : "");
      };
      rows.push_back({text(0), text(1), text(2), text(3), text(4), text(5),
                      ss_db_value_as_int(ss_db_result_cell(r, i, 6)),
                      ss_db_value_as_int(ss_db_result_cell(r, i, 7))});
    }
    ss_db_result_free(r);
    return rows;
  }

  std::vector<UINT> ViewMessages() const {
    std::vector<UINT> out;
    for (const auto& m : view_.messages()) out.push_back(m.msg);
    return out;
  }

  std::unique_ptr<CHisManage> his_;
  std::unique_ptr<CDataManage> data_;
  std::unique_ptr<CPatientManage> patients_;
  RecordingView view_;
  RecordingReporter reporter_;
  RecordingPrinter printer_;
  int ids_ = 0;
};

}  // namespace rx::test
