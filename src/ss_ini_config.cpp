#include "ss_ini_config.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <nettle/md5.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/paths.h"
#include "platform/reboot.h"
#include "platform/registry.h"
#include "ss_log.h"

namespace {

const char kConfigPath[] = "talkmesh/config/ZV_CONFIG";
const char kMd5Tag[] = "[MD5:";
constexpr size_t kMd5TagLen = sizeof kMd5Tag - 1;

// ---------------------------------------------------------------- files

bool read_whole(const std::string& path, std::string& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::string data;
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (ok) out.swap(data);
  return ok;
}

// The store holds the HIS password: only its owner reads it.
constexpr mode_t kFileMode = 0600;

// Readers see the old or the new file, never a part.
bool replace_file(const std::string& path, const std::string& data) {
  return rx::write_file_atomic(path, data.data(), data.size(), kFileMode);
}

// Opens `path` for writing ("wb" or "ab") with the store's mode, also when
// the file exists with a wider one.
FILE* open_private(const std::string& path, bool append) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC),
                  kFileMode);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) &&
      ::fchmod(fd, kFileMode) != 0) {
    ::close(fd);
    return nullptr;
  }
  FILE* f = ::fdopen(fd, append ? "ab" : "wb");
  if (!f) ::close(fd);
  return f;
}

std::string md5_hex(const std::string& s) {
  char hex[33];
  ini_config_md5_hex(s.data(), s.size(), hex);
  return hex;
}

// Where the check line begins: the last marker that is not inside an item
// ("key=...[MD5:") or a section name ("[...[MD5:"); npos when none.
size_t check_line_at(const std::string& text) {
  size_t at = text.rfind(kMd5Tag);
  while (at != std::string::npos) {
    size_t line = text.find_last_of("\r\n", at == 0 ? 0 : at - 1);
    line = (line == std::string::npos || at == 0) ? 0 : line + 1;
    if (at == 0 || line == at) return at;
    size_t first = text.find_first_not_of(" \t", line);
    const bool in_item = text.find('=', line) < at;
    const bool in_section = first < at && text[first] == '[';
    if (!in_item && !in_section) return at;
    if (at == 0) break;
    at = text.rfind(kMd5Tag, at - 1);
  }
  return std::string::npos;
}

bool text_is_valid(const std::string& text) {
  size_t at = check_line_at(text);
  if (at == std::string::npos || at == 0 || text.size() < at + kMd5TagLen + 32) return false;
  return text.compare(at + kMd5TagLen, 32, md5_hex(text.substr(0, at))) == 0;
}

// Not a settings file at all: NUL bytes, or text without one section line.
bool is_garbage(const std::string& text) {
  if (text.find('\0') != std::string::npos) return true;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find_first_of("\r\n", i);
    if (end == std::string::npos) end = text.size();
    size_t j = i;
    while (j < end && (text[j] == ' ' || text[j] == '\t')) ++j;
    if (j < end && text[j] == '[' && text.compare(j, kMd5TagLen, kMd5Tag) != 0) return false;
    i = end + 1;
  }
  return !text.empty();
}

std::string backup_path_of(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "/backup/" + name;
}

std::string program_file() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// ---------------------------------------------------------------- lock

std::atomic<int> g_lock_step_ms{100};
std::atomic<int> g_lock_tries{20};

// One holder per process at a time; the same thread may take it again (the
// open writes through the key-settings mirror while it holds the lock).
struct ProcessLock {
  std::recursive_mutex mu;
  int depth = 0;
  int fd = -1;
  std::string path;
};

ProcessLock& process_lock() {
  static ProcessLock l;
  return l;
}

