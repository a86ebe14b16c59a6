#include "platform/talkmesh/netdev.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

#include "platform/gbk.h"
#include "platform/talkmesh/library.h"

namespace rx::talkmesh {

std::optional<std::vector<std::string>> local_addresses(bool with_loopback) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::vector<std::string> out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    if (!(a->ifa_flags & IFF_UP)) continue;
    if ((a->ifa_flags & IFF_LOOPBACK) && !with_loopback) continue;
    char ip[INET_ADDRSTRLEN];
    auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if (!inet_ntop(AF_INET, &in->sin_addr, ip, sizeof ip)) continue;
    out.emplace_back(ip);
  }
  freeifaddrs(list);
  return out;
}

bool is_ipv4(const std::string& ip) {
  in_addr a;
  return inet_pton(AF_INET, ip.c_str(), &a) == 1;
}

}  // namespace rx::talkmesh

using rx::talkmesh::Library;

extern "C" {

int zv_devCtr_getNetDevIpList(char (*ips)[32], int max, int* count) {
  if (!ips || max < 0 || !count) return -1;
  std::optional<int> loop = Library::instance().store_int(TM_SETTING_LIST_LOOPBACK);
  auto list = rx::talkmesh::local_addresses(loop && *loop == 1);
  if (!list) return -1;
  *count = static_cast<int>(list->size());
  for (int i = 0; i < max && i < *count; ++i) rx::gbk_copy(ips[i], 32, (*list)[i]);
  return 0;
}

int zv_devCtr_getActiveNetDevIp(char* buf, int size) {
  if (!buf || size < 1) return -1;
  buf[0] = '\0';
  std::string ip = Library::instance().active_ip();
  if (ip.empty() || ip.size() >= static_cast<size_t>(size)) return -1;
  std::memcpy(buf, ip.c_str(), ip.size() + 1);
  return 0;
}

int zv_devCtr_setActiveNetDevIp(const char* ip) {
  if (!ip) return -1;
  return Library::instance().rebind(ip);
}

}  // extern "C"
