// The serial LED sign's port: a serial line plus a reader thread that
// copies what the sign sends back, as hex, to the debug log window.
//
// Threads. One lock guards every read and write of the line, so the sign
// step (on whatever thread applies a patient operation) and the reader
// never meet on it. Each port has its own stop flag: closing one port ends
// only its reader, and a port made later starts clean. The reader waits on
// that flag between its polls, so Close ends it at once and joins it.
//
// The reader owns, with the port, what it touches (the line, its locks and
// stop flag), so a port freed from the reader's own log line is safe: the
// reader ends after that line and frees the rest itself.
//
// Lines go to the debug log after the lock is released. The debug log
// window answers the reader synchronously, so the thread that serves that
// window must not be the one that closes the port while the window is set
// (clear it first, as the shutdown order does).
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ISerialPort.h"
#include "platform/serial_port.h"

class CSerialPort : public ISerialPort {
 public:
  CSerialPort() = default;
  // Closes the port (ends and joins the reader; freed on the reader's own
  // thread, the reader ends by itself after its current line).
  ~CSerialPort() override;
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;

  // Opens "COM<port>" at `baud` 8N1, held exclusively, RTS on, both
  // directions purged; an open line is closed first. 1 on success, else 0
  // (logged; the port then stays closed and writes fail).
  int Open(int port, int baud);
  bool IsOpen() const override;

  // Writes all bytes under the lock: 1, or 0 when the port is closed or the
  // write fails.
  int Write(const void* data, size_t n) override;

  // Starts the reader thread, also on a port that is not open (it then
  // finds nothing to read). False when it runs already or cannot start.
  bool StartReader();
  bool ReaderRunning() const;

  // One pass of the reader: takes every byte waiting on the line under the
  // lock, then sends them to the debug log as "%02X " each, in lines of at
  // most 255 characters (85 bytes). A failed read purges the receive side.
  // The number of bytes taken; 0 when none waited or the port is closed.
  int ReadPass();

  // Ends and joins the reader, then closes the line. Later writes fail; a
  // second call does nothing.
  void Close() override;

  // The debug log lines for these bytes (exposed for the reader's tests).
  static std::vector<std::string> FormatReceivedLines(const unsigned char* data, size_t n);

 private:
  // What the port and its reader share.
  struct Shared {
    mutable std::mutex lock;  // the line
    rx::SerialLine line;
    int baud = 0;
    std::mutex thread_lock;  // the stop flag
    std::condition_variable wake;
    bool stop = false;
    std::atomic<bool> running{false};
  };
  static void ReaderLoop(std::shared_ptr<Shared> s);
  static int ReadPassOn(Shared& s);

  const std::shared_ptr<Shared> m_s = std::make_shared<Shared>();
  std::mutex m_threadLock;  // the reader's handle
  std::thread m_reader;
};