int create_lock_file(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

void lock_failed(const ProcessLock& l, int err) {
  SS_LOG_ERROR("Could not make the config lock file %s: %s; the config file is not written!\n",
               l.path.c_str(), std::strerror(err));
}

void take_lock_file(ProcessLock& l) {
  l.path = rx::work_root() + "system/kestor/temp/SS_LOCK_NAME_INICONFIG";
  rx::make_parent_dirs(l.path);
  const int tries = g_lock_tries.load();
  const auto step = std::chrono::milliseconds(g_lock_step_ms.load());
  for (int i = 0;; ++i) {
    l.fd = create_lock_file(l.path);
    if (l.fd >= 0) return;
    // Only a file standing in the way is worth waiting for.
    if (errno != EEXIST && errno != ELOOP) {
      lock_failed(l, errno);
      return;
    }
    if (i == tries) break;
    std::this_thread::sleep_for(step);
  }
  // Left behind by a holder that died: take it over.
  ::unlink(l.path.c_str());
  l.fd = create_lock_file(l.path);
  if (l.fd < 0) lock_failed(l, errno);
}

void drop_lock_file(ProcessLock& l) {
  if (l.fd < 0) return;
  // Delete only our own file; after a take-over it may be another's.
  struct stat mine, now;
  if (::fstat(l.fd, &mine) == 0 && ::lstat(l.path.c_str(), &now) == 0 &&
      mine.st_dev == now.st_dev && mine.st_ino == now.st_ino)
    ::unlink(l.path.c_str());
  ::close(l.fd);
  l.fd = -1;
}

class LockHold {
 public:
  LockHold() {
    ProcessLock& l = process_lock();
    l.mu.lock();
    if (l.depth++ == 0) take_lock_file(l);
  }
  ~LockHold() { release(); }
  // False when the lock file could not be made: nothing may be written.
  bool held() const { return process_lock().fd >= 0; }
  void release() {
    if (released_) return;
    released_ = true;
    ProcessLock& l = process_lock();
    if (--l.depth == 0) drop_lock_file(l);
    l.mu.unlock();
  }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;

 private:
  bool released_ = false;
};

// ---------------------------------------------------------------- records

char* dup_text(const char* s) { return s ? strdup(s) : nullptr; }

bool same_value(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

ini_config_section* add_section(ini_config* cfg, const char* name) {
  auto* s = static_cast<ini_config_section*>(std::calloc(1, sizeof(ini_config_section)));
  s->name = dup_text(name);
  ss_list_append(&cfg->sections, s);
  return s;
}

ini_config_item* add_item(ini_config_section* sec, const char* name, const char* value,
                          int modified) {
  auto* it = static_cast<ini_config_item*>(std::calloc(1, sizeof(ini_config_item)));
  it->name = dup_text(name);
  it->value = dup_text(value);
  it->changed = 1;
  it->modified = modified;
  ss_list_append(&sec->items, it);
  return it;
}

template <typename F>
void for_each_item(ini_config* cfg, F f) {
  for (ss_list_node* sn = cfg->sections; sn; sn = sn->next) {
    auto* sec = static_cast<ini_config_section*>(sn->item);
    for (ss_list_node* in = sec->items; in; in = in->next) f(static_cast<ini_config_item*>(in->item));
  }
}

// ---------------------------------------------------------------- parse

bool is_blank(char c) { return c == ' ' || (c >= 9 && c <= 13); }

std::string trim(const std::string& s, size_t from = 0, size_t to = std::string::npos) {
  if (to > s.size()) to = s.size();
  while (from < to && is_blank(s[from])) ++from;
  while (to > from && is_blank(s[to - 1])) --to;
  return s.substr(from, to - from);
}

void merge_item(ini_config_section* sec, const std::string& key, const char* value) {
  ini_config_item* it = ini_config_find_item(sec, key.c_str());
  if (!it) {
    add_item(sec, key.c_str(), value, 0);
    return;
  }
  if (same_value(it->value, value)) {
    it->changed = 0;
    return;
  }
  it->changed = 1;
  if (!it->modified) {
    std::free(it->value);
    it->value = dup_text(value);
    it->modified = 0;
  }
}

void parse_line(ini_config* cfg, ini_config_section*& current, const std::string& raw) {
  std::string line = trim(raw);
  if (line.empty()) return;
  if (line[0] == '[') {
    size_t close = line.find(']');
    if (close == std::string::npos) return;
    if (line.compare(0, kMd5TagLen, kMd5Tag) == 0) return;
    std::string name = trim(line, 1, close);
    if (name.find(kMd5Tag) != std::string::npos || line.find(kMd5Tag) != std::string::npos) {
      // Written back, it would break the file's check line on every save.
      SS_LOG_ERROR("Config file: a section name holds \"%s\"; its items are left out!\n", kMd5Tag);
      current = nullptr;
      return;
    }
    current = ini_config_find_section(cfg, name.c_str());
    if (!current) current = add_section(cfg, name.c_str());
    return;
  }
  size_t eq = line.find('=');
  std::string key = trim(line, 0, eq);
  std::string value;
  if (eq != std::string::npos) value = trim(line, eq + 1);
  if (!current) {
    SS_LOG_WARN("found key,item but no sections\n");
    return;
  }
  if (line.find(kMd5Tag) != std::string::npos) {
    SS_LOG_ERROR("Config file: item [%s] of section [%s] holds \"%s\"; it is left out!\n",
                 key.find(kMd5Tag) == std::string::npos ? key.c_str() : "?", current->name,
                 kMd5Tag);
    return;
  }
  merge_item(current, key, eq == std::string::npos ? nullptr : value.c_str());
}

void parse_text(ini_config* cfg, const std::string& text) {
  ini_config_section* current = nullptr;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
    parse_line(cfg, current, text.substr(start, i - start));
    if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
}

void parse_file(ini_config* cfg) {
  std::string text;
  if (rx::file_exists(cfg->path) && read_whole(cfg->path, text)) parse_text(cfg, text);
}

std::string to_text(const ini_config* cfg) {
  std::string out;
  for (ss_list_node* sn = cfg->sections; sn; sn = sn->next) {
    auto* sec = static_cast<ini_config_section*>(sn->item);
    out += "[";
    out += sec->name;
    out += "]\r\n";
    for (ss_list_node* in = sec->items; in; in = in->next) {
      auto* it = static_cast<ini_config_item*>(in->item);
      if (!it->value) continue;
      out += it->name;
      out += "=";
      out += it->value;
      out += "\r\n";
    }
    out += "\r\n";
  }
  return out;
}

// ---------------------------------------------------------------- backup

// 1 when the main file was restored from the backup. `problem` tells what
// was wrong with the main file ("" when nothing was).
int check_backup(const std::string& main, const std::string& backup, std::string& problem) {
  rx::make_parent_dirs(main);
  rx::make_parent_dirs(backup);
  std::string m, b;
  const bool has_main = rx::file_exists(main) && read_whole(main, m);
  const bool has_backup = rx::file_exists(backup) && read_whole(backup, b);
  problem.clear();

  if (has_main && text_is_valid(m)) {
    if (has_backup && b == m) return 0;
    SS_LOG_DEBUG("Backup [%s] to [%s]!\n", main.c_str(), backup.c_str());
    replace_file(backup, m);
    return 0;
  }
  const bool garbage = has_main && is_garbage(m);
  if (!has_main)
    problem = has_backup ? "is missing" : "";
  else if (m.empty())
    problem = "is empty";
  else if (garbage)
    problem = "is not a settings file";
  else if (check_line_at(m) != std::string::npos)
    problem = "is damaged (its check line does not match its text)";
  if (has_backup && text_is_valid(b)) {
    SS_LOG_DEBUG("Restore [%s] from [%s]!\n", main.c_str(), backup.c_str());
    return replace_file(main, b) ? 1 : 0;
  }

  bool needs_help = !has_main;
  if (has_main && m.empty()) {
    ::unlink(main.c_str());
    needs_help = true;
  } else if (has_main && !garbage && check_line_at(m) == std::string::npos) {
    // A hand-written file: give it its check line. Without a final line end
    // the check line would join the last value.
    std::string tail = (m.back() == '\r' || m.back() == '\n') ? "" : "\r\n";
    tail += std::string(kMd5Tag) + md5_hex(m + tail) + "]";
    FILE* f = open_private(main, true);
    bool ok = f && std::fwrite(tail.data(), 1, tail.size(), f) == tail.size();
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) {
      SS_LOG_WARN("Could not write %s !", main.c_str());
      return 0;
    }
    SS_LOG_DEBUG("Backup [%s] to [%s]!\n", main.c_str(), backup.c_str());
    replace_file(backup, m + tail);
    return 0;
  } else if (has_main) {
    needs_help = true;  // carries a wrong check line, or is no settings file
  }
  if (needs_help && has_backup) {
    if (b.empty()) {
      ::unlink(backup.c_str());
    } else if (garbage && is_garbage(b)) {
      // Neither copy holds settings: keep both as they are for a look.
    } else {
      SS_LOG_DEBUG("Restore [%s] from [%s]!\n", main.c_str(), backup.c_str());
      return replace_file(main, b) ? 1 : 0;
    }
  }
  return 0;
}

// ---------------------------------------------------------------- key settings

const char kKeySection[] = "ZV_CONFIG";
const char kKeyRegistryKey[] = "HKEY_CURRENT_USER\\Comm\\ZV_CONFIG";
const char* const kKeyItems[] = {"MASTER_NUMBER", "SLAVE_NUMBER",   "ZV_AREA_NUMBER",
                                 "ZV_GROUP_NUMBER", "ZV_DEVICE_NUMBER", "HANDSETMICGAIN",
                                 "HANDSETVOLUME",  "ZV_PRIVATE",     "ZV_LANGUAGE",
                                 "ZV_HOST_NO",     "SERVERIP"};
constexpr size_t kKeyCount = sizeof kKeyItems / sizeof kKeyItems[0];
const unsigned char kKeyMagic[4] = {'Z', 'V', 'K', '1'};

struct KeyValue {
  bool present = false;
  std::string text;
};
using KeySettings = std::vector<KeyValue>;

// The registry value: the 4 bytes "ZVK1", then for each key item in the
// order of kKeyItems one flag byte (1: the store has a value, 0: it has not)
// and, for a value, its length as 2 bytes little-endian and its GBK bytes.
std::vector<unsigned char> encode_keys(const KeySettings& keys) {
  std::vector<unsigned char> out(kKeyMagic, kKeyMagic + 4);
  for (const auto& k : keys) {
    out.push_back(k.present ? 1 : 0);
    if (!k.present) continue;
    size_t n = std::min<size_t>(k.text.size(), 0xFFFF);
    out.push_back(static_cast<unsigned char>(n & 0xFF));
    out.push_back(static_cast<unsigned char>(n >> 8));
    out.insert(out.end(), k.text.begin(), k.text.begin() + static_cast<long>(n));
  }
  return out;
}

bool decode_keys(const std::vector<unsigned char>& data, KeySettings& keys) {
  keys.assign(kKeyCount, KeyValue{});
  if (data.size() < 4 || std::memcmp(data.data(), kKeyMagic, 4) != 0) return false;
  size_t p = 4;
  for (auto& k : keys) {
    if (p >= data.size() || data[p] > 1) return false;
    k.present = data[p++] == 1;
    if (!k.present) continue;
    if (p + 2 > data.size()) return false;
    size_t n = data[p] | (static_cast<size_t>(data[p + 1]) << 8);
    p += 2;
    if (p + n > data.size()) return false;
    k.text.assign(reinterpret_cast<const char*>(data.data() + p), n);
    p += n;
  }
  return p == data.size();
}

KeySettings keys_of(const ini_config* cfg) {
  KeySettings keys(kKeyCount);
  const ini_config_section* sec = ini_config_find_section(cfg, kKeySection);
  for (size_t i = 0; i < kKeyCount; ++i) {
    const ini_config_item* it = sec ? ini_config_find_item(sec, kKeyItems[i]) : nullptr;
    if (it && it->value) keys[i] = {true, it->value};
  }
  return keys;
}

// Copies the registry's key settings into the store and writes it. True when
// some value differed.
bool restore_keys(ini_config* cfg) {
  std::vector<unsigned char> data;
  KeySettings saved;
  if (!rx::registry_get(kKeyRegistryKey, "", data) || !decode_keys(data, saved)) return false;
  KeySettings now = keys_of(cfg);
  bool did = false;
  for (size_t i = 0; i < kKeyCount; ++i) {
    if (!saved[i].present) continue;
    if (now[i].present && now[i].text == saved[i].text) continue;
    if (ini_config_set_string(cfg, kKeySection, kKeyItems[i], saved[i].text.c_str()) == 0)
      did = true;
  }
  if (did) ini_config_sync_withregcheck(cfg, 0);
  return did;
}

void save_keys(const ini_config* cfg) {
  KeySettings now = keys_of(cfg);
  bool any = false;
  for (const auto& k : now) any = any || k.present;
  // A store without key settings must not wipe a good copy.
  if (!any) return;
  std::vector<unsigned char> want = encode_keys(now), have;
  if (rx::registry_get(kKeyRegistryKey, "", have) && have == want) return;
  if (!rx::registry_set(kKeyRegistryKey, "", want))
    SS_LOG_WARN("Could not write %s !", rx::registry_value_path(kKeyRegistryKey, "").c_str());
}

// ---------------------------------------------------------------- reboot

void reboot_after_restore() {
  if (rx::reboot_disabled_by_env())
    SS_LOG_WARN("The SS_REBOOT_DISABLED is set to 1, Reboot is disabled!\n");
  else
    rx::reboot_system();
  ss_log_close();
}

// ---------------------------------------------------------------- checks

bool has_any(const char* s, const char* chars) { return std::strpbrk(s, chars) != nullptr; }

bool acceptable(const char* section, const char* key, const char* value) {
  if (has_any(section, "\r\n[]") || std::strncmp(section, "MD5:", 4) == 0) return false;
  if (has_any(key, "\r\n=[")) return false;
  if (value && (has_any(value, "\r\n") || std::strstr(value, kMd5Tag))) return false;
  return true;
}

// The first entry of a list of sections or items with this name.
template <class Entry>
Entry* find_named(ss_list_node* list, const char* name) {
  if (!name) return nullptr;
  for (ss_list_node* n = list; n; n = n->next) {
    auto* e = static_cast<Entry*>(n->item);
    if (e->name && std::strcmp(e->name, name) == 0) return e;
  }
  return nullptr;
}

}  // namespace

