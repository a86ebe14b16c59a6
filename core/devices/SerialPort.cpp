/*
 * Runs a serial line for writing and polls it in the background, passing received bytes on to the
 * debug log. The port and its reader loop meet only in the Shared block; the loop is static and
 * holds its own shared_ptr to it, so the block outlives a port that is destroyed first.
 * StartReader clears the stop flag and launches the loop, Close sets the flag, joins the thread
 * and only then closes the line. The line, the stop flag and the thread handle each have a lock of
 * their own.
 */
#include "SerialPort.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "comm.h"
#include "platform/format.h"
#include "ss_log.h"

namespace {

constexpr size_t kLineBytes = 85;    // "XX " each: 255 characters
constexpr size_t kPassBytes = 4096;  // taken at most per pass
constexpr auto kIdlePoll = std::chrono::milliseconds(5);

// Ten bits a byte on the wire, plus a second for the far end to take them.
int write_timeout_ms(size_t n, int baud) {
  // 131 bytes at 9600 baud give 131 * 10 * 1000 / 9600 = 136 ms, so 1136 ms with the second added.
  // A baud of 0 or less leaves the plain second, and no write waits longer than 60 seconds.
  long long bits_ms = baud > 0 ? static_cast<long long>(n) * 10 * 1000 / baud : 0;
  return static_cast<int>(std::min<long long>(bits_ms + 1000, 60'000));
}

}  // namespace

CSerialPort::~CSerialPort() {
  Close();
  // Only when freed on the reader's own thread: it holds what it touches.
  if (m_reader.joinable()) m_reader.detach();
}

int CSerialPort::Open(int port, int baud) {
  std::string name = rx::format("COM%d", port);
  std::lock_guard lock(m_s->lock);
  if (!m_s->line.open(name, baud)) {
    SS_LOG_ERROR("open %s at %d failed: %s", name.c_str(), baud, m_s->line.last_error().c_str());
    m_s->baud = 0;
    return 0;
  }
  m_s->baud = baud;
  SS_LOG_INFO("%s open at %d (%s)", name.c_str(), baud, m_s->line.path().c_str());
  return 1;
}

bool CSerialPort::IsOpen() const {
  std::lock_guard lock(m_s->lock);
  return m_s->line.is_open();
}

int CSerialPort::Write(const void* data, size_t n) {
  std::lock_guard lock(m_s->lock);
  if (!m_s->line.is_open() || (!data && n)) return 0;
  return m_s->line.write(data, n, write_timeout_ms(n, m_s->baud)) ? 1 : 0;
}

bool CSerialPort::StartReader() {
  std::lock_guard lock(m_threadLock);
  if (m_reader.joinable()) return false;
  {
    std::lock_guard stop(m_s->thread_lock);
    m_s->stop = false;
  }
  // Set before the thread exists: set afterwards, it could overwrite the false that a quickly
  // ending loop has already stored.
  m_s->running = true;
  try {
    m_reader = std::thread(&CSerialPort::ReaderLoop, m_s);
  } catch (const std::system_error& e) {
    m_s->running = false;
    SS_LOG_ERROR("serial reader cannot start: %s", e.what());
    return false;
  }
  return true;
}

bool CSerialPort::ReaderRunning() const { return m_s->running; }

void CSerialPort::ReaderLoop(std::shared_ptr<Shared> s) {
  // Above the other threads where the system lets us; fine without.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -1);
  std::unique_lock lock(s->thread_lock);
  while (!s->stop) {
    lock.unlock();
    int taken = ReadPassOn(*s);
    lock.lock();
    // Only an empty pass waits. After a pass that took bytes the loop reads again at once, so a
    // backlog above kPassBytes is drained without pauses.
    if (taken == 0) s->wake.wait_for(lock, kIdlePoll, [&] { return s->stop; });
  }
  s->running = false;
}

int CSerialPort::ReadPass() { return ReadPassOn(*m_s); }

int CSerialPort::ReadPassOn(Shared& s) {
  unsigned char buf[kPassBytes];
  size_t got = 0;
  {
    std::lock_guard lock(s.lock);
    if (!s.line.is_open()) return 0;
    int waiting = s.line.available();
    if (waiting <= 0) return 0;
    // The read asks for no more than is already waiting, with a timeout of 0, so a writer is not
    // kept off the lock while bytes trickle in.
    long r = s.line.read(buf, std::min<size_t>(static_cast<size_t>(waiting), sizeof buf), 0);
    if (r < 0) {
      s.line.purge(true, false);
      return 0;
    }
    got = static_cast<size_t>(r);
  }
  for (const std::string& line : FormatReceivedLines(buf, got)) DebugLogLine("%s", line.c_str());
  return static_cast<int>(got);
}

std::vector<std::string> CSerialPort::FormatReceivedLines(const unsigned char* data, size_t n) {
  std::vector<std::string> lines;
  static const char hex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < n; ++i) {
    if (i % kLineBytes == 0) {
      lines.emplace_back();
      // 200 bytes make lines of 85, 85 and 30 bytes, with 255, 255 and 90 characters reserved.
      lines.back().reserve(3 * std::min(kLineBytes, n - i));
    }
    std::string& line = lines.back();
    line += hex[data[i] >> 4];
    line += hex[data[i] & 0x0F];
    line += ' ';
  }
  return lines;
}

void CSerialPort::Close() {
  std::thread reader;
  {
    std::lock_guard lock(m_threadLock);
    {
      std::lock_guard stop(m_s->thread_lock);
      m_s->stop = true;
    }
    // Closed from inside the reader's own log line: it ends when that
    // returns, and a later close from elsewhere joins it.
    if (m_reader.get_id() != std::this_thread::get_id()) reader = std::move(m_reader);
  }
  m_s->wake.notify_all();
  // Joined with no lock held, since the loop needs thread_lock once more to see the flag and end.
  if (reader.joinable()) reader.join();
  std::lock_guard lock(m_s->lock);
  m_s->line.close();
}
