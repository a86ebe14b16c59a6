// Stand-ins that take whatever the patient manager hands them and do
// nothing: for benchmarks and fuzz targets that drive the real managers but
// have nobody listening. Header only, so the fuzz build (which has no test
// support library) can use it too.
#pragma once
#include <string>

#include "PatientOperation.h"
#include "View.h"

namespace rx::test {

class NoFanOut : public IPatientFanOut {
 public:
  void OnSend_PatientInfo(const PatientNotice&, int) override {}
  void Send_PD_PatientUpdate(const char*, int, int, int, const std::string&) override {}
};

class NoView : public CView {
 public:
  LRESULT SendMessage(UINT, WPARAM, LPARAM) override { return 0; }
  void PostMessage(UINT, WPARAM, LPARAM) override {}
};

}  // namespace rx::test
