// Library settings kept in the host's named-setting store, and the device
// number lookups derived from the master number.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/gbk.h"
#include "platform/talkmesh/library.h"
#include "platform/talkmesh/netdev.h"
#include "platform/talkmesh/talkmesh_log.h"

using rx::talkmesh::Library;

namespace {

std::optional<int> master_number() {
  std::optional<int> n = Library::instance().store_int(TM_SETTING_MASTER_NUMBER);
  if (!n || *n <= 0) return std::nullopt;
  return n;
}

std::string gpdev_name(int kind, int display) {
  return TM_SETTING_GPDEV_PREFIX + std::to_string(kind) + "_" + std::to_string(display);
}

}  // namespace

extern "C" {

int zv_setting_get(int index, void* buf, int size, int* len) {
  if (!buf || size < 1) return -1;
  if (index == 0) {
    std::optional<int> n = master_number();
    // Host numbers stay far below INT_MAX / 1000; a larger stored value is garbage.
    if (!n || *n > 2000000 || size < 4) return -1;
    int value = *n * 1000;
    std::memcpy(buf, &value, sizeof value);
    if (len) *len = 4;
    return 0;
  }
  if (index == 1) {
    char* out = static_cast<char*>(buf);
    out[0] = '\0';
    std::optional<std::string> ip = Library::instance().store_get(TM_SETTING_ADDRESSBOX_IP);
    if (!ip || ip->empty() || ip->size() >= static_cast<size_t>(size)) return -1;
    std::memcpy(out, ip->c_str(), ip->size() + 1);
    if (len) *len = static_cast<int>(ip->size());
    return 0;
  }
  return -1;
}

int zv_setting_set(int index, const void* data, int len) {
  if (!data || len < 0) return -1;
  Library& lib = Library::instance();
  if (index == 0) {
    if (len != 4) return -1;
    int value;
    std::memcpy(&value, data, sizeof value);
    if (value <= 0 || value % 1000 != 0) return -1;
    return lib.store_set(TM_SETTING_MASTER_NUMBER, std::to_string(value / 1000));
  }
  if (index == 1) {
    std::string ip(static_cast<const char*>(data), strnlen(static_cast<const char*>(data),
                                                           static_cast<size_t>(len)));
    if (!ip.empty() && !rx::talkmesh::is_ipv4(ip)) {
      TM_LOG_WARN("address server IP refused: not an IPv4 address");
      return -1;
    }
    return lib.store_set(TM_SETTING_ADDRESSBOX_IP, ip);
  }
  return -1;
}

int zv_cfg_getIntValue(const char* name, int def) {
  if (!name || !*name) return def;
  return Library::instance().store_int(name).value_or(def);
}

int zv_cfg_setIntValue(const char* name, int value) {
  if (!name || !*name) return -1;
  return Library::instance().store_set(name, std::to_string(value));
}

int zv_cfg_save(void) { return Library::instance().store_save(); }

int zv_gpDev_getDisplayNum_fromGroupNumDevNum(int kind, int group, int device, int* display) {
  if (!display || group < 0 || device < 0 || device > 999) return -1;
  std::optional<int> master = master_number();
  if (!master || *master > 2000000) return -1;
  int d = *master * 1000 + device;
  *display = d;
  Library& lib = Library::instance();
  auto known = lib.find_gpdev(kind, d);
  if (!known || known->first != group || known->second != device) {
    lib.remember_gpdev(kind, d, group, device);
    lib.store_set(gpdev_name(kind, d), std::to_string(group) + "," + std::to_string(device));
  }
  return 0;
}

int zv_gpDev_getGroupNumDevNum_fromDisplayNum(int kind, int display, int* group, int* device) {
  if (!group || !device) return -1;
  auto known = Library::instance().find_gpdev(kind, display);
  if (!known) return -1;
  *group = known->first;
  *device = known->second;
  return 0;
}

int zv_info_getGpDevInfo_fromDisplayNum_withQuery(int kind, int display, int* group,
                                                  int* device) {
  if (!group || !device) return -1;
  if (zv_gpDev_getGroupNumDevNum_fromDisplayNum(kind, display, group, device) == 0) return 0;
  Library& lib = Library::instance();
  std::optional<std::string> v = lib.store_get(gpdev_name(kind, display));
  if (!v) return -1;
  int g = 0, d = 0;
  char tail = 0;
  if (std::sscanf(v->c_str(), "%d,%d%c", &g, &d, &tail) != 2 || g < 0 || d < 0 || d > 999)
    return -1;
  lib.remember_gpdev(kind, display, g, d);
  *group = g;
  *device = d;
  return 0;
}

}  // extern "C"
