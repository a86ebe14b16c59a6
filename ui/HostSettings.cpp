#include "HostSettings.h"

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/gbk.h"
#include "platform/paths.h"

namespace {

std::mutex g_mutex;
bool g_loaded = false;
std::map<std::string, std::string> g_values;

bool ValidName(const char* name) {
  if (!name || !*name) return false;
  for (const char* p = name; *p; ++p)
    if (*p == '=' || *p == '\r' || *p == '\n') return false;
  return true;
}

bool ValidValue(const char* value) {
  for (const char* p = value; *p; ++p)
    if (*p == '\r' || *p == '\n') return false;
  return true;
}

// Caller holds g_mutex.
void LoadLocked() {
  if (g_loaded) return;
  g_loaded = true;
  g_values.clear();
  std::ifstream in(CHostSettings::Path(), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    g_values[line.substr(0, eq)] = line.substr(eq + 1);
  }
}

}  // namespace

std::string CHostSettings::Path() { return rx::program_dir() + "talkmesh/config/talkmesh_settings"; }

int CHostSettings::Set(const char* name, const char* value) {
  if (!ValidName(name) || !value || !ValidValue(value)) return -1;
  std::lock_guard lock(g_mutex);
  LoadLocked();
  g_values[name] = value;
  return 0;
}

int CHostSettings::Get(const char* name, char* buf, int size, const char* def) {
  if (!buf || size < 1) return -1;
  std::lock_guard lock(g_mutex);
  LoadLocked();
  auto it = name ? g_values.find(name) : g_values.end();
  if (it == g_values.end()) {
    rx::gbk_copy(buf, static_cast<size_t>(size), def ? def : "");
    return -1;
  }
  rx::gbk_copy(buf, static_cast<size_t>(size), it->second);
  return 0;
}

int CHostSettings::Save() {
  std::lock_guard lock(g_mutex);
  LoadLocked();
  std::string text;
  for (const auto& [name, value] : g_values) text += name + "=" + value + "\n";
  const std::string path = Path();
  if (rx::make_parent_dirs(path) != 0) return -1;
  return rx::write_file_atomic(path, text.data(), text.size(), 0600) ? 0 : -1;
}

std::optional<std::string> CHostSettings::Value(const std::string& name) {
  std::lock_guard lock(g_mutex);
  LoadLocked();
  auto it = g_values.find(name);
  if (it == g_values.end()) return std::nullopt;
  return it->second;
}

void CHostSettings::Reload() {
  std::lock_guard lock(g_mutex);
  g_loaded = false;
  g_values.clear();
}