extern "C" {

void ini_config_md5_hex(const void* data, size_t len, char hex[33]) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, len, static_cast<const uint8_t*>(data));
  uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&ctx, MD5_DIGEST_SIZE, digest);
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < MD5_DIGEST_SIZE; ++i) {
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 15];
  }
  hex[32] = '\0';
}

void ini_config_set_lock_wait(int step_ms, int tries) {
  g_lock_step_ms.store(step_ms < 1 ? 100 : step_ms);
  g_lock_tries.store(tries < 1 ? 20 : tries);
}

ini_config* ini_config_new_withreboot(int reboot_allowed, int* restored) {
  int did_restore = 0;
  auto* cfg = static_cast<ini_config*>(std::calloc(1, sizeof(ini_config)));
  cfg->path = dup_text(kConfigPath);
  std::string problem;
  {
    LockHold hold;
    const std::string backup = backup_path_of(cfg->path);
    // Left by writers killed between writing and renaming.
    // Without the lock nothing is written here: the file is only read.
    if (hold.held()) {
      rx::remove_stale_temp_files(cfg->path);
      rx::remove_stale_temp_files(backup);
    }
    if (hold.held() && check_backup(cfg->path, backup, problem)) {
      did_restore = 1;
      if (!problem.empty()) problem += "; restored from " + backup;
    }
    std::string text;
    const bool has = rx::file_exists(cfg->path) && read_whole(cfg->path, text);
    if (has) parse_text(cfg, text);
    if (!has || !text_is_valid(text)) {
      SS_LOG_DEBUG("Invalid MD5 config file, Try restote  key config from registory\n");
      if (restore_keys(cfg)) {
        did_restore = 1;
        if (!problem.empty()) problem += "; key settings restored from the registry";
      } else if (!problem.empty()) {
        problem += "; no valid copy: other settings take their defaults";
      }
    }
  }
  if (!problem.empty()) {
    problem = std::string("Config file ") + cfg->path + " " + problem;
    SS_LOG_ERROR("%s\n", problem.c_str());
    cfg->error = dup_text(problem.c_str());
  }
  if (restored) *restored = did_restore;
  // The lock goes first: a reboot must not leave it behind for the next start.
  if (reboot_allowed && did_restore) reboot_after_restore();
  return cfg;
}

