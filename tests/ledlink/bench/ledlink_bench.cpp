// Picture conversion of the LED card library beside a memcpy of the same
// picture's pixels, and DrawLine with a wide pen beside filling the pixels
// it covers.
//
//   ledlink_bench [rounds=41]
//
// Prints one BENCH line per path: name, n, unit, min and median of the
// library, min and median of the floor.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "PicToData.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Stats {
  double min = 0, median = 0;
};

Stats measure(int rounds, int reps, const std::function<void()>& f) {
  std::vector<double> t;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = Clock::now();
    for (int i = 0; i < reps; ++i) f();
    t.push_back(std::chrono::duration<double>(Clock::now() - t0).count() / reps);
  }
  std::sort(t.begin(), t.end());
  return {t.front(), t[t.size() / 2]};
}

void bench_line(const char* path, const std::string& n, const Stats& lib, const Stats& floor) {
  std::printf("%-28s n=%-10s %10.1f us (floor %8.1f us, %.2fx)\n", path, n.c_str(),
              lib.median * 1e6, floor.median * 1e6, lib.median / floor.median);
  std::printf("BENCH\t%s\t%s\ts\t%.9f\t%.9f\t%.9f\t%.9f\n", path, n.c_str(), lib.min, lib.median,
              floor.min, floor.median);
}

volatile unsigned char g_sink;

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 41;
  constexpr int W = 512, H = 256;
  const LEDLINK_HDC pic = SurfaceNew(W, H);
  LedSurface* s = SurfaceEdit(pic);
  std::mt19937 rng(3);
  const std::uint32_t palette[] = {0, 0x0000FF, 0x00FF00, 0x00FFFF, 0x404040, 0xFFFFFF};
  for (auto& px : s->pixels) px = palette[rng() % 6];
  const std::size_t frame_bytes = s->pixels.size() * sizeof(std::uint32_t);
  std::vector<unsigned char> copy(frame_bytes);
  const std::string n = std::to_string(W) + "x" + std::to_string(H);
  const int reps = 20;

  const Stats floor = measure(rounds, reps, [&] {
    std::memcpy(copy.data(), s->pixels.data(), frame_bytes);
    g_sink = copy[static_cast<std::size_t>(rng() % frame_bytes)];
  });

  struct Conv {
    const char* path;
    int size;
    std::function<void(unsigned char*, int)> run;
  };
  const Conv convs[] = {
      {"ledlink.rows.1colour", RowsSize(W, H, 1),
       [&](unsigned char* b, int sz) { PicToRows(pic, b, sz, W, H, 1); }},
      {"ledlink.rows.2colour", RowsSize(W, H, 2),
       [&](unsigned char* b, int sz) { PicToRows(pic, b, sz, W, H, 2); }},
      {"ledlink.reader.2colour", ArraySize(W, H, 2),
       [&](unsigned char* b, int sz) { GetArrayFromPic(pic, b, sz - 1, W, H, 2); }},
      {"ledlink.rows5k.3colour", Rows5KSize(W, H, W, H, 3),
       [&](unsigned char* b, int sz) { PicToRows5K(pic, b, sz, W, H, W, H, 3); }},
  };
  for (const Conv& c : convs) {
    std::vector<unsigned char> out(static_cast<std::size_t>(c.size));
    const Stats lib = measure(rounds, reps, [&] {
      c.run(out.data(), c.size);
      g_sink = out[out.size() / 2];
    });
    bench_line(c.path, n, lib, floor);
  }

  // A wide pen across the bitmap with far ends, beside filling the band it
  // covers.
  GDCCreate(W, H);
  LedSurface& d = DrawingBitmap();
  for (int pen : {64, 1024}) {
    const Stats lib = measure(std::max(3, rounds / 4), 2, [&] {
      DrawLine(0, -1000000000, 100, 1000000000, 140, pen, 1);
    });
    std::size_t lit = 0;
    for (auto px : d.pixels) lit += px != 0;
    const Stats fill = measure(std::max(3, rounds / 4), 2, [&] {
      std::fill_n(d.pixels.begin(), lit, 0x0000FFu);
      g_sink = static_cast<unsigned char>(d.pixels[lit / 2]);
    });
    d.fill(0);
    bench_line(pen == 64 ? "ledlink.drawline.pen64" : "ledlink.drawline.pen1024", n, lib, fill);
  }
  SurfaceDelete(pic);
  return 0;
}
