// A test picture: a surface of its own, freed with the test.
#pragma once
#include <cstdint>

#include "PicToData.h"

class TestPicture {
 public:
  TestPicture(int w, int h) : handle_(SurfaceNew(w, h)) {}
  ~TestPicture() { SurfaceDelete(handle_); }
  TestPicture(const TestPicture&) = delete;
  TestPicture& operator=(const TestPicture&) = delete;

  LEDLINK_HDC handle() const { return handle_; }
  void set(int x, int y, std::uint32_t colour) { SurfaceEdit(handle_)->set(x, y, colour); }

 private:
  LEDLINK_HDC handle_;
};