const char* ini_config_error(const ini_config* config) {
  return config && config->error ? config->error : "";
}

ini_config_section* ini_config_find_section(const ini_config* config, const char* name) {
  return config ? find_named<ini_config_section>(config->sections, name) : nullptr;
}

ini_config_item* ini_config_find_item(const ini_config_section* section, const char* name) {
  return section ? find_named<ini_config_item>(section->items, name) : nullptr;
}

int ini_config_get_int(const ini_config* config, const char* section, const char* key, int def) {
  const ini_config_item* it = ini_config_find_item(ini_config_find_section(config, section), key);
  if (!it || !it->value) return def;
  if (strcasecmp(it->value, "TRUE") == 0 || strcasecmp(it->value, "YES") == 0) return 1;
  if (strcasecmp(it->value, "FALSE") == 0 || strcasecmp(it->value, "NO") == 0) return 0;
  return static_cast<int>(std::strtol(it->value, nullptr, 10));
}

int ini_config_set_string(ini_config* config, const char* section, const char* key,
                          const char* value) {
  if (!config || !section || !key) return -1;
  if (!acceptable(section, key, value)) {
    // The texts themselves stay out of the log: they may hold line breaks.
    SS_LOG_WARN("Refused a config item whose name or value holds a line break or a marker\n");
    return -1;
  }
  ini_config_section* sec = ini_config_find_section(config, section);
  ini_config_item* it = ini_config_find_item(sec, key);
  if (!value && !it) return 0;
  if (!sec) sec = add_section(config, section);
  if (!it) {
    // Set here, so another writer's value for the same new key must not win.
    add_item(sec, key, value, 1);
    return 0;
  }
  if (same_value(it->value, value)) return 0;
  std::free(it->value);
  it->value = dup_text(value);
  it->changed = 1;
  it->modified = 1;
  return 0;
}

