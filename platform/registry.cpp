#include "platform/registry.h"

#include "platform/paths.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rx {
namespace {

std::string with_slash(std::string s) {
  if (s.empty() || s.back() != '/') s.push_back('/');
  return s;
}

bool acceptable_part(const std::string& p) { return !p.empty() && p != "." && p != ".."; }

}  // namespace

std::string registry_root() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg && *xdg) {
    base = with_slash(xdg);
  } else {
    const char* home = std::getenv("HOME");
    base = with_slash(home && *home ? home : "/tmp") + ".config/";
  }
  return base + "rxqueue/registry/";
}

std::string registry_value_path(const std::string& key_path, const std::string& name) {
  std::string rel;
  std::string part;
  for (size_t i = 0; i <= key_path.size(); ++i) {
    if (i == key_path.size() || key_path[i] == '\\' || key_path[i] == '/') {
      if (!acceptable_part(part)) return "";
      rel += part + "/";
      part.clear();
    } else {
      part.push_back(key_path[i]);
    }
  }
  if (name.find_first_of("/\\") != std::string::npos || name == "." || name == "..") return "";
  return registry_root() + rel + (name.empty() ? "@" : name);
}

bool registry_get(const std::string& key_path, const std::string& name,
                  std::vector<unsigned char>& out) {
  std::string path = registry_value_path(key_path, name);
  if (path.empty()) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  std::vector<unsigned char> data;
  unsigned char buf[4096];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    data.insert(data.end(), buf, buf + n);
  }
  ::close(fd);
  if (ok) out.swap(data);
  return ok;
}

bool registry_set(const std::string& key_path, const std::string& name,
                  const std::vector<unsigned char>& data) {
  std::string path = registry_value_path(key_path, name);
  if (path.empty()) return false;
  if (make_dirs(path.substr(0, path.rfind('/')), 0700) != 0) return false;
  return write_file_atomic(path, data.data(), data.size(), 0600);
}

bool registry_delete(const std::string& key_path, const std::string& name) {
  std::string path = registry_value_path(key_path, name);
  if (path.empty()) return false;
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace rx
