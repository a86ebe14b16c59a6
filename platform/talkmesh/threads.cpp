// Threads the host runs through the library.
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/talkmesh/talkmesh_log.h"
#include "platform/talkmesh/talkmesh_win32_lib.h"

struct zv_thread {
  std::thread thread;
  // The procedure starts once `thread` is stored, so the thread may close or
  // look at its own handle.
  std::mutex mu;
  std::condition_variable cv;
  bool ready = false;
};

extern "C" {

zv_thread_handle dll_zv_create_thread(void*, zv_thread_proc proc, void* arg, void*) {
  if (!proc) return nullptr;
  auto* h = new zv_thread;
  try {
    h->thread = std::thread([h, proc, arg] {
      {
        std::unique_lock lock(h->mu);
        h->cv.wait(lock, [h] { return h->ready; });
      }
      proc(arg);
    });
  } catch (const std::system_error& e) {
    TM_LOG_ERROR("thread not started: %s", e.what());
    delete h;
    return nullptr;
  }
  {
    std::lock_guard lock(h->mu);
    h->ready = true;
  }
  h->cv.notify_all();
  return h;
}

int dll_zv_close_thread(zv_thread_handle h) {
  if (!h || h->thread.get_id() == std::this_thread::get_id()) return -1;
  if (h->thread.joinable()) h->thread.join();
  delete h;
  return 0;
}

int zv_thread_regiter(void) { return 0; }

}  // extern "C"