int ini_config_sync_withregcheck(ini_config* config, int regcheck) {
  if (!config) return 0;
  if (!config->path || !*config->path) return -1;
  const std::string path = config->path;
  LockHold hold;
  if (!hold.held()) return -1;
  parse_file(config);

  bool changed = false;
  for_each_item(config, [&](ini_config_item* it) { changed = changed || it->changed; });
  if (!changed && regcheck) {
    SS_LOG_DEBUG("Config file[%s] is not changed, doesn't need save!\n", path.c_str());
    return 0;
  }

  std::string text = to_text(config);
  const std::string rule(102, '>');
  SS_LOG_DEBUG("%s\n", rule.c_str());
  SS_LOG_DEBUG(">>    ************   Calling from %s \n", program_file().c_str());
  SS_LOG_DEBUG(">>    ************   Writing config file %s\n", path.c_str());
  SS_LOG_DEBUG("%s\n", rule.c_str());
  if (text.empty()) {
    SS_LOG_WARN("ini_config_to_string is NULL or length is 0!");
    return 0;
  }

  const std::string backup = backup_path_of(path);
  rx::make_parent_dirs(backup);
  FILE* f = open_private(backup, false);
  if (!f) {
    SS_LOG_ERROR("Could not write %s !", backup.c_str());
    return -1;
  }
  const std::string check = std::string(kMd5Tag) + md5_hex(text) + "]";
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fwrite(check.data(), 1, check.size(), f) == check.size() && ok;
  ok = std::fflush(f) == 0 && ::fsync(fileno(f)) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    SS_LOG_ERROR("fwrite error length %d!\n", static_cast<int>(text.size()));
    return -1;
  }

  std::string written;
  if (!read_whole(backup, written) || !text_is_valid(written)) {
    SS_LOG_ERROR("Backup file MD5 check failed [%s]!\n", backup.c_str());
    return -1;
  }
  SS_LOG_DEBUG("Restore [%s] from [%s]!\n", path.c_str(), backup.c_str());
  if (!replace_file(path, written)) {
    SS_LOG_ERROR("Could not write %s !", path.c_str());
    return -1;
  }
  for_each_item(config, [](ini_config_item* it) {
    it->changed = 0;
    it->modified = 0;
  });
  if (regcheck) save_keys(config);
  return 0;
}

void ini_config_free(ini_config* config) {
  if (!config) return;
  while (config->sections) {
    auto* sec = static_cast<ini_config_section*>(ss_list_pop_front(&config->sections));
    while (sec->items) {
      auto* it = static_cast<ini_config_item*>(ss_list_pop_front(&sec->items));
      std::free(it->name);
      std::free(it->value);
      std::free(it);
    }
    std::free(sec->name);
    std::free(sec);
  }
  std::free(config->path);
  std::free(config->error);
  std::free(config);
}

}  // extern "C"
